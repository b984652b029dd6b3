/*
 * Waits on a loopback socket for the browser redirect that carries an authorization code.
 * `awaitCallback` suspends its coroutine and runs `blockingAcceptLoop` on a thread; the loop polls
 * the listener, the cancel pipe and the open connections, and gathers bytes until
 * `requestLineComplete` is satisfied. One handler then extracts the target and query and decides
 * whether the wait goes on. Connections that do not complete the sign-in are closed here, while a
 * matching code and state leave the loop with theirs still open. `bindEphemeralLoopback` has to
 * come first, since the wait polls its descriptor.
 */
#include "ZentoKit/Cloud/ZentoLoopbackHTTP.hpp"

#include "Platform/LoopbackCallbackSocket.hpp"
#include "Platform/Text.hpp"
#include "Platform/Unicode.hpp"
#include "ZentoKit/Localization/ZentoText.hpp"

#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/cancellation_state.hpp>
#include <asio/post.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <algorithm>
#include <cmath>
#include <map>
#include <thread>
#include <vector>

namespace zentokit {

namespace socket = platform::loopbacksocket;

namespace {

constexpr std::string_view errorColour = "#ff647c";
constexpr std::string_view amberColour = "#ffb84d";
constexpr std::string_view badRequest = "Bad Request";
// A wait never lasts longer than this, whatever it is asked for.
constexpr double longestWaitSeconds = 7.0 * 24 * 3600;

ZentoLoopbackFailure failed(std::string message) {
    return {ZentoLoopbackFailure::Kind::failed, std::move(message)};
}

// Answers a connection with a 400 page and closes it.
void answerAndClose(int fd, std::string_view colour, std::string_view title, std::string_view message) {
    ZentoLoopbackHTTP::writeRawResponse(fd, ZentoLoopbackHTTP::resultPage(400, badRequest, colour, title, message));
    socket::closeDescriptor(fd);
}

// The query's items, names and values percent-decoded, items without "="
// dropped, a later name replacing an earlier one; absent on a malformed escape.
std::optional<std::map<std::string, std::string>> queryItems(const std::optional<std::string>& query) {
    // A target without a query gives an empty map, not an absent result, so the caller reports a
    // missing code and not a malformed request.
    std::map<std::string, std::string> items;
    if (!query) return items;
    std::string_view rest = *query;
    while (true) {
        std::size_t end = rest.find('&');
        std::string_view item = rest.substr(0, end);
        if (std::size_t equals = item.find('='); equals != std::string_view::npos) {
            // The split comes before the decoding, so an escaped "&" or "=" stays part of its
            // value. Only the first "=" separates: "state=a=b" gives the value "a=b".
            auto name = platform::strictPercentDecoded(item.substr(0, equals));
            auto value = platform::strictPercentDecoded(item.substr(equals + 1));
            if (!name || !value) return std::nullopt;
            items[*name] = *value;
        } else if (!platform::strictPercentDecoded(item)) {
            // An item without "=" is dropped, but a malformed escape in it still fails the whole
            // query.
            return std::nullopt;
        }
        // Must be tested before the prefix is removed: npos + 1 wraps to 0, and the same item
        // would be read for ever.
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }
    return items;
}

// A missing name and a blank value both come back empty, so the caller needs one test for the two.
std::string trimmedValue(const std::map<std::string, std::string>& items, const std::string& name) {
    auto found = items.find(name);
    if (found == items.end()) return {};
    return platform::trimmed(found->second);
}

// After `keepWaiting` and `failure` the handler has already closed the connection; after `hit` it
// is still open and belongs to the receiver. Both `hit` and `failure` end the wait and come with a
// filled outcome.
enum class Handled { keepWaiting, hit, failure };

} // namespace

// Goes over the source once, so the ampersand of an entity just added is not escaped again.
// Multi-byte UTF-8 passes through unchanged, since none of its bytes equals one of the four
// characters.
std::string ZentoLoopbackHTTP::htmlEscaped(std::string_view text) {
    std::string escaped;
    escaped.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&': escaped += "&amp;"; break;
        case '<': escaped += "&lt;"; break;
        case '>': escaped += "&gt;"; break;
        case '"': escaped += "&quot;"; break;
        default: escaped.push_back(c);
        }
    }
    return escaped;
}

