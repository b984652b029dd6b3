#include "ZentoKit/Utilities/ZentoProcessResult.hpp"

#include "Platform/Unicode.hpp"

namespace zentokit {

namespace {

std::string decodedReplacingInvalid(const platform::Bytes& bytes) {
    return platform::encodeUTF8(platform::decodeUTF8(platform::stringFromBytes(bytes)));
}

} // namespace

std::string ZentoProcessResult::stdoutString() const { return decodedReplacingInvalid(stdout); }

std::string ZentoProcessResult::stderrString() const { return decodedReplacingInvalid(stderr); }

} // namespace zentokit
