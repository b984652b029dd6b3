#include "Platform/SystemTrustStore.hpp"
#include "Platform/TLSIdentity.hpp"
#include "Platform/TLSServerConnection.hpp"
#include "Platform/TLSServerOptions.hpp"
#include "Platform/X509Certificate.hpp"
#include "Support/InMemoryTLS.hpp"
#include "Support/TestSupport.hpp"

#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <openssl/ssl.h>
#include <thread>

using zentotest::handshakeInMemory;
using zentotest::runProgram;
using zentotest::TempDir;

namespace {

platform::Bytes readBytes(const std::filesystem::path& path) {
    std::ifstream input(path, std::ios::binary);
    return platform::Bytes((std::istreambuf_iterator<char>(input)), std::istreambuf_iterator<char>());
}

void openssl(const std::vector<std::string>& arguments, const std::map<std::string, std::string>& environment = {}) {
    auto result = runProgram("openssl", arguments, zentotest::ProgramOptions{environment, std::nullopt, ""});
    ASSERT_EQ(result.exitCode, 0) << result.err;
}

// A self-signed certificate with its key, made by the openssl program.
class KeyPairFixture : public ::testing::Test {
protected:
    void SetUp() override {
        openssl({"req", "-x509", "-new", "-nodes", "-newkey", "rsa:2048", "-keyout", key().string(), "-out",
                 certificate().string(), "-subj", "/CN=fixture.test", "-days", "2"});
    }
    std::filesystem::path key() const { return dir / "key.pem"; }
    std::filesystem::path certificate() const { return dir / "cert.pem"; }

    platform::Bytes bundle(const std::vector<std::string>& extraArguments) {
        auto out = dir / "bundle.p12";
        std::vector<std::string> arguments{
            "pkcs12", "-export",    "-inkey",   key().string(), "-in", certificate().string(),
            "-out",   out.string(), "-passout", "env:PASS"};
        arguments.insert(arguments.end(), extraArguments.begin(), extraArguments.end());
        openssl(arguments, {{"PASS", "secret"}});
        return readBytes(out);
    }

    TempDir dir;
};

} // namespace

TEST_F(KeyPairFixture, ReadsLegacyAndCurrentBundlesIntoAServerContext) {
    auto expected = platform::X509Certificate::fromPEMFile(certificate());
    ASSERT_TRUE(expected);
    for (const auto& extra : {std::vector<std::string>{"-legacy"}, std::vector<std::string>{}}) {
        auto identity = platform::TLSIdentity::fromPKCS12(bundle(extra), "secret");
        EXPECT_EQ(identity.certificate(), *expected);
        ASSERT_NE(identity.serverContext(), nullptr);
        EXPECT_EQ(SSL_CTX_check_private_key(identity.serverContext()), 1);
    }
}

TEST_F(KeyPairFixture, RefusesAWrongPassphraseAndABundleWithoutKey) {
    try {
        platform::TLSIdentity::fromPKCS12(bundle({}), "wrong");
        FAIL() << "a wrong passphrase was accepted";
    } catch (const platform::TLSIdentityImportError& error) {
        EXPECT_NE(error.code(), 0);
    }
    try {
        platform::TLSIdentity::fromPKCS12(bundle({"-nokeys"}), "secret");
        FAIL() << "a bundle without key was accepted";
    } catch (const platform::TLSIdentityImportError& error) {
        EXPECT_EQ(error.code(), platform::TLSIdentityImportError::noIdentityCode);
    }
}

TEST_F(KeyPairFixture, PEMFilesMustHoldAMatchingPair) {
    EXPECT_TRUE(platform::TLSIdentity::fromPEMFiles(key(), certificate()));
    auto otherKey = dir / "other.pem";
    openssl({"genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:2048", "-out", otherKey.string()});
    EXPECT_FALSE(platform::TLSIdentity::fromPEMFiles(otherKey, certificate()));
    EXPECT_FALSE(platform::TLSIdentity::fromPEMFiles(dir / "missing.pem", certificate()));
}

TEST_F(KeyPairFixture, TheSystemStoreTrustsOnlyWhatItHolds) {
    auto emptyBundle = dir / "empty-bundle.pem";
    zentotest::writeFile(emptyBundle, "");
    {
        zentotest::ScopedEnvironment environment(
            {{"SSL_CERT_FILE", emptyBundle.string()}, {"SSL_CERT_DIR", dir.path().string()}});
        EXPECT_FALSE(platform::SystemTrustStore::trusts(certificate()));
    }
    {
        zentotest::ScopedEnvironment environment(
            {{"SSL_CERT_FILE", certificate().string()}, {"SSL_CERT_DIR", dir.path().string()}});
        EXPECT_TRUE(platform::SystemTrustStore::trusts(certificate()));
        EXPECT_FALSE(platform::SystemTrustStore::trusts(dir / "missing.pem"));
    }
}

