/*
 * Describes why running an external program failed, as an exception that can also be worded again
 * in another language. The factory functions fill in just the fields their kind uses, and one
 * helper makes the text both for the base class at construction and for later requests.
 */
#include "ZentoKit/Utilities/ZentoProcessError.hpp"

#include "Platform/Text.hpp"
#include "Platform/Unicode.hpp"
#include "ZentoKit/Localization/ZentoText.hpp"

namespace zentokit {

namespace {

std::string describe(ZentoProcessError::Kind kind, const std::string& name, std::int32_t code,
                     const std::string& standardError, ZentoLanguage language) {
    switch (kind) {
    case ZentoProcessError::Kind::binaryNotFound:
        return zentoText("Required executable '" + name + "' was not found.",
                         "Gerekli '" + name + "' aracı bulunamadı.", language);
    case ZentoProcessError::Kind::nonZeroExit: {
        // The program's own error output is preferred, trimmed but otherwise unchanged. With only
        // blanks there, code 2 gives "Process exited with code 2." Neither text depends on the
        // language.
        std::string text = platform::trimmed(standardError);
        return text.empty() ? "Process exited with code " + std::to_string(code) + "." : text;
    }
    case ZentoProcessError::Kind::cancelled:
        return zentoText("Operation cancelled.", "İşlem iptal edildi.", language);
    }
    // Reached only if kind holds a value outside the enumerators handled above.
    return {};
}

} // namespace

// The message is built before the members, so name and standardError are read before being moved.
// what() therefore keeps the language current at construction.
ZentoProcessError::ZentoProcessError(Kind kind, std::string name, std::int32_t code, std::string standardError)
    : std::runtime_error(describe(kind, name, code, standardError, ZentoLanguage::current())), kind_(kind),
      name_(std::move(name)), code_(code), standardError_(std::move(standardError)) {}

ZentoProcessError ZentoProcessError::binaryNotFound(std::string name) {
    return ZentoProcessError(Kind::binaryNotFound, std::move(name), 0, {});
}

ZentoProcessError ZentoProcessError::nonZeroExit(std::int32_t code, std::string standardError) {
    return ZentoProcessError(Kind::nonZeroExit, {}, code, std::move(standardError));
}

ZentoProcessError ZentoProcessError::cancelled() { return ZentoProcessError(Kind::cancelled, {}, 0, {}); }

std::string ZentoProcessError::description(ZentoLanguage language) const {
    // Rebuilt from the stored fields on each call, so the result may differ from what().
    return describe(kind_, name_, code_, standardError_, language);
}

} // namespace zentokit
