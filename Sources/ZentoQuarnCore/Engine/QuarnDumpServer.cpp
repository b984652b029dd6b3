#include "ZentoQuarnCore/Engine/QuarnDumpServer.hpp"

#include <algorithm>
#include <chrono>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "Platform/Unicode.hpp"
#include "ZentoQuarnCore/Engine/QuarnConnectionIO.hpp"
#include "ZentoQuarnCore/Engine/QuarnHTTPRequestParser.hpp"
#include "ZentoQuarnCore/Engine/QuarnHTTPWireCodec.hpp"
#include "ZentoQuarnCore/Models/ProductIdentity.hpp"

namespace zentoquarn {

namespace {

constexpr double kDumpStartTimeoutSeconds = 6;
constexpr std::size_t kDumpReceiveChunkBytes = 65536;
constexpr std::size_t kMaxRequestBytes = 4194304;
// Dumps are a developer's debugging aid: two threads are plenty.
constexpr unsigned kThreadCount = 2;

constexpr std::string_view kServiceDescription =
    R"({"service":"ZentoQuarn Dump Server","endpoint":"POST /dump"})";
constexpr std::string_view kDefaultLabel = "dump";
constexpr std::string_view kDefaultColor = "emerald";

// Deeper payloads are not pretty-printed: the indentation alone grows with
// the square of the depth (20,000 levels cost gigabytes), and the writer
// recurses once per level. They fall back to their plain text form.
constexpr int kMaxPrettyPrintedDepth = 64;

// Pretty-printed with sorted keys and forward slashes escaped, as dump viewers
// expect. A "/" can only stand inside a string in JSON text, so escaping every
// one of them in the output is exact.
std::string prettyJSON(const nlohmann::json& value) {
    const std::string text = value.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
    std::string escaped;
    escaped.reserve(text.size());
    for (char c : text) {
        if (c == '/') {
            escaped += '\\';
        }
        escaped += c;
    }
    return escaped;
}

// Compact JSON written with an explicit stack: the library's own writer
// recurses once per level, which a payload nested thousands deep turns into
// a stack overflow.
std::string compactJSON(const nlohmann::json& root) {
    struct Level {
        const nlohmann::json* container;
        nlohmann::json::const_iterator next;
    };
    std::string out;
    std::vector<Level> stack;
    auto write = [&](const nlohmann::json& value) {
        if (value.is_structured() && !value.empty()) {
            out += value.is_object() ? '{' : '[';
            stack.push_back({&value, value.cbegin()});
        } else {
            out += value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        }
    };
    write(root);
    while (!stack.empty()) {
        Level& level = stack.back();
        if (level.next == level.container->cend()) {
            out += level.container->is_object() ? '}' : ']';
            stack.pop_back();
            continue;
        }
        if (level.next != level.container->cbegin()) {
            out += ',';
        }
        const auto current = level.next++;
        if (level.container->is_object()) {
            out += nlohmann::json(current.key()).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
            out += ':';
        }
        write(*current); // may grow the stack, so `level` is not used after this
    }
    return out;
}

std::string plainText(const nlohmann::json& value) {
    return value.is_string() ? value.get<std::string>() : compactJSON(value);
}

// How many arrays and objects a value nests, walked without recursion.
int nestingDepth(const nlohmann::json& root) {
    int deepest = 0;
    std::vector<std::pair<const nlohmann::json*, int>> pending{{&root, 1}};
    while (!pending.empty()) {
        const auto [value, depth] = pending.back();
        pending.pop_back();
        if (!value->is_structured()) continue;
        deepest = std::max(deepest, depth);
        for (const nlohmann::json& element : *value) {
            pending.emplace_back(&element, depth + 1);
        }
    }
    return deepest;
}

// The pretty form when the value is shallow enough; absent otherwise.
std::optional<std::string> prettyJSONIfShallow(const nlohmann::json& value) {
    if (nestingDepth(value) > kMaxPrettyPrintedDepth) return std::nullopt;
    return prettyJSON(value);
}

platform::Bytes response(int statusCode, std::string_view reason, std::string_view contentType,
                         std::string_view body) {
    platform::Bytes bytes = QuarnHTTPWireCodec::serializeResponseHeaders(
        statusCode, reason, {{"Content-Type", std::string(contentType)}}, body.size(), false);
    bytes.insert(bytes.end(), body.begin(), body.end());
    return bytes;
}

} // namespace

QuarnDumpServer::QuarnDumpServer(std::chrono::milliseconds idleTimeout, std::chrono::milliseconds requestDeadline)
    : collector_(std::string(ProductIdentity::reverseDNSPrefix) + "dump.worker", kThreadCount, "Dump Port"),
      idleTimeout_(idleTimeout), requestDeadline_(requestDeadline) {}

void QuarnDumpServer::setCallbacks(DumpCallback onDumpReceived, StatusCallback onStatusChanged) {
    collector_.setCallbacks(std::move(onDumpReceived), std::move(onStatusChanged));
}

QuarnDumpRuntimeStatus QuarnDumpServer::currentStatus() const { return collector_.currentStatus(); }

void QuarnDumpServer::start(std::uint16_t port) {
    collector_.start(port, [this](std::shared_ptr<QuarnConnectionIO> connection) {
        return serveConnection(std::move(connection));
    });
}

void QuarnDumpServer::stop() { collector_.stop(); }

asio::awaitable<void> QuarnDumpServer::serveConnection(std::shared_ptr<QuarnConnectionIO> connection) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + requestDeadline_;
    try {
        co_await connection->start(kDumpStartTimeoutSeconds);

        const double idleSeconds = std::chrono::duration<double>(idleTimeout_).count();
        // Fed as bytes arrive: each byte is read once, however the client splits them.
        QuarnHTTPRequestParser parser;
        std::size_t received = 0;
        platform::Bytes reply;
        while (reply.empty()) {
            const double left = std::chrono::duration<double>(deadline - Clock::now()).count();
            if (left <= 0) {
                break; // too slow to deliver one request
            }
            std::optional<platform::Bytes> chunk =
                co_await connection->receiveChunk(kDumpReceiveChunkBytes, std::min(idleSeconds, left));
            if (!chunk) {
                break; // the client left before its request was complete
            }
            received += chunk->size();
            if (received > kMaxRequestBytes) {
                break;
            }
            parser.feed(*chunk); // bytes after the one request are not read
            if (parser.state() == QuarnHTTPRequestParser::State::invalid) {
                reply = response(400, "Bad Request", "text/plain; charset=utf-8", "Bad Request: " + parser.error());
            } else if (parser.state() == QuarnHTTPRequestParser::State::done) {
                const QuarnHTTPRequest& request = parser.request();
                if (request.method == "POST") {
                    const std::string origin = request.headerValue(kOriginHeader).value_or(request.target);
                    const DumpEntry entry = parseDumpPayload(request.body, origin);
                    collector_.deliver(entry);
                    reply = response(200, "OK", "application/json",
                                     R"({"ok":true,"id":")" + entry.id.string() + R"("})");
                } else {
                    reply = response(200, "OK", "application/json", kServiceDescription);
                }
            }
        }
        co_await connection->send(std::move(reply));
    } catch (const std::exception&) {
        // A connection that does not start, fails, or stays idle is closed
        // without a reply.
    }
    connection->cancel();
}

