// What an upstream (a proxied dev server, a PHP worker) sends back, as the
// proxy follows it while passing it on: where the reply ends must not depend
// on how the reads cut it, and nothing past its end is taken.
#include "Fuzz/FuzzCheck.hpp"
#include "ZentoQuarnCore/Engine/QuarnUpstreamReply.hpp"

using zentoquarn::QuarnUpstreamReply;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    // The first byte chooses a HEAD request and where the reads are cut.
    const bool bodyless = (data[0] & 1) != 0;
    const auto reply = zentofuzz::bytes(data + 1, size - 1);

    QuarnUpstreamReply whole(bodyless);
    const std::size_t taken = whole.observe(reply);
    zentofuzz::check(taken <= reply.size(), "a reply takes no more than it is given");
    zentofuzz::check(!whole.whole() || whole.observe(reply.subspan(taken)) == 0,
                     "nothing is taken past a whole reply");

    QuarnUpstreamReply cut(bodyless);
    const std::size_t at = std::min<std::size_t>(data[0] >> 1, reply.size());
    const std::size_t first = cut.observe(reply.first(at));
    std::size_t second = 0;
    if (first == at) second = cut.observe(reply.subspan(at));
    zentofuzz::check(first < at || first + second == taken, "the reply ends where it ends however the reads cut it");
    zentofuzz::check(first < at || cut.whole() == whole.whole(), "a reply is whole however the reads cut it");
    zentofuzz::check(first < at || cut.statusCode() == whole.statusCode(), "the status is the same however cut");
    zentofuzz::check(whole.interimBytes() <= taken, "interim replies lie inside the reply");
    whole.finish();
    cut.finish();
    zentofuzz::check(first < at || cut.cutShort() == whole.cutShort(), "a cut reply is cut however the reads cut it");
    return 0;
}
