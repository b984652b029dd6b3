#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace zentokit {

// Cuts a reply body that arrives in chunks of any size into lines: a line ends
// at LF, at CR LF or at a bare CR, wherever the chunks were split (a CR LF cut
// between two chunks is still one line end), and is decoded as UTF-8 only once
// whole (invalid sequences become U+FFFD). Only the line being read is kept; a
// line longer than the limit fails the read (HTTPClientError `bodyTooLarge`),
// so memory stays bounded whatever the peer sends.
class ZentoAIStreamLineReader {
public:
    static constexpr std::size_t defaultMaxLineBytes = 4 * 1024 * 1024;

    explicit ZentoAIStreamLineReader(std::size_t maxLineBytes = defaultMaxLineBytes) : maxLineBytes_(maxLineBytes) {}

    void append(std::string_view bytes);
    // The next whole line, nothing while the current one has no line end yet.
    std::optional<std::string> nextLine();
    // At the end of the body: the last line when it had no line end.
    std::optional<std::string> finish();

private:
    std::string takeLine(std::size_t end, std::size_t next);

    std::size_t maxLineBytes_;
    std::string buffer_;
    std::size_t start_ = 0;   // where the current line begins
    std::size_t scanned_ = 0; // bytes of the current line known to hold no line end
    // The last line ended with a CR: an LF that comes next belongs to it.
    bool afterCR_ = false;
};

} // namespace zentokit