DumpEntry QuarnDumpServer::parseDumpPayload(std::span<const std::uint8_t> body,
                                            std::string_view defaultOrigin) {
    const std::string_view raw(reinterpret_cast<const char*>(body.data()), body.size());
    DumpEntry entry{platform::UUID(),
                    std::chrono::system_clock::now(),
                    std::string(defaultOrigin),
                    std::string(kDefaultLabel),
                    platform::isValidUTF8(raw) ? std::string(raw) : std::string(),
                    std::string(kDefaultColor)};

    const nlohmann::json parsed = nlohmann::json::parse(raw, nullptr, false);
    if (parsed.is_array()) {
        // Too deep to write: the raw text stays.
        if (auto pretty = prettyJSONIfShallow(parsed)) entry.payloadJSON = std::move(*pretty);
    } else if (parsed.is_object()) {
        auto nonEmptyString = [&](const char* member, std::string& field) {
            auto found = parsed.find(member);
            if (found != parsed.end() && found->is_string() && !found->get<std::string>().empty()) {
                field = found->get<std::string>();
            }
        };
        nonEmptyString("origin", entry.origin);
        nonEmptyString("label", entry.label);
        nonEmptyString("color", entry.colorTag);
        auto payload = parsed.find("payload");
        const nlohmann::json& value = payload != parsed.end() ? *payload : parsed;
        std::optional<std::string> pretty;
        if (value.is_structured()) pretty = prettyJSONIfShallow(value);
        entry.payloadJSON = pretty ? std::move(*pretty) : plainText(value);
    }
    return entry;
}

} // namespace zentoquarn
