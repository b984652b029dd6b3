/*
 * Wraps an OpenSSL certificate: it is parsed from DER bytes or a PEM file, then written back in
 * either form, named by its subject or compared. Both factories hand a freshly parsed object to
 * the constructor, and the other methods just read it.
 */
#include "Platform/X509Certificate.hpp"

#include "Platform/OpenSSLOwners.hpp"

#include <openssl/pem.h>

namespace platform {

// Takes over the caller's reference, which X509_free gives back, so the caller must not free it.
X509Certificate::X509Certificate(X509* certificate) : certificate_(certificate, X509_free) {}

std::optional<X509Certificate> X509Certificate::fromDER(const Bytes& der) {
    const unsigned char* cursor = der.data();
    openssl::X509Owner certificate(d2i_X509(nullptr, &cursor, static_cast<long>(der.size())));
    // Parsing moves the cursor past what it used, so one extra byte after a complete certificate
    // is refused.
    if (!certificate || cursor != der.data() + der.size()) {
        return std::nullopt;
    }
    return X509Certificate(certificate.release());
}

std::optional<X509Certificate> X509Certificate::fromPEMFile(const std::filesystem::path& path) {
    const openssl::BIOOwner file(BIO_new_file(path.c_str(), "r"));
    if (!file) {
        return std::nullopt;
    }
    X509* certificate = PEM_read_bio_X509(file.get(), nullptr, nullptr, nullptr);
    if (certificate == nullptr) {
        return std::nullopt;
    }
    return X509Certificate(certificate);
}

Bytes X509Certificate::derBytes() const {
    unsigned char* buffer = nullptr;
    // With a null buffer OpenSSL allocates one itself, which has to be freed after the copy.
    int length = i2d_X509(certificate_.get(), &buffer);
    if (length <= 0) {
        return {};
    }
    const std::unique_ptr<unsigned char, openssl::ReleaseBuffer> owned(buffer);
    return Bytes(buffer, buffer + length);
}

std::string X509Certificate::pemText() const {
    const openssl::BIOOwner memory(BIO_new(BIO_s_mem()));
    std::string text;
    if (memory && PEM_write_bio_X509(memory.get(), certificate_.get()) == 1) {
        char* data = nullptr;
        long length = BIO_get_mem_data(memory.get(), &data);
        // The data belongs to the BIO, so it is copied before the BIO goes.
        text.assign(data, static_cast<std::size_t>(length));
    }
    return text;
}

std::string X509Certificate::subject() const {
    const openssl::BIOOwner memory(BIO_new(BIO_s_mem()));
    if (!memory) {
        return {};
    }
    // This format lists the name's parts in reverse of their encoded order.
    X509_NAME_print_ex(memory.get(), X509_get_subject_name(certificate_.get()), 0, XN_FLAG_RFC2253);
    char* data = nullptr;
    long length = BIO_get_mem_data(memory.get(), &data);
    return std::string(data, static_cast<std::size_t>(length));
}

bool X509Certificate::operator==(const X509Certificate& other) const {
    return X509_cmp(certificate_.get(), other.certificate_.get()) == 0;
}

} // namespace platform
