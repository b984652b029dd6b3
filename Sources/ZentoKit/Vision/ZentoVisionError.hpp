#pragma once

#include <stdexcept>
#include <string>

namespace zentokit {

// A failure of an image analysis, in the platform's error shape: a domain, a
// code and a description. English only.
class ZentoVisionError : public std::runtime_error {
public:
    static constexpr const char* kDomain = "ZentoVisionServices";

    enum Code : int {
        featurePrintUnavailable = 1,
        textRecognitionUnavailable = 2,
        textRecognitionFailed = 3,
    };

    ZentoVisionError(std::string domain, int code, const std::string& description)
        : std::runtime_error(description), domain_(std::move(domain)), code_(code) {}

    const std::string& domain() const { return domain_; }
    int code() const { return code_; }

private:
    std::string domain_;
    int code_;
};

} // namespace zentokit
