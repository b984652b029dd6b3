#pragma once

#include "Platform/Bytes.hpp"
#include "Platform/OpenSSLHandles.hpp"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>


namespace platform {

// One X.509 certificate held by OpenSSL. Copies share the same certificate,
// which is never changed after it is made, so copies may cross threads.
class X509Certificate {
public:
    // Takes over one reference of `certificate` (which must not be null).
    explicit X509Certificate(X509* certificate);

    // Absent for bytes that are not exactly one DER certificate.
    static std::optional<X509Certificate> fromDER(const Bytes& der);
    // The first certificate of a PEM file; absent when the file cannot be read
    // or holds none.
    static std::optional<X509Certificate> fromPEMFile(const std::filesystem::path& path);

    X509* native() const { return certificate_.get(); }
    Bytes derBytes() const;
    // The PEM form: the BEGIN line, Base64 lines of 64 characters, the END
    // line, each ending in a line feed; empty when OpenSSL cannot write it.
    std::string pemText() const;
    // The subject in RFC 2253 form, e.g. "O=Kelvane,CN=ZentoQuarn Local Root CA".
    std::string subject() const;

    bool operator==(const X509Certificate& other) const;

private:
    std::shared_ptr<X509> certificate_;
};

} // namespace platform
