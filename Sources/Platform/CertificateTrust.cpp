#include "Platform/CertificateTrust.hpp"

#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <cstdio>
#include <memory>

namespace platform {

namespace {

struct X509Free {
    void operator()(X509* certificate) const { X509_free(certificate); }
};
struct StoreFree {
    void operator()(X509_STORE* store) const { X509_STORE_free(store); }
};
struct StoreContextFree {
    void operator()(X509_STORE_CTX* context) const { X509_STORE_CTX_free(context); }
};
struct FileClose {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

using Certificate = std::unique_ptr<X509, X509Free>;

Certificate readCertificate(const std::filesystem::path& path) {
    std::unique_ptr<std::FILE, FileClose> file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        return nullptr;
    }
    Certificate certificate(PEM_read_X509(file.get(), nullptr, nullptr, nullptr));
    if (!certificate) {
        std::rewind(file.get());
        certificate.reset(d2i_X509_fp(file.get(), nullptr));
    }
    return certificate;
}

} // namespace

bool holdSameCertificate(const std::filesystem::path& first, const std::filesystem::path& second) {
    Certificate a = readCertificate(first);
    Certificate b = readCertificate(second);
    return a && b && X509_cmp(a.get(), b.get()) == 0;
}

bool isTrustedByStore(const std::filesystem::path& certificateFile, const TrustStoreLocation& location) {
    Certificate certificate = readCertificate(certificateFile);
    if (!certificate) {
        return false;
    }
    std::unique_ptr<X509_STORE, StoreFree> store(X509_STORE_new());
    if (!store) {
        return false;
    }
    if (!location.bundleFile && !location.hashedDirectory) {
        if (X509_STORE_set_default_paths(store.get()) != 1) {
            return false;
        }
    } else {
        std::string file = location.bundleFile ? location.bundleFile->string() : std::string();
        std::string directory = location.hashedDirectory ? location.hashedDirectory->string() : std::string();
        if (X509_STORE_load_locations(store.get(), file.empty() ? nullptr : file.c_str(),
                                      directory.empty() ? nullptr : directory.c_str()) != 1) {
            return false;
        }
    }
    std::unique_ptr<X509_STORE_CTX, StoreContextFree> context(X509_STORE_CTX_new());
    if (!context || X509_STORE_CTX_init(context.get(), store.get(), certificate.get(), nullptr) != 1) {
        return false;
    }
    return X509_verify_cert(context.get()) == 1;
}

} // namespace platform
