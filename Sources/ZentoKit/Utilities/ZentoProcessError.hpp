#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

#include "ZentoKit/Localization/ZentoLanguage.hpp"

namespace zentokit {

// The failures reported around running an external program. `what()` is the
// message in the interface language current when the error was made;
// `description(language)` gives it in any language.
class ZentoProcessError : public std::runtime_error {
public:
    enum class Kind { binaryNotFound, nonZeroExit, cancelled };

    // "Required executable '<name>' was not found."
    static ZentoProcessError binaryNotFound(std::string name);
    // The trimmed standard-error text, or "Process exited with code <code>."
    // when it is blank (neither is translated).
    static ZentoProcessError nonZeroExit(std::int32_t code, std::string standardError);
    // "Operation cancelled."
    static ZentoProcessError cancelled();

    Kind kind() const { return kind_; }
    // The executable's name, for binaryNotFound.
    const std::string& name() const { return name_; }
    // The exit code and the standard-error text, for nonZeroExit.
    std::int32_t code() const { return code_; }
    const std::string& standardError() const { return standardError_; }

    std::string description(ZentoLanguage language) const;

private:
    ZentoProcessError(Kind kind, std::string name, std::int32_t code, std::string standardError);

    Kind kind_;
    std::string name_;
    std::int32_t code_ = 0;
    std::string standardError_;
};

} // namespace zentokit
