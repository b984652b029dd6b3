#include "Platform/CertificateTrust.hpp"
#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

using zentotest::runProgram;
using zentotest::TempDir;

namespace {

// A fresh self-signed certificate (PEM) with its DER copy.
void makeSelfSigned(const std::filesystem::path& pem, const std::filesystem::path& der, const std::string& name) {
    auto key = pem.parent_path() / (name + ".key");
    auto made = runProgram("openssl", {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                                       "-nodes", "-keyout", key.string(), "-out", pem.string(), "-days", "2",
                                       "-subj", "/CN=" + name, "-addext", "basicConstraints=critical,CA:true"});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    auto converted = runProgram("openssl", {"x509", "-in", pem.string(), "-outform", "DER", "-out", der.string()});
    ASSERT_EQ(converted.exitCode, 0) << converted.err;
}

} // namespace

TEST(CertificateTrust, ComparesCertificatesAcrossEncodings) {
    TempDir dir;
    makeSelfSigned(dir / "root.pem", dir / "root.der", "root");
    makeSelfSigned(dir / "other.pem", dir / "other.der", "other");
    zentotest::writeFile(dir / "garbage.pem", "not a certificate\n");

    EXPECT_TRUE(platform::holdSameCertificate(dir / "root.pem", dir / "root.der"));
    EXPECT_FALSE(platform::holdSameCertificate(dir / "root.pem", dir / "other.pem"));
    EXPECT_FALSE(platform::holdSameCertificate(dir / "root.pem", dir / "garbage.pem"));
    EXPECT_FALSE(platform::holdSameCertificate(dir / "root.pem", dir / "missing.pem"));
}

TEST(CertificateTrust, VerifiesOnlyAgainstAStoreHoldingTheRoot) {
    TempDir dir;
    makeSelfSigned(dir / "root.pem", dir / "root.der", "root");
    makeSelfSigned(dir / "other.pem", dir / "other.der", "other");
    platform::TrustStoreLocation store{dir / "root.pem", std::nullopt};

    EXPECT_TRUE(platform::isTrustedByStore(dir / "root.der", store));
    EXPECT_FALSE(platform::isTrustedByStore(dir / "other.pem", store));
    EXPECT_FALSE(platform::isTrustedByStore(dir / "missing.pem", store));
    // The machine's own store never holds a certificate made a moment ago.
    EXPECT_FALSE(platform::isTrustedByStore(dir / "root.pem"));
}
