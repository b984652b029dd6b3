#pragma once

#include <string>

namespace platform {
class Bundle;
}

namespace zentoquarn {

// The process entry of `zentoquarn`: reads the command word, builds the runner,
// dispatches to the command and returns the exit status (0 success, 1 failure,
// 2 usage error).
struct ZentoQuarnCLI {
    static int main(int argc, char** argv);

    // The version line of the running binary.
    static std::string resolveVersionString();
    // "zentoquarn <version>" with " (build <n>)" when the bundle names a build;
    // the kit's version display ("zentoquarn v1.0.0 (100)" at worst) when the
    // bundle carries no version string.
    static std::string versionLine(const platform::Bundle& bundle);

    // The usage text, without a final line feed.
    static const std::string& usageText();
};

} // namespace zentoquarn
