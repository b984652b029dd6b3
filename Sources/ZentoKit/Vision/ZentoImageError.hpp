#pragma once

#include <stdexcept>
#include <string>

namespace zentokit {

// Why an image could not be loaded. English only, like the rest of the image services.
class ZentoImageError : public std::runtime_error {
public:
    enum class Kind { unreadableFile, unsupportedFormat, undecodable, tooLarge };

    ZentoImageError(Kind kind, const std::string& description) : std::runtime_error(description), kind_(kind) {}
    Kind kind() const { return kind_; }

private:
    Kind kind_;
};

} // namespace zentokit