std::string ZentoLoopbackHTTP::resultPage(int status, std::string_view reason, std::string_view headingColour,
                                          std::string_view title, std::string_view message) {
    const std::string safeTitle = htmlEscaped(title);
    std::string page = "<!doctype html>\n<html lang=\"en\">\n<head><meta charset=\"utf-8\"><title>";
    page += safeTitle;
    page += "</title></head>\n<body style=\"font-family:-apple-system,BlinkMacSystemFont,system-ui,sans-serif;"
            "background:#0d0e1a;color:#f8fafc;padding:48px;text-align:center;line-height:1.5\">\n"
            "<div style=\"max-width:460px;margin:0 auto;padding:28px;border-radius:16px;"
            "background:rgba(255,255,255,0.06);border:1px solid rgba(255,255,255,0.14)\">\n<h2 style=\"color:";
    page += headingColour;
    page += ";margin:0 0 12px 0\">";
    page += safeTitle;
    page += "</h2>\n<p style=\"color:rgba(255,255,255,0.78);margin:0\">";
    page += htmlEscaped(message);
    page += "</p>\n</div>\n</body>\n</html>";

    // The page has to be finished before the header, because Content-Length counts its bytes after
    // escaping. These are UTF-8 bytes, not characters: a "ş" in a Turkish message counts as 2.
    std::string response = "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason);
    response += "\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: ";
    response += std::to_string(page.size());
    response += "\r\nConnection: close\r\n\r\n";
    response += page;
    return response;
}

std::variant<ZentoLoopbackListener, ZentoLoopbackFailure> ZentoLoopbackHTTP::bindEphemeralLoopback() {
    auto result = socket::bindEphemeral(listenBacklog);
    if (result.listener) return ZentoLoopbackListener{result.listener->fd, result.listener->port};
    switch (result.failedStep) {
    case socket::BindStep::socket:
        return failed(zentoText("Could not open local loopback socket.", "Yerel bağlantı soketi açılamadı."));
    case socket::BindStep::bind:
        return failed(zentoText("Could not bind loopback callback port.", "Yerel geri çağrı portu bağlanamadı."));
    case socket::BindStep::listen:
        return failed(
            zentoText("Could not listen on loopback callback port.", "Yerel geri çağrı portu dinlenemedi."));
    case socket::BindStep::port:
        // Leaves the switch for the return below it, which also gives the function a value on
        // every path.
        break;
    }
    return failed(zentoText("Could not determine assigned loopback port.", "Atanan yerel port okunamadı."));
}

std::optional<std::string> ZentoLoopbackHTTP::readRequestTarget(int fd) {
    std::string data;
    char buffer[maxRequestBytes];
    while (!requestLineComplete(data)) {
        // The loop condition keeps `data` below `maxRequestBytes`, so at least one byte is asked
        // for and the buffer is never overrun.
        long got = socket::receiveSome(fd, buffer, maxRequestBytes - data.size());
        // The end of the stream or an error only stops the reading; what has arrived by then is
        // still parsed.
        if (got <= 0) break;
        data.append(buffer, static_cast<std::size_t>(got));
    }
    return requestTargetOf(data);
}

bool ZentoLoopbackHTTP::requestLineComplete(std::string_view data) {
    // A CR LF does not suffice while the data ends inside a multi-byte character, because
    // `requestTargetOf` would reject it; waiting lets the missing bytes arrive. At the size limit
    // reading stops whatever the bytes are.
    return data.size() >= maxRequestBytes ||
           (data.find("\r\n") != std::string_view::npos && platform::isValidUTF8(data));
}

std::optional<std::string> ZentoLoopbackHTTP::requestTargetOf(std::string_view data) {
    if (!platform::isValidUTF8(data)) return std::nullopt;
    // Without a CR LF, `find` gives npos and all the data counts as the line, so a request cut
    // short by a deadline or a closed stream can still yield a target.
    std::string_view line = data.substr(0, data.find("\r\n"));
    std::vector<std::string_view> words;
    while (!line.empty()) {
        std::size_t space = line.find(' ');
        // A space at the front would make an empty word and is skipped, so a run of spaces
        // separates like a single one: "GET  /cb HTTP/1.1" gives GET, /cb and HTTP/1.1, and the
        // target is /cb.
        if (space != 0) words.push_back(line.substr(0, space));
        if (space == std::string_view::npos) break;
        line.remove_prefix(space + 1);
    }
    if (words.size() < 2) return std::nullopt;
    return std::string(words[1]);
}

void ZentoLoopbackHTTP::writeRawResponse(int fd, std::string_view response) { socket::sendAll(fd, response); }

