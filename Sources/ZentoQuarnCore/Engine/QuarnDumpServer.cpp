#include "ZentoQuarnCore/Engine/QuarnDumpServer.hpp"

#include <chrono>
#include <variant>

#include <nlohmann/json.hpp>

#include "Platform/Unicode.hpp"
#include "ZentoQuarnCore/Engine/QuarnConnectionIO.hpp"
#include "ZentoQuarnCore/Engine/QuarnHTTPWireCodec.hpp"
#include "ZentoQuarnCore/Models/ProductIdentity.hpp"

namespace zentoquarn {

namespace {

constexpr double kConnectionStartTimeoutSeconds = 6;
constexpr std::size_t kReceiveChunkBytes = 65536;
constexpr std::size_t kMaxRequestBytes = 4194304;
// Dumps are a developer's debugging aid: two threads are plenty.
constexpr unsigned kThreadCount = 2;

constexpr std::string_view kServiceDescription =
    R"({"service":"ZentoQuarn Dump Server","endpoint":"POST /dump"})";
constexpr std::string_view kDefaultLabel = "dump";
constexpr std::string_view kDefaultColor = "emerald";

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

std::string plainText(const nlohmann::json& value) {
    return value.is_string() ? value.get<std::string>() : value.dump();
}

platform::Bytes response(int statusCode, std::string_view reason, std::string_view contentType,
                         std::string_view body) {
    platform::Bytes bytes = QuarnHTTPWireCodec::serializeResponseHeaders(
        statusCode, reason, {{"Content-Type", std::string(contentType)}}, body.size(), false);
    bytes.insert(bytes.end(), body.begin(), body.end());
    return bytes;
}

} // namespace

QuarnDumpServer::QuarnDumpServer(std::chrono::milliseconds idleTimeout)
    : collector_(std::string(ProductIdentity::reverseDNSPrefix) + "dump.worker", kThreadCount, "Dump Port"),
      idleTimeout_(idleTimeout) {}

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
    try {
        co_await connection->start(kConnectionStartTimeoutSeconds);

        const double idleSeconds = std::chrono::duration<double>(idleTimeout_).count();
        platform::Bytes buffer;
        platform::Bytes reply;
        while (reply.empty()) {
            std::optional<platform::Bytes> chunk =
                co_await connection->receiveChunk(kReceiveChunkBytes, idleSeconds);
            if (!chunk) {
                break; // the client left before its request was complete
            }
            buffer.insert(buffer.end(), chunk->begin(), chunk->end());
            if (buffer.size() > kMaxRequestBytes) {
                break;
            }
            const auto outcome = QuarnHTTPWireCodec::parseRequest(buffer);
            if (const auto* invalid = std::get_if<QuarnHTTPWireCodec::Invalid>(&outcome)) {
                reply = response(400, "Bad Request", "text/plain; charset=utf-8",
                                 "Bad Request: " + invalid->message);
            } else if (const auto* complete = std::get_if<QuarnHTTPWireCodec::Complete>(&outcome)) {
                const QuarnHTTPRequest& request = complete->request;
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
        entry.payloadJSON = prettyJSON(parsed);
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
        entry.payloadJSON = value.is_structured() ? prettyJSON(value) : plainText(value);
    }
    return entry;
}

} // namespace zentoquarn
