#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace zentoquarn {

// A part of a caught message that is a file rather than text to read: one
// sent as an attachment, one that carries a file name, or application data.
struct MailAttachment {
    // The decoded file name, or "(unnamed <type>)".
    std::string name;
    // Bytes after the transfer decoding.
    std::size_t size = 0;

    bool operator==(const MailAttachment&) const = default;

    // How a list of attachments shows it: the name, then the size in
    // 1000-based units in parentheses ("report.pdf (12 KB)").
    std::string label() const;

    // The attachments of a raw message (CR LF line ends), in message order.
    static std::vector<MailAttachment> list(std::string_view rawSource);
};

} // namespace zentoquarn