ZentoLoopbackWaitResult ZentoLoopbackHTTP::blockingAcceptLoop(int listenFD, const std::string& expectedState,
                                                              double timeoutSeconds,
                                                              ZentoLoopbackCancelSignal& cancelSignal) {
    using Clock = std::chrono::steady_clock;
    // The comparison is put this way round so that NaN, like any value below 1, ends up as 1 s. An
    // infinite timeout becomes 604,800 s, which keeps the duration cast below in range.
    const double seconds = timeoutSeconds >= 1 ? std::min(timeoutSeconds, longestWaitSeconds) : 1.0;
    const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                             std::chrono::duration<double>(seconds));
    // Read once, so that all pages and messages of this wait are in the same language.
    const ZentoLanguage language = ZentoLanguage::current();
    const ZentoLoopbackFailure cancelled{ZentoLoopbackFailure::Kind::cancelled, {}};

    // Handles the request of one connection; fills `outcome` when the wait ends.
    auto handle = [&](int client, std::string_view request, ZentoLoopbackWaitResult& outcome) {
        // From here the descriptor belongs to the handler: every branch except the hit closes it,
        // so the loop must not use it afterwards.
        auto target = requestTargetOf(request);
        if (!target) {
            // No request line could be made out, as with a client that connected and sent nothing,
            // so it gets no page.
            socket::closeDescriptor(client);
            return Handled::keepWaiting;
        }
        auto parts = platform::parseLoopbackRequestTarget(*target);
        auto items = parts ? queryItems(parts->query) : std::nullopt;
        // Covers both a target that does not parse and a query with a malformed escape.
        if (!items) {
            answerAndClose(client, errorColour, zentoText("Invalid request", "Geçersiz istek", language),
                           zentoText("You can close this tab and try again.",
                                     "Bu sekmeyi kapatıp yeniden deneyebilirsiniz.", language));
            return Handled::keepWaiting;
        }
        // Browsers request such files on their own, so they get an empty reply and do not count as
        // the callback. No other path is told apart.
        if (parts->path == "/favicon.ico" || parts->path == "/robots.txt") {
            writeRawResponse(client, emptyResponse);
            socket::closeDescriptor(client);
            return Handled::keepWaiting;
        }
        // The portal sends errors without promising the state, so an error
        // ends the wait unchecked; a local process can end a wait this way,
        // never obtain a token.
        if (auto error = items->find("error"); error != items->end() && !error->second.empty()) {
            // The portal's description, when sent, serves as the text of both the page and the
            // failure; the bare error value takes its place only when there is none.
            auto description = items->find("error_description");
            std::string message = description != items->end() ? description->second : error->second;
            answerAndClose(client, errorColour, zentoText("Connection declined", "Bağlantı reddedildi", language),
                           message);
            outcome = failed(std::move(message));
            return Handled::failure;
        }
        std::string code = trimmedValue(*items, "code");
        std::string state = trimmedValue(*items, "state");
        // A request without a code does not end the wait, so a stray visit to the port cannot use
        // up the sign-in.
        if (code.empty()) {
            answerAndClose(client, amberColour,
                           zentoText("Missing authorization code", "Yetkilendirme kodu eksik", language),
                           zentoText("You can close this tab and try connecting again.",
                                     "Bu sekmeyi kapatıp yeniden bağlanmayı deneyebilirsiniz.", language));
            return Handled::keepWaiting;
        }
        // The empty check matters when `expectedState` is empty too: the comparison alone would
        // then let a callback without a state through.
        if (state.empty() || state != expectedState) {
            answerAndClose(
                client, errorColour,
                zentoText("Connection verification failed", "Bağlantı doğrulanamadı", language),
                zentoText("Security state mismatch. Please close this tab and try again.",
                          "Güvenlik durumu uyuşmadı. Bu sekmeyi kapatıp yeniden deneyebilirsiniz.", language));
            outcome = failed(zentoText("OAuth state mismatch during loopback sign-in.",
                                       "Geri çağrı güvenlik doğrulaması başarısız oldu.", language));
            return Handled::failure;
        }
        // The receiver writes its page with plain blocking writes.
        socket::makeBlocking(client, connectionTimeout);
        outcome = ZentoLoopbackCallbackHit{std::move(code), client};
        return Handled::hit;
    };

    // Connections are read side by side, each until its request line is in,
    // it ends, or its own deadline passes: a slow or silent client holds no
    // other, and the wait's deadline and cancel signal are watched throughout.
    struct Reading {
        int fd = -1;
        std::string data;
        // Fixed when the connection is accepted and not moved by arriving bytes, so a client that
        // sends a byte now and then gains no time.
        Clock::time_point deadline;
    };
    // Kept in order of acceptance, which makes the front entry the one that has waited longest.
    std::vector<Reading> reading;
    // Every exit closes the connections still being read.
    auto finish = [&](ZentoLoopbackWaitResult outcome) {
        // A connection given to the handler must have left `reading` before this runs. Otherwise
        // its descriptor would be closed twice, or a hit would be handed over closed.
        for (const Reading& connection : reading) socket::closeDescriptor(connection.fd);
        reading.clear();
        return outcome;
    };
    char buffer[maxRequestBytes];

    // Nothing has been accepted yet, so a plain return leaves no connection open.
    if (cancelSignal.isCancelled()) return cancelled;
    while (true) {
        const auto now = Clock::now();
        if (now >= deadline) return finish(ZentoLoopbackFailure{ZentoLoopbackFailure::Kind::timedOut, {}});

        // A connection past its deadline is judged on what it sent.
        for (std::size_t i = 0; i < reading.size();) {
            if (now < reading[i].deadline) {
                ++i;
                continue;
            }
            Reading expired = std::move(reading[i]);
            // Removed before it is handled, so that `finish` cannot close a connection that turns
            // out to be the hit. The index stays, because the next entry has moved into its place.
            reading.erase(reading.begin() + static_cast<std::ptrdiff_t>(i));
            // Only a starting value; the handler replaces it whenever it ends the wait.
            ZentoLoopbackWaitResult outcome = cancelled;
            if (handle(expired.fd, expired.data, outcome) != Handled::keepWaiting) return finish(std::move(outcome));
        }

        auto wakeAt = deadline;
        for (const Reading& connection : reading) wakeAt = std::min(wakeAt, connection.deadline);
        const auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
        // With 250,000 ms left the poll lasts 60,000; with 40 left it lasts 100 and may overrun
        // the deadline slightly. The upper bound is also the longest that a cancel without a pipe
        // can go unnoticed.
        int slice = static_cast<int>(std::clamp<long long>(remaining, 100, 60'000));
        if (wakeAt < deadline) {
            // Rounded up, since cutting 3.2 ms down to 3 would wake the loop before the connection
            // has expired. The connections left here all expire after `now`, so the result is at
            // least 1.
            const auto untilExpiry = std::chrono::ceil<std::chrono::milliseconds>(wakeAt - now).count();
            slice = static_cast<int>(std::clamp<long long>(untilExpiry, 1, slice));
        }

        // Listening socket, wake-up pipe, then the connections being read.
        std::vector<int> watched{listenFD, cancelSignal.readFD()};
        // Fixes the indices used below: `ready[0]` is the listener, `ready[1]` the pipe and
        // `ready[i + 2]` belongs to `reading[i]`. The pipe keeps its place even at -1, or the
        // offset would shift.
        for (const Reading& connection : reading) watched.push_back(connection.fd);
        auto polled = socket::pollReadable(watched, slice);
        // An interrupted poll is no failure; the round skips its results and starts again with a
        // fresh time.
        if (polled.error != 0 && !polled.interrupted) {
            return finish(failed("Loopback poll error (" + std::to_string(polled.error) + ")."));
        }
        if (polled.error == 0) {
            // Looked at before the connections, so a cancel wins over a redirect that arrived in
            // the same round.
            if (cancelSignal.isCancelled() || polled.ready[1]) return finish(cancelled);

            // Read what arrived, newest connections last; a finished request is handled at once.
            std::vector<Reading> still;
            for (std::size_t i = 0; i < reading.size(); ++i) {
                Reading& connection = reading[i];
                bool done = false;
                if (polled.ready[i + 2]) {
                    // Never 0, because a connection that has reached the limit counts as complete
                    // and has left the list.
                    const std::size_t room = maxRequestBytes - connection.data.size();
                    auto got = socket::receiveAvailable(connection.fd, buffer, room);
                    if (got.bytes > 0) {
                        connection.data.append(buffer, static_cast<std::size_t>(got.bytes));
                        done = requestLineComplete(connection.data);
                    } else {
                        done = !got.wouldBlock; // end of stream or an error
                    }
                }
                if (!done) {
                    still.push_back(std::move(connection));
                    continue;
                }
                ZentoLoopbackWaitResult outcome = cancelled;
                if (handle(connection.fd, connection.data, outcome) != Handled::keepWaiting) {
                    // These have not been looked at in this round. They join `still` so that
                    // `finish` closes them, while the connection just handled stays out.
                    for (std::size_t rest = i + 1; rest < reading.size(); ++rest) {
                        still.push_back(std::move(reading[rest]));
                    }
                    reading = std::move(still);
                    return finish(std::move(outcome));
                }
            }
            // Put back before the accept, so that the limit below counts only connections that are
            // still open.
            reading = std::move(still);

            if (polled.ready[0]) {
                auto accepted = socket::acceptConnection(listenFD);
                // A failed accept marked `retry` is passed over, and the listener is polled again
                // in the next round.
                if (accepted.fd < 0 && !accepted.retry) {
                    return finish(failed("Loopback accept error (" + std::to_string(accepted.error) + ")."));
                }
                if (accepted.fd >= 0) {
                    if (reading.size() >= maxConcurrentConnections) {
                        // Room for the newcomer: the connection that has waited longest goes.
                        socket::closeDescriptor(reading.front().fd);
                        reading.erase(reading.begin());
                    }
                    // The clock is read again, because `now` dates from before the poll and may be
                    // up to a minute old; the newcomer could then start out already expired.
                    reading.push_back({accepted.fd, {}, Clock::now() + connectionTimeout});
                }
            }
        }
        // Catches a cancel that the check above did not see: after an interrupted poll, or one
        // that came while connections were being read.
        if (cancelSignal.isCancelled()) return finish(cancelled);
    }
}

asio::awaitable<ZentoLoopbackWaitResult>
ZentoLoopbackHTTP::awaitCallback(int listenFD, std::string expectedState, double timeoutSeconds,
                                 std::shared_ptr<ZentoLoopbackCancelSignal> cancelSignal) {
    // A cancellation must end the wait through the signal, as signInCancelled,
    // not as an exception thrown before the loop starts.
    co_await asio::this_coro::throw_if_cancelled(false);
    asio::cancellation_state state = co_await asio::this_coro::cancellation_state;
    asio::cancellation_slot slot = state.slot();
    if (slot.is_connected()) {
        // The handler shares ownership of the signal, so the signal is still there whenever the
        // cancellation comes.
        slot.assign([cancelSignal](asio::cancellation_type) { cancelSignal->cancel(); });
    }
    // A cancellation from before the handler was assigned would not reach it. Setting the flag
    // here makes the loop return at its first check.
    if (state.cancelled() != asio::cancellation_type::none) cancelSignal->cancel();

    // The loop's thread is joined once it has handed its result over; a frame
    // destroyed while waiting (its executor shut down) lets the thread finish alone.
    struct Worker {
        std::thread thread;
        ~Worker() {
            // Destroying a std::thread that is still joinable would terminate the program.
            if (thread.joinable()) thread.detach();
        }
    } worker;

    auto initiate = [&](auto handler) {
        // Everything is captured by value, the signal through its shared pointer, because the
        // thread may outlive the coroutine frame. `listenFD` is copied as a mere number, so the
        // caller has to keep the socket open until the loop has ended.
        worker.thread = std::thread([handler = std::move(handler), listenFD, expectedState, timeoutSeconds,
                                     cancelSignal]() mutable {
            ZentoLoopbackWaitResult result =
                blockingAcceptLoop(listenFD, expectedState, timeoutSeconds, *cancelSignal);
            // Fetched before the handler is moved into the posted function. Posting makes the
            // coroutine resume on its own executor and not on this thread.
            auto executor = asio::get_associated_executor(handler);
            asio::post(executor, [handler = std::move(handler), result = std::move(result)]() mutable {
                std::move(handler)(std::move(result));
            });
        });
    };
    ZentoLoopbackWaitResult result =
        co_await asio::async_initiate<decltype(asio::use_awaitable), void(ZentoLoopbackWaitResult)>(
            initiate, asio::use_awaitable);
    // The wait is short, as posting the result was the thread's last step, and the destructor then
    // finds nothing to detach.
    worker.thread.join();
    // Drops the handler and its share of the signal, so a later cancellation does not reach a wait
    // that is over.
    if (slot.is_connected()) slot.clear();
    co_return result;
}

} // namespace zentokit
