#include "Platform/SystemLog.hpp"

#include <string>
#include <systemd/sd-journal.h>

namespace platform {

void SystemLog::send(std::string_view identifier, Priority priority, std::string_view message) {
    const std::string identifierField = "SYSLOG_IDENTIFIER=" + std::string(identifier);
    const std::string priorityField = "PRIORITY=" + std::to_string(static_cast<int>(priority));
    const std::string messageField = "MESSAGE=" + std::string(message);
    // Fields are passed as iovecs so that a message holding "%" or NUL bytes
    // is sent as it is.
    const struct iovec fields[] = {
        {const_cast<char*>(messageField.data()), messageField.size()},
        {const_cast<char*>(priorityField.data()), priorityField.size()},
        {const_cast<char*>(identifierField.data()), identifierField.size()},
    };
    // Without a journal socket this fails; the mirror is silently skipped.
    (void)sd_journal_sendv(fields, 3);
}

} // namespace platform
