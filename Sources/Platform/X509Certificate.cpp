#include "Platform/X509Certificate.hpp"

#include <cstdio>
#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

namespace platform {

X509Certificate::X509Certificate(X509* certificate) : certificate_(certificate, X509_free) {}

std::optional<X509Certificate> X509Certificate::fromDER(const Bytes& der) {
    const unsigned char* cursor = der.data();
    X509* certificate = d2i_X509(nullptr, &cursor, static_cast<long>(der.size()));
    if (certificate == nullptr) {
        return std::nullopt;
    }
    if (cursor != der.data() + der.size()) {
        X509_free(certificate);
        return std::nullopt;
    }
    return X509Certificate(certificate);
}

std::optional<X509Certificate> X509Certificate::fromPEMFile(const std::filesystem::path& path) {
    BIO* file = BIO_new_file(path.c_str(), "r");
    if (file == nullptr) {
        return std::nullopt;
    }
    X509* certificate = PEM_read_bio_X509(file, nullptr, nullptr, nullptr);
    BIO_free(file);
    if (certificate == nullptr) {
        return std::nullopt;
    }
    return X509Certificate(certificate);
}

Bytes X509Certificate::derBytes() const {
    unsigned char* buffer = nullptr;
    int length = i2d_X509(certificate_.get(), &buffer);
    if (length <= 0) {
        return {};
    }
    Bytes bytes(buffer, buffer + length);
    OPENSSL_free(buffer);
    return bytes;
}

std::string X509Certificate::pemText() const {
    BIO* memory = BIO_new(BIO_s_mem());
    std::string text;
    if (memory != nullptr && PEM_write_bio_X509(memory, certificate_.get()) == 1) {
        char* data = nullptr;
        long length = BIO_get_mem_data(memory, &data);
        text.assign(data, static_cast<std::size_t>(length));
    }
    BIO_free(memory);
    return text;
}

std::string X509Certificate::subject() const {
    BIO* memory = BIO_new(BIO_s_mem());
    X509_NAME_print_ex(memory, X509_get_subject_name(certificate_.get()), 0, XN_FLAG_RFC2253);
    char* data = nullptr;
    long length = BIO_get_mem_data(memory, &data);
    std::string text(data, static_cast<std::size_t>(length));
    BIO_free(memory);
    return text;
}

bool X509Certificate::operator==(const X509Certificate& other) const {
    return X509_cmp(certificate_.get(), other.certificate_.get()) == 0;
}

} // namespace platform
