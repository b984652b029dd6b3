#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// Notifications shared by every process of the logged-in user, carried as a
// D-Bus signal on the session bus: object "/com/kelvane/Notifications",
// interface "com.kelvane.DistributedNotification", member "Posted", with the
// arguments (name, object, user information) of signature "ssa{ss}". An absent
// object travels as the empty string.
class DistributedNotificationCenter {
public:
    using UserInfo = std::map<std::string, std::string>;

    struct Notification {
        std::string name;
        std::optional<std::string> object;
        UserInfo userInfo;
    };

    using Handler = std::function<void(const Notification&)>;

    static constexpr std::string_view objectPath = "/com/kelvane/Notifications";
    static constexpr std::string_view interfaceName = "com.kelvane.DistributedNotification";
    static constexpr std::string_view memberName = "Posted";

    // Keeps one observer registered while it lives. The handler runs on the
    // observation's own thread, inside the bus library's dispatch: it must not
    // throw, and must not destroy the observation it runs in.
    class Observation {
    public:
        Observation(Observation&&) noexcept;
        Observation& operator=(Observation&&) noexcept;
        ~Observation();

        // False when no session bus could be reached: nothing will ever arrive.
        bool isListening() const;

    private:
        friend class DistributedNotificationCenter;
        struct Listener;
        explicit Observation(std::unique_ptr<Listener> listener);
        std::unique_ptr<Listener> listener_;
    };

    // Sends the notification and flushes it to the bus before returning, so a
    // short-lived program can post and exit at once. Without a session bus (or
    // with text the bus cannot carry) nothing is sent and nothing is reported:
    // a poster never learns of, nor waits for, its listeners.
    static void post(std::string_view name, const std::optional<std::string>& object = std::nullopt,
                     const UserInfo& userInfo = {});

    // Starts receiving notifications of one name. The bus has accepted the match
    // by the time this returns, so a post made afterwards is seen.
    static Observation observe(std::string name, Handler handler);
};

} // namespace platform
