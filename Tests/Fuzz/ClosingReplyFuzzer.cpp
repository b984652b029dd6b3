// What a client whose connection ends after a proxied reply gets of an
// upstream's bytes: the same bytes, but for the final head's own connection
// fields, which give way to one "Connection: close", however the reads cut
// them; and a reply that already says so passes unchanged.
#include "Fuzz/FuzzCheck.hpp"
#include "ZentoQuarnCore/Engine/QuarnUpstreamReply.hpp"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

using zentoquarn::QuarnClosingReplyCopy;
using zentoquarn::QuarnUpstreamReply;

namespace {

struct Relayed {
    std::string taken;       // the reply's bytes as the upstream sent them
    std::string sent;        // what the client got of them
    bool badGateway = false; // the reply's own status line never read as HTTP: a 502 follows
    bool headRead = false;
    std::uint64_t headStart = 0;
    std::uint64_t headBytes = 0;
};

// Passes the reads on as the proxy does: until the reply is whole, and
// nothing more once its own status line is not HTTP, or when the upstream
// ends before it was read (the client gets a 502 then).
Relayed relay(const std::vector<std::string_view> &reads, bool bodyless) {
    QuarnUpstreamReply reply(bodyless);
    QuarnClosingReplyCopy copy(0);
    Relayed relayed;
    for (std::string_view read : reads) {
        if (reply.whole())
            break;
        const auto bytes = zentofuzz::bytes(reinterpret_cast<const std::uint8_t *>(read.data()), read.size());
        const std::size_t taken = reply.observe(bytes);
        relayed.taken.append(read.substr(0, taken));
        const platform::Bytes out = copy.pass(platform::Bytes(bytes.begin(), bytes.begin() + taken), reply);
        relayed.sent.append(out.begin(), out.end());
        if (reply.statusLine() == QuarnUpstreamReply::StatusLine::invalid)
            break;
    }
    reply.finish();
    const platform::Bytes rest = copy.finish();
    relayed.badGateway = reply.statusLine() != QuarnUpstreamReply::StatusLine::valid;
    if (!relayed.badGateway)
        relayed.sent.append(rest.begin(), rest.end());
    relayed.headRead = reply.finalHeadRead();
    relayed.headStart = reply.finalHeadStart();
    relayed.headBytes = reply.finalHeadBytes();
    return relayed;
}

std::string lowered(std::string_view text) {
    std::string out(text);
    std::ranges::transform(out, out.begin(),
                           [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; });
    return out;
}

// The head's lines, each with its LF.
std::vector<std::string_view> linesOf(std::string_view head) {
    std::vector<std::string_view> lines;
    while (!head.empty()) {
        const std::size_t end = std::min(head.find('\n'), head.size() - 1);
        lines.push_back(head.substr(0, end + 1));
        head.remove_prefix(end + 1);
    }
    return lines;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size == 0)
        return 0;
    // The first byte chooses a HEAD request and where the reads are cut.
    const bool bodyless = (data[0] & 1) != 0;
    const std::string_view upstream = zentofuzz::text(data + 1, size - 1);
    const std::size_t at = std::min<std::size_t>(data[0] >> 1, upstream.size());

    const Relayed whole = relay({upstream}, bodyless);
    const Relayed cut = relay({upstream.substr(0, at), upstream.substr(at)}, bodyless);
    zentofuzz::check(cut.sent == whole.sent, "the client gets the same however the reads cut the reply");

    if (whole.badGateway) {
        zentofuzz::check(whole.sent == whole.taken.substr(0, whole.headStart),
                         "of a reply whose own head is not HTTP only the interim replies before it pass");
        return 0;
    }
    if (!whole.headRead || whole.headBytes > QuarnUpstreamReply::maxRewrittenHeadBytes) {
        zentofuzz::check(whole.sent == whole.taken, "a reply without a whole final head passes unchanged");
        return 0;
    }
    const std::string_view taken = whole.taken;
    const std::string_view sent = whole.sent;
    const std::size_t start = whole.headStart;
    const std::size_t headEnd = start + whole.headBytes;
    const std::size_t tail = taken.size() - headEnd;
    zentofuzz::check(sent.size() >= start + tail, "nothing but the head's fields is left out");
    zentofuzz::check(sent.substr(0, start) == taken.substr(0, start), "interim replies pass unchanged");
    zentofuzz::check(sent.substr(sent.size() - tail) == taken.substr(headEnd), "the body passes unchanged");

    const std::string_view head = taken.substr(start, whole.headBytes);
    const std::string_view written = sent.substr(start, sent.size() - tail - start);
    const std::vector<std::string_view> lines = linesOf(head);
    const std::string_view emptyLine = lines.back();
    zentofuzz::check(written.ends_with(emptyLine), "the head still ends with its empty line");
    if (written == head)
        return 0;

    // The head as written: the original's lines, some left out, then
    // "Connection: close" ended as the empty line is, then the empty line.
    const std::string closing = "Connection: close" + std::string(emptyLine);
    const std::string_view kept = written.substr(0, written.size() - emptyLine.size());
    zentofuzz::check(kept.ends_with(closing), "the head says that the connection closes");
    const std::vector<std::string_view> keptLines = linesOf(kept.substr(0, kept.size() - closing.size()));
    std::vector<std::string> options;
    for (std::string_view line : lines) {
        if (!lowered(line).starts_with("connection:"))
            continue;
        // The value without the line end (LF, or CR LF), its options
        // without the blanks around them.
        std::string_view rest = line.substr(11, line.size() - 12);
        if (rest.ends_with('\r'))
            rest.remove_suffix(1);
        while (!rest.empty()) {
            const std::size_t comma = std::min(rest.find(','), rest.size());
            std::string_view option = rest.substr(0, comma);
            while (!option.empty() && (option.front() == ' ' || option.front() == '\t'))
                option.remove_prefix(1);
            while (!option.empty() && (option.back() == ' ' || option.back() == '\t'))
                option.remove_suffix(1);
            options.push_back(lowered(option));
            rest.remove_prefix(std::min(comma + 1, rest.size()));
        }
    }
    zentofuzz::check(std::ranges::find(options, "close") == options.end(),
                     "a head that says close is unchanged");
    std::size_t next = 0;
    for (std::size_t index = 0; index + 1 < lines.size(); ++index) {
        const std::string_view line = lines[index];
        if (next < keptLines.size() && keptLines[next] == line) {
            ++next;
            continue;
        }
        zentofuzz::check(index > 0, "the status line stays");
        const std::string name = lowered(line.substr(0, std::min(line.find(':'), line.size())));
        const bool folded = line.front() == ' ' || line.front() == '\t';
        const bool named = std::ranges::find(options, name) != options.end();
        zentofuzz::check(folded || named || name == "connection" || name == "keep-alive" ||
                             name == "proxy-connection",
                         "only connection fields and those they name are left out");
        zentofuzz::check(name != "content-length" && name != "transfer-encoding", "the framing stays");
    }
    zentofuzz::check(next == keptLines.size(), "the head's lines keep their order and bytes");

    // Written once, the head says close: passing it again changes nothing.
    const Relayed again = relay({sent}, bodyless);
    zentofuzz::check(again.sent == sent, "a head that says close passes unchanged");
    return 0;
}