TEST_F(KeyPairFixture, CertificatesRoundTripThroughDER) {
    auto certificate = platform::X509Certificate::fromPEMFile(this->certificate());
    ASSERT_TRUE(certificate);
    EXPECT_EQ(certificate->subject(), "CN=fixture.test");
    auto again = platform::X509Certificate::fromDER(certificate->derBytes());
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *certificate);
    auto truncated = certificate->derBytes();
    truncated.pop_back();
    EXPECT_FALSE(platform::X509Certificate::fromDER(truncated));
}

// Connections for one identity come from one ready context holding its key,
// and a second identity gets a context of its own; each offers the options'
// one protocol, which an in-memory handshake then agrees on.
TEST_F(KeyPairFixture, ServerConnectionsComeFromTheIdentitysOwnContext) {
    platform::TLSServerOptions options("http/1.1");
    const auto identity = platform::TLSIdentity::fromPEMFiles(key(), certificate());
    ASSERT_TRUE(identity);
    const auto other = platform::TLSIdentity::fromPKCS12(bundle({}), "secret");

    SSL* first = platform::newTLSServerConnection(options.context(), *identity);
    SSL* second = platform::newTLSServerConnection(options.context(), *identity);
    SSL* third = platform::newTLSServerConnection(options.context(), other);
    ASSERT_TRUE(first && second && third);
    EXPECT_EQ(SSL_get_SSL_CTX(first), SSL_get_SSL_CTX(second));
    EXPECT_NE(SSL_get_SSL_CTX(first), SSL_get_SSL_CTX(third));
    EXPECT_EQ(X509_cmp(SSL_get_certificate(first), identity->certificate().native()), 0);

    SSL_CTX* clientContext = SSL_CTX_new(TLS_client_method());
    SSL* client = SSL_new(clientContext);
    const unsigned char offered[] = "\x02h2\x08http/1.1";
    SSL_set_alpn_protos(client, offered, sizeof offered - 1);
    ASSERT_TRUE(handshakeInMemory(client, first));
    const unsigned char* chosen = nullptr;
    unsigned int chosenLength = 0;
    SSL_get0_alpn_selected(client, &chosen, &chosenLength);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(chosen), chosenLength), "http/1.1");
    EXPECT_EQ(X509_cmp(SSL_get0_peer_certificate(client), identity->certificate().native()), 0);

    SSL_free(client);
    SSL_CTX_free(clientContext);
    for (SSL* connection : {first, second, third}) SSL_free(connection);
}

// Each thread that makes server connections gets contexts of its own, and a
// session begun with one thread's connection resumes with another's, in both
// protocol versions: a client is not sent back to a full handshake because its
// next connection landed on another worker.
TEST_F(KeyPairFixture, ServerConnectionsOfOtherThreadsResumeEachOthersSessions) {
    platform::TLSServerOptions options("http/1.1");
    const auto identity = platform::TLSIdentity::fromPEMFiles(key(), certificate());
    ASSERT_TRUE(identity);
    const auto madeOnAThreadOfItsOwn = [&] {
        SSL* made = nullptr;
        std::thread([&] { made = platform::newTLSServerConnection(options.context(), *identity); }).join();
        return made;
    };
    for (const int version : {TLS1_2_VERSION, TLS1_3_VERSION}) {
        SCOPED_TRACE(version);
        SSL* first = madeOnAThreadOfItsOwn();
        SSL* second = madeOnAThreadOfItsOwn();
        ASSERT_TRUE(first && second);
        EXPECT_NE(SSL_get_SSL_CTX(first), SSL_get_SSL_CTX(second));

        SSL_CTX* clientContext = SSL_CTX_new(TLS_client_method());
        SSL_CTX_set_min_proto_version(clientContext, version);
        SSL_CTX_set_max_proto_version(clientContext, version);
        SSL* client = SSL_new(clientContext);
        ASSERT_TRUE(handshakeInMemory(client, first));
        EXPECT_EQ(SSL_version(client), version);
        // TLS 1.3 sends its tickets after the handshake: a read takes them in.
        char byte = 0;
        EXPECT_LE(SSL_read(client, &byte, 1), 0);
        SSL_SESSION* session = SSL_get1_session(client);
        ASSERT_TRUE(session != nullptr && SSL_SESSION_is_resumable(session) == 1);

        SSL* resuming = SSL_new(clientContext);
        SSL_set_session(resuming, session);
        ASSERT_TRUE(handshakeInMemory(resuming, second));
        EXPECT_EQ(SSL_session_reused(resuming), 1);

        SSL_SESSION_free(session);
        for (SSL* connection : {client, resuming, first, second}) SSL_free(connection);
        SSL_CTX_free(clientContext);
    }
}
