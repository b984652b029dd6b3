#pragma once

#include <string_view>

namespace platform {

// The system log: the journal, reached through sd_journal_send.
struct SystemLog {
    // syslog priorities as the journal reads them.
    enum class Priority { error = 3, info = 6, debug = 7 };

    // Sends one message under the given SYSLOG_IDENTIFIER. Without a journal
    // (no systemd, a container) nothing is sent and nothing is reported: the
    // mirror is a convenience, the caller's own record is elsewhere.
    static void send(std::string_view identifier, Priority priority, std::string_view message);
};

} // namespace platform
