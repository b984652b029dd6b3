#include "Platform/SHA256.hpp"
#include "Platform/Unicode.hpp"
#include "Platform/UUID.hpp"
#include "Platform/WorkFolder.hpp"
#include "Platform/X509Certificate.hpp"
#include "Support/InMemoryTLS.hpp"
#include "Support/TestSupport.hpp"
#include "ZentoKit/Localization/ZentoLanguage.hpp"
#include "ZentoQuarnCore/Engine/QuarnTLSManager.hpp"

#include <algorithm>
#include <atomic>
#include <functional>
#include <fstream>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <iterator>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <set>
#include <sys/stat.h>
#include <thread>

using testing::HasSubstr;
using zentoquarn::QuarnTLSError;
using zentoquarn::QuarnTLSManager;
using zentotest::readFile;
using zentotest::runProgram;
using zentotest::TempDir;
namespace fs = std::filesystem;

namespace {

mode_t modeOf(const fs::path& path) {
    struct stat info {};
    ::stat(path.c_str(), &info);
    return info.st_mode & 07777;
}

std::string colonHex(const platform::Bytes& bytes) {
    auto digest = platform::SHA256::digest(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    std::string hex = platform::hexString(digest.data(), digest.size());
    std::string text;
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        // Appended, not ":" + a temporary: GCC 12 warns falsely of an overlapping copy there.
        text.append(i ? ":" : "").append(hex, i, 2);
    }
    for (char& c : text) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return text;
}

platform::Bytes readBytes(const fs::path& path) {
    std::ifstream input(path, std::ios::binary);
    return platform::Bytes((std::istreambuf_iterator<char>(input)), std::istreambuf_iterator<char>());
}

zentotest::ProgramResult openssl(const std::vector<std::string>& arguments) {
    return runProgram("openssl", arguments);
}

// A host name of exactly `length` characters, in labels of at most 63.
std::string hostNameOfLength(std::size_t length) {
    std::string name;
    while (name.size() < length) {
        if (!name.empty()) {
            name += '.';
        }
        name += std::string(std::min<std::size_t>(63, length - name.size()), 'a');
    }
    return name;
}

// A TLS handshake in memory between a client that trusts only `rootPEM` and
// checks `host`, and a server connection made by `makeServer`.
bool handshakeSucceeds(const std::function<SSL*()>& makeServer, const fs::path& rootPEM, const std::string& host) {
    SSL_CTX* clientContext = SSL_CTX_new(TLS_client_method());
    SSL_CTX_load_verify_locations(clientContext, rootPEM.c_str(), nullptr);
    SSL_CTX_set_verify(clientContext, SSL_VERIFY_PEER, nullptr);
    SSL* client = SSL_new(clientContext);
    SSL_set_tlsext_host_name(client, host.c_str());
    X509_VERIFY_PARAM_set1_host(SSL_get0_param(client), host.c_str(), 0);
    SSL* server = makeServer();
    const bool verified =
        zentotest::handshakeInMemory(client, server) && SSL_get_verify_result(client) == X509_V_OK;
    SSL_free(client);
    SSL_free(server);
    SSL_CTX_free(clientContext);
    return verified;
}

std::vector<std::string> filesIn(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(folder, ignored)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Runs openssl for real and remembers which sub-commands ran.
class CertificateAuthorityTest : public ::testing::Test {
protected:
    // Temporary files and the language setting stay inside the test's folder.
    CertificateAuthorityTest()
        : temporaries_({{"TMPDIR", (dir / "tmp").string()}, {"XDG_CONFIG_HOME", (dir / "config").string()}}) {
        fs::create_directories(dir / "tmp");
        zentokit::ZentoLanguage::setCurrent(zentokit::ZentoLanguage::en);
    }

    std::unique_ptr<QuarnTLSManager> makeManager(int capacity = QuarnTLSManager::defaultCacheCapacity) {
        return std::make_unique<QuarnTLSManager>(
            certs(), capacity,
            [this](const fs::path& executable, const std::vector<std::string>& arguments,
                   const std::map<std::string, std::string>& environment) {
                {
                    std::lock_guard guard(logLock_);
                    commands_.push_back(arguments.empty() ? "" : arguments[0]);
                }
                return QuarnTLSManager::processRunner()(executable, arguments, environment);
            });
    }

    std::vector<std::string> commands() {
        std::lock_guard guard(logLock_);
        return commands_;
    }
    std::size_t countOf(const std::string& command) {
        auto all = commands();
        return static_cast<std::size_t>(std::count(all.begin(), all.end(), command));
    }
    void forgetCommands() {
        std::lock_guard guard(logLock_);
        commands_.clear();
    }

    fs::path certs() const { return dir / "certs"; }
    fs::path sites() const { return certs() / "sites"; }

    std::string alternativeNames(const fs::path& certificate) {
        auto result = openssl({"x509", "-noout", "-ext", "subjectAltName", "-in", certificate.string()});
        EXPECT_EQ(result.exitCode, 0) << result.err;
        return result.out;
    }
    bool verifiesAgainstRoot(const fs::path& certificate) {
        return openssl({"verify", "-CAfile", (certs() / "zentoquarn-ca.pem").string(), certificate.string()})
                   .exitCode == 0;
    }
    // A leaf signed by the current root that expires in `days`.
    void storeLeafExpiringIn(const std::string& name, int days) {
        auto key = sites() / (name + ".key");
        auto request = dir / "tmp/request.csr";
        auto extensions = dir / "tmp/leaf.ext";
        zentotest::writeFile(extensions, "subjectAltName = DNS:" + name + "\n");
        ASSERT_EQ(openssl({"req", "-new", "-newkey", "rsa:2048", "-nodes", "-keyout", key.string(), "-out",
                           request.string(), "-subj", "/CN=" + name})
                      .exitCode,
                  0);
        ASSERT_EQ(openssl({"x509", "-req", "-in", request.string(), "-CA", (certs() / "zentoquarn-ca.pem").string(),
                           "-CAkey", (certs() / "zentoquarn-ca.key").string(), "-CAcreateserial", "-out",
                           (sites() / (name + ".crt")).string(), "-days", std::to_string(days), "-extfile",
                           extensions.string()})
                      .exitCode,
                  0);
        fs::remove(request);
        fs::remove(extensions);
    }

    TempDir dir;

private:
    zentotest::ScopedEnvironment temporaries_;
    std::mutex logLock_;
    std::vector<std::string> commands_;
};

} // namespace

// ---- construction -------------------------------------------------------------

TEST(QuarnTLSManagerConstruction, CapacityHasAFloorOfEight) {
    const std::pair<int, int> cases[] = {{-1, 8}, {0, 8}, {5, 8}, {8, 8}, {9, 9}, {128, 128}};
    for (auto [asked, kept] : cases) {
        EXPECT_EQ(QuarnTLSManager(fs::path("/nonexistent"), asked).maxCacheEntries(), kept) << asked;
    }
}

TEST(QuarnTLSManagerConstruction, FilesLiveInTheGivenFolderOrUnderTheProductFolder) {
    TempDir dir;
    QuarnTLSManager given(dir / "ca", 8);
    EXPECT_EQ(given.rootKeyURL(), dir / "ca/zentoquarn-ca.key");
    EXPECT_EQ(given.rootCertPEMURL(), dir / "ca/zentoquarn-ca.pem");
    EXPECT_EQ(given.rootCertDERURL(), dir / "ca/ZentoQuarn Local Root CA.cer");
    EXPECT_EQ(given.leavesDirectory(), dir / "ca/sites");

    zentotest::ScopedEnvironment environment({{"HOME", dir.path().string()}, {"XDG_DATA_HOME", std::nullopt}});
    QuarnTLSManager standard;
    EXPECT_EQ(standard.certsDirectory(), dir / ".local/share/Kelvane/ZentoQuarn/certs");
    EXPECT_EQ(standard.maxCacheEntries(), 128);
    EXPECT_FALSE(standard.currentStatus().isGenerated);
    EXPECT_FALSE(fs::exists(dir / ".local"));
}

TEST(QuarnTLSError, DescriptionsFollowTheInterfaceLanguage) {
    TempDir config;
    zentotest::ScopedEnvironment environment({{"XDG_CONFIG_HOME", config.path().string()}});
    using zentokit::ZentoLanguage;
    struct Case {
        std::function<QuarnTLSError()> make;
        std::string english;
        std::string turkish;
    };
    const Case cases[] = {
        {[] { return QuarnTLSError::invalidHostName("bad host"); }, "Invalid domain name for TLS certificate: bad host",
         "TLS sertifikası için geçersiz alan adı: bad host"},
        {[] { return QuarnTLSError::commandFailed("exit 3"); }, "Certificate generation failed: exit 3",
         "Sertifika oluşturma başarısız: exit 3"},
        {[] { return QuarnTLSError::identityImportFailed(-50); },
         "Failed to import generated PKCS#12 identity (OSStatus -50).",
         "Oluşturulan PKCS#12 kimliği yüklenemedi (OSStatus -50)."},
        {[] { return QuarnTLSError::openSSLNotFound(); },
         "OpenSSL binary was not found at /opt/homebrew/bin/openssl or /usr/bin/openssl.",
         "/opt/homebrew/bin/openssl veya /usr/bin/openssl konumunda OpenSSL bulunamadı."},
    };
    for (const auto& c : cases) {
        ZentoLanguage::setCurrent(ZentoLanguage::en);
        EXPECT_EQ(c.make().what(), c.english);
        ZentoLanguage::setCurrent(ZentoLanguage::tr);
        EXPECT_EQ(c.make().what(), c.turkish);
    }
}

// ---- root CA ----------------------------------------------------------------

TEST_F(CertificateAuthorityTest, CreatesTheRootOnceWithPrivateKeyAndDERCopy) {
    auto manager = makeManager();
    auto fresh = manager->currentStatus();
    EXPECT_FALSE(fresh.isGenerated);
    EXPECT_FALSE(fresh.fingerprintSHA256);
    EXPECT_FALSE(fs::exists(certs()));

    auto status = manager->ensureRootCA();
    EXPECT_TRUE(status.isGenerated);
    EXPECT_EQ(filesIn(certs()),
              (std::vector<std::string>{"ZentoQuarn Local Root CA.cer", "zentoquarn-ca.key", "zentoquarn-ca.pem"}));
    EXPECT_EQ(modeOf(manager->rootKeyURL()), 0600u);
    EXPECT_EQ(modeOf(certs()), 0700u);
    ASSERT_TRUE(status.fingerprintSHA256);
    EXPECT_EQ(status.fingerprintSHA256->size(), 95u);
    EXPECT_EQ(*status.fingerprintSHA256, colonHex(readBytes(manager->rootCertDERURL())));
    EXPECT_EQ(status.subjectSummary, "CN=ZentoQuarn Local Root CA, O=Kelvane");
    EXPECT_TRUE(status.openSSLPath);

    auto root = platform::X509Certificate::fromPEMFile(manager->rootCertPEMURL());
    ASSERT_TRUE(root);
    EXPECT_EQ(root->subject(), "OU=ZentoQuarn Local Development CA,O=Kelvane,CN=ZentoQuarn Local Root CA");
    auto constraints =
        openssl({"x509", "-noout", "-ext", "basicConstraints,keyUsage", "-in", manager->rootCertPEMURL().string()});
    EXPECT_THAT(constraints.out, HasSubstr("CA:TRUE, pathlen:0"));
    EXPECT_THAT(constraints.out, HasSubstr("Certificate Sign"));
    EXPECT_EQ(manager->rootSecCertificate(), root);

    forgetCommands();
    EXPECT_EQ(manager->ensureRootCA(), status);
    EXPECT_TRUE(commands().empty());
}

TEST_F(CertificateAuthorityTest, AMintRemovesExactlyWhatKilledRunsProvablyLeft) {
    const std::string uuid = platform::UUID().string();
    std::string lowercaseUUID = uuid;
    std::transform(lowercaseUUID.begin(), lowercaseUUID.end(), lowercaseUUID.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    fs::create_directories(sites());
    struct Leftover {
        fs::path path;
        bool removed;
    };
    const Leftover files[] = {
        // Staged root and leaf files of a run killed before its renames,
        // and the temporary file of an atomic write of one.
        {certs() / (".zentoquarn-ca.key." + uuid + ".new"), true},
        {certs() / (".zentoquarn-ca.pem." + uuid + ".new"), true},
        {certs() / (".ZentoQuarn Local Root CA.cer." + uuid + ".new"), true},
        {sites() / (".shop.test.key." + uuid + ".new"), true},
        {sites() / ("..shop.test.key." + uuid + ".new.zq-tmp-Ab12Cd"), true},
        // Near misses: files of the user's, whatever they hold.
        {certs() / ".zentoquarn-ca.key.backup.new", false},
        {certs() / (".zentoquarn-ca.key." + lowercaseUUID + ".new"), false},
        {certs() / ("zentoquarn-ca.key." + uuid + ".new"), false},
        {certs() / (".notes.txt." + uuid + ".new"), false},
        {certs() / (".zentoquarn-ca.key." + uuid + ".new.bak"), false},
        {sites() / (".notes." + uuid + ".new"), false},
    };
    for (const auto& file : files) {
        zentotest::writeFile(file.path, "-----BEGIN PRIVATE KEY-----\n");
    }
    // A leaf work folder whose run died, one whose run still works in it, and
    // names that merely look alike.
    const fs::path abandoned = dir / "tmp" / ("zentoquarn-leaf-" + platform::UUID().string());
    fs::create_directories(abandoned);
    zentotest::writeFile(abandoned / "leaf.key", "key");
    platform::WorkFolder busy(dir / "tmp" / ("zentoquarn-leaf-" + platform::UUID().string()));
    zentotest::writeFile(busy.path() / "leaf.key", "key");
    fs::create_directories(dir / "tmp/zentoquarn-leaf-notes");
    fs::create_directories(dir / "mine");
    zentotest::writeFile(dir / "mine/keep.txt", "mine");
    fs::create_directory_symlink(dir / "mine", dir / "tmp" / ("zentoquarn-leaf-" + platform::UUID().string()));

    auto manager = makeManager();
    manager->identity("shop.test");

    for (const auto& file : files) {
        EXPECT_EQ(fs::exists(file.path), !file.removed) << file.path;
    }
    EXPECT_FALSE(fs::exists(abandoned));
    EXPECT_TRUE(fs::exists(busy.path() / "leaf.key"));
    EXPECT_TRUE(fs::exists(dir / "tmp/zentoquarn-leaf-notes"));
    EXPECT_EQ(readFile(dir / "mine/keep.txt"), "mine");
    EXPECT_EQ(filesIn(dir / "tmp").size(), 3u);
}

// A run killed while it exports a bundle leaves it in the temporary folder,
// and a mint's work folder with its key beside it. The next identity
// obtained, minted or reused from the stored leaf, and a host's start remove
// what no living run holds; what a run still holds and names of other forms
// stay.
TEST_F(CertificateAuthorityTest, ObtainingAnIdentityRemovesTheBundlesAndKeysOfKilledRuns) {
    const fs::path tmp = dir / "tmp";
    const std::string uuid = platform::UUID().string();
    std::string lowercaseUUID = uuid;
    std::transform(lowercaseUUID.begin(), lowercaseUUID.end(), lowercaseUUID.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const auto& name : {"zentoquarn-p12-" + lowercaseUUID + ".p12", "zentoquarn-p12-" + uuid + ".p12.bak",
                             std::string("zentoquarn-p12-notes.p12")}) {
        zentotest::writeFile(tmp / name, "bundle");
    }
    zentotest::writeFile(dir / "mine/keep.p12", "mine");
    fs::create_symlink(dir / "mine/keep.p12", tmp / ("zentoquarn-p12-" + platform::UUID().string() + ".p12"));
    fs::create_directories(tmp / ("zentoquarn-p12-" + platform::UUID().string() + ".p12"));
    platform::WorkFile busyBundle(tmp / ("zentoquarn-p12-" + platform::UUID().string() + ".p12"));
    platform::WorkFolder busyFolder(tmp / ("zentoquarn-leaf-" + platform::UUID().string()));
    const std::vector<std::string> before = filesIn(tmp);

    const std::pair<std::string, std::function<void()>> ways[] = {
        {"mint", [&] { makeManager()->identity("shop.test"); }},
        {"reuse",
         [&] {
             auto manager = makeManager();
             forgetCommands();
             manager->identity("shop.test");
             EXPECT_EQ(countOf("req"), 0u);
         }},
        {"host start", [] { QuarnTLSManager::removeWhatKilledRunsLeft(); }},
    };
    for (const auto& [way, obtain] : ways) {
        // What a killed run left: its lock went with it.
        const fs::path bundle = tmp / ("zentoquarn-p12-" + platform::UUID().string() + ".p12");
        const fs::path work = tmp / ("zentoquarn-leaf-" + platform::UUID().string());
        zentotest::writeFile(bundle, "bundle");
        zentotest::writeFile(work / "leaf.key", "key");
        obtain();
        EXPECT_FALSE(fs::exists(bundle)) << way;
        EXPECT_FALSE(fs::exists(work)) << way;
        EXPECT_EQ(filesIn(tmp), before) << way;
    }
    EXPECT_EQ(readFile(dir / "mine/keep.p12"), "mine");
}

TEST_F(CertificateAuthorityTest, AMissingDERCopyIsRebuiltFromTheExistingRoot) {
    auto manager = makeManager();
    auto before = manager->ensureRootCA();
    auto key = readFile(manager->rootKeyURL());
    auto pem = readFile(manager->rootCertPEMURL());
    fs::remove(manager->rootCertDERURL());
    EXPECT_FALSE(manager->currentStatus().isGenerated);

    auto der = manager->rootCertificateDERData();
    ASSERT_TRUE(der);
    EXPECT_EQ(colonHex(*der), *before.fingerprintSHA256);
    EXPECT_EQ(readFile(manager->rootKeyURL()), key);
    EXPECT_EQ(readFile(manager->rootCertPEMURL()), pem);
    EXPECT_EQ(manager->currentStatus(), before);
}

TEST_F(CertificateAuthorityTest, AMissingOrUnreadableKeyOrCertificateMakesANewRoot) {
    const std::vector<std::pair<std::string, std::function<void(QuarnTLSManager&)>>> damages = {
        {"key removed", [](QuarnTLSManager& m) { fs::remove(m.rootKeyURL()); }},
        {"certificate removed", [](QuarnTLSManager& m) { fs::remove(m.rootCertPEMURL()); }},
        {"certificate garbled", [](QuarnTLSManager& m) { zentotest::writeFile(m.rootCertPEMURL(), "garbage\n"); }},
        {"key of another pair",
         [](QuarnTLSManager& m) {
             ASSERT_EQ(openssl({"genpkey", "-algorithm", "RSA", "-out", m.rootKeyURL().string()}).exitCode, 0);
         }},
    };
    for (const auto& [damage, apply] : damages) {
        auto manager = makeManager();
        auto before = manager->regenerateRootCA();
        apply(*manager);
        auto after = manager->generateRootCA();
        EXPECT_TRUE(after.isGenerated) << damage;
        EXPECT_NE(after.fingerprintSHA256, before.fingerprintSHA256) << damage;
        EXPECT_TRUE(platform::TLSIdentity::fromPEMFiles(manager->rootKeyURL(), manager->rootCertPEMURL())) << damage;
    }
}

TEST_F(CertificateAuthorityTest, OpenSSLFailuresCarryTheirMessageAndLeaveNoConfiguration) {
    const std::pair<std::string, std::string> cases[] = {{"", "exit 3"},
                                                         {"  unable to write key\n", "unable to write key"}};
    for (const auto& [standardError, message] : cases) {
        QuarnTLSManager manager(
            certs(), 8,
            [&](const fs::path&, const std::vector<std::string>&, const std::map<std::string, std::string>&) {
                return QuarnTLSManager::ToolOutput{3, "", standardError};
            });
        try {
            manager.ensureRootCA();
            FAIL() << "a failing openssl went unnoticed";
        } catch (const QuarnTLSError& error) {
            EXPECT_EQ(error.kind(), QuarnTLSError::Kind::commandFailed);
            EXPECT_EQ(error.payload(), message);
            EXPECT_EQ(std::string(error.what()), "Certificate generation failed: " + message);
        }
        EXPECT_FALSE(fs::exists(certs() / "ca-ext.cnf"));
        EXPECT_FALSE(manager.currentStatus().isGenerated);
    }
}

TEST_F(CertificateAuthorityTest, EmptyFilesFromASuccessfulRunAreReportedAndThePreviousFilesKept) {
    auto good = makeManager();
    good->identity("shop.test");
    const std::string rootKey = readFile(good->rootKeyURL());
    const std::string rootPEM = readFile(good->rootCertPEMURL());
    const std::string leafCertificate = readFile(sites() / "shop.test.crt");
    const std::string leafKey = readFile(sites() / "shop.test.key");

    // openssl that exits 0 but leaves its output files empty, as on a full disk.
    auto emptying = [](const fs::path& executable, const std::vector<std::string>& arguments,
                       const std::map<std::string, std::string>& environment) {
        auto output = QuarnTLSManager::processRunner()(executable, arguments, environment);
        for (std::size_t i = 0; i + 1 < arguments.size(); ++i) {
            std::error_code ignored;
            if (arguments[i] == "-out" || arguments[i] == "-keyout") {
                fs::resize_file(arguments[i + 1], 0, ignored);
            }
        }
        return output;
    };
    QuarnTLSManager broken(certs(), 8, emptying);
    // A host shows why a handshake ended: each failed request is told once.
    std::vector<std::pair<std::string, std::string>> told;
    broken.setFailureObserver([&](const std::string& name, const std::string& reason) { told.emplace_back(name, reason); });
    std::vector<std::pair<std::string, std::string>> thrown;
    for (const std::string host : {"blog.test", "SHOP.test"}) {
        try {
            broken.identity(host);
            ADD_FAILURE() << host << ": a stored leaf that cannot be exported is minted again, and fails";
        } catch (const QuarnTLSError& error) {
            thrown.emplace_back(platform::lowercased(host), error.what());
        }
    }
    EXPECT_EQ(told, thrown);
    EXPECT_EQ(readFile(sites() / "shop.test.crt"), leafCertificate);
    EXPECT_EQ(readFile(sites() / "shop.test.key"), leafKey);
    EXPECT_FALSE(fs::exists(sites() / "blog.test.crt"));

    fs::remove(broken.rootCertDERURL());
    EXPECT_FALSE(broken.rootCertificateDERData());
    EXPECT_EQ(readFile(broken.rootKeyURL()), rootKey);
    EXPECT_EQ(readFile(broken.rootCertPEMURL()), rootPEM);
    EXPECT_EQ(filesIn(certs()), (std::vector<std::string>{"sites", "zentoquarn-ca.key", "zentoquarn-ca.pem",
                                                          "zentoquarn-ca.srl"}))
        << "nothing half-written left behind";

    QuarnTLSManager fresh(dir / "fresh", 8, emptying);
    EXPECT_THROW(fresh.ensureRootCA(), QuarnTLSError);
    EXPECT_TRUE(filesIn(dir / "fresh").empty());

    // Empty root files found later count as no root.
    for (const auto& file : {good->rootKeyURL(), good->rootCertPEMURL(), good->rootCertDERURL()}) {
        zentotest::writeFile(file, "");
    }
    EXPECT_FALSE(good->currentStatus().isGenerated);
    good->clearCache();
    good->identity("shop.test");
    EXPECT_TRUE(platform::TLSIdentity::fromPEMFiles(good->rootKeyURL(), good->rootCertPEMURL()));
    EXPECT_TRUE(verifiesAgainstRoot(sites() / "shop.test.crt"));
}

TEST_F(CertificateAuthorityTest, RegeneratingTheRootDropsEveryLeafAndCachedIdentity) {
    auto manager = makeManager();
    auto first = manager->ensureRootCA();
    manager->identity("shop.test");
    ASSERT_TRUE(manager->isCached("shop.test"));

    auto second = manager->regenerateRootCA();
    EXPECT_NE(second.fingerprintSHA256, first.fingerprintSHA256);
    EXPECT_FALSE(fs::exists(sites()));
    EXPECT_FALSE(manager->isCached("shop.test"));

    manager->identity("shop.test");
    EXPECT_TRUE(verifiesAgainstRoot(sites() / "shop.test.crt"));
}

TEST_F(CertificateAuthorityTest, ARootReplacedByAnotherProcessRetiresTheCachedLeaves) {
    // The host has served shop.test; then the command line, a process of
    // its own on the same folder, makes a new root.
    auto host = makeManager();
    const auto old = host->identity("shop.test");
    auto commandLine = makeManager();
    commandLine->regenerateRootCA();
    const auto newRoot = *commandLine->rootSecCertificate();

    std::this_thread::sleep_for(QuarnTLSManager::rootCheckInterval + std::chrono::milliseconds(100));
    EXPECT_FALSE(host->cachedIdentity("shop.test", std::nullopt)) << "a leaf of the old root is still served";
    const auto fresh = host->identity("shop.test");
    EXPECT_NE(fresh.certificate(), old.certificate());
    ASSERT_EQ(fresh.chain().size(), 1u);
    EXPECT_EQ(fresh.chain()[0], newRoot);
    EXPECT_TRUE(verifiesAgainstRoot(sites() / "shop.test.crt"));

    // An unchanged root leaves the cache alone.
    std::this_thread::sleep_for(QuarnTLSManager::rootCheckInterval + std::chrono::milliseconds(100));
    forgetCommands();
    const auto again = host->cachedIdentity("shop.test", std::nullopt);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->serverContext(), fresh.serverContext());
    EXPECT_TRUE(commands().empty());
}

TEST_F(CertificateAuthorityTest, TrustFollowsTheSystemCertificateStore) {
    auto manager = makeManager();
    EXPECT_FALSE(manager->isRootCATrustedInKeychain());
    manager->ensureRootCA();
    auto empty = dir / "empty.pem";
    zentotest::writeFile(empty, "");
    {
        zentotest::ScopedEnvironment store(
            {{"SSL_CERT_FILE", empty.string()}, {"SSL_CERT_DIR", (dir / "tmp").string()}});
        EXPECT_FALSE(manager->isRootCATrustedInKeychain());
    }
    zentotest::ScopedEnvironment store(
        {{"SSL_CERT_FILE", manager->rootCertPEMURL().string()}, {"SSL_CERT_DIR", (dir / "tmp").string()}});
    EXPECT_TRUE(manager->isRootCATrustedInKeychain());
}

TEST_F(CertificateAuthorityTest, HostTextsQuoteTheRootPaths) {
    auto manager = makeManager();
    auto pem = manager->rootCertPEMURL().string();
    EXPECT_EQ(manager->nodeExtraCACertsCommand(), "export NODE_EXTRA_CA_CERTS=\"" + pem + "\"");
    EXPECT_EQ(manager->macOSTrustCommand(), "sudo cp \"" + pem + "\" " +
                                                std::string(QuarnTLSManager::systemTrustAnchorPath) +
                                                " && sudo update-ca-certificates");
    EXPECT_EQ(manager->macOSRemoveTrustCommand(), "sudo rm -f " + std::string(QuarnTLSManager::systemTrustAnchorPath) +
                                                      " && sudo update-ca-certificates --fresh");
}

// ---- host names -------------------------------------------------------------

TEST(QuarnTLSManagerHostNames, AcceptsLDHNamesAndIPAddresses) {
    const std::pair<std::string, std::string> cases[] = {
        {" Shop.Test ", "shop.test"},
        {"[::1]", "::1"},
        {"127.0.0.1", "127.0.0.1"},
        {"xn--bcher-kva.test", "xn--bcher-kva.test"},
        {std::string(63, 'a') + ".test", std::string(63, 'a') + ".test"},
        {hostNameOfLength(253), hostNameOfLength(253)},
    };
    for (const auto& [raw, name] : cases) {
        EXPECT_EQ(QuarnTLSManager::sanitizeHost(raw), name) << raw;
    }
}

TEST_F(CertificateAuthorityTest, RefusesNamesThatAreNotHostNamesBeforeTouchingAnything) {
    std::string longName = hostNameOfLength(254);
    const std::string refused[] = {
        "",
        " ",
        "a..b",
        "*.shop.test",
        "shop_test.test",
        longName,
        "-shop.test",
        "shop-.test",
        "shop.test.",
        ".shop.test",
        std::string(64, 'a') + ".test",
        "shop.test:8443",
        "../../etc/passwd",
        "shop test",
        "shop.test/x",
        "bücher.test",
        "-subj",
    };
    auto manager = makeManager();
    for (const auto& raw : refused) {
        try {
            manager->identity(raw);
            FAIL() << "accepted '" << raw << "'";
        } catch (const QuarnTLSError& error) {
            EXPECT_EQ(error.kind(), QuarnTLSError::Kind::invalidHostName) << raw;
            EXPECT_EQ(error.payload(), raw);
        }
        EXPECT_THROW(manager->regenerateLeafCertificate(raw), QuarnTLSError) << raw;
    }
    EXPECT_TRUE(commands().empty());
    EXPECT_FALSE(fs::exists(certs()));
}

TEST(QuarnTLSManagerHostNames, WildcardCoversExactlyOneLabel) {
    const std::tuple<std::string, std::string, bool> cases[] = {
        {"API.shop.test", "shop.test", true}, {"shop.test", "SHOP.TEST", true},   {"a.b.shop.test", "shop.test", false},
        {".shop.test", "shop.test", false},   {"shopx.test", "shop.test", false}, {"shop.test", "api.shop.test", false},
    };
    for (const auto& [host, domain, covered] : cases) {
        EXPECT_EQ(QuarnTLSManager::isCoveredByWildcardCertificate(host, domain), covered) << host << " " << domain;
    }
}

// ---- leaves -----------------------------------------------------------------

TEST_F(CertificateAuthorityTest, MintsALeafPerNameThatVerifiesAgainstTheRoot) {
    struct Case {
        std::string host;
        std::string file;
        std::string alternativeNames;
    };
    const Case cases[] = {
        {"Shop.Test", "shop.test", "DNS:shop.test, DNS:*.shop.test"},
        {"127.0.0.1", "127.0.0.1", "IP Address:127.0.0.1"},
        {"[::1]", "__1", "IP Address:0:0:0:0:0:0:0:1"},
        // Longer than a common name may be: the name is carried by the alternative names alone.
        {hostNameOfLength(100), hostNameOfLength(100), "DNS:" + hostNameOfLength(100)},
    };
    auto manager = makeManager();
    for (const auto& c : cases) {
        auto identity = manager->identity(c.host);
        auto certificate = sites() / (c.file + ".crt");
        auto key = sites() / (c.file + ".key");
        ASSERT_TRUE(fs::exists(certificate)) << c.host;
        EXPECT_EQ(modeOf(key), 0600u);
        EXPECT_THAT(alternativeNames(certificate), HasSubstr(c.alternativeNames));
        EXPECT_TRUE(verifiesAgainstRoot(certificate)) << c.host;
        EXPECT_EQ(identity.certificate(), *platform::X509Certificate::fromPEMFile(certificate));
        ASSERT_EQ(identity.chain().size(), 1u);
        EXPECT_EQ(identity.chain()[0], *manager->rootSecCertificate());
        EXPECT_TRUE(platform::TLSIdentity::fromPEMFiles(key, certificate)) << "stored key does not match";
    }
    EXPECT_EQ(modeOf(sites()), 0700u);
    EXPECT_TRUE(filesIn(dir / "tmp").empty()) << "temporary files left behind";
    EXPECT_EQ(manager->identity("shop.test").certificate().subject(), "O=ZentoQuarn Local Leaf,CN=shop.test");
}

TEST_F(CertificateAuthorityTest, TheIdentityCompletesAHandshakeThatTrustsOnlyTheRoot) {
    auto manager = makeManager();
    auto identity = manager->identity("api.shop.test", "shop.test");
    auto root = manager->rootCertPEMURL();
    auto fromContext = [&] { return SSL_new(identity.serverContext()); };
    EXPECT_TRUE(handshakeSucceeds(fromContext, root, "api.shop.test"));
    EXPECT_TRUE(handshakeSucceeds(fromContext, root, "shop.test"));
    EXPECT_FALSE(handshakeSucceeds(fromContext, root, "a.b.shop.test"));

    SSL_CTX* bare = SSL_CTX_new(TLS_server_method());
    auto applied = [&] {
        SSL* connection = SSL_new(bare);
        EXPECT_TRUE(identity.applyTo(connection));
        return connection;
    };
    EXPECT_TRUE(handshakeSucceeds(applied, root, "api.shop.test"));
    SSL_CTX_free(bare);
}

TEST_F(CertificateAuthorityTest, ACachedNameRunsNothingAndARestartReusesTheStoredLeaf) {
    auto manager = makeManager();
    auto first = manager->identity("shop.test");
    auto written = fs::last_write_time(sites() / "shop.test.crt");
    forgetCommands();

    auto again = manager->identity("SHOP.test");
    EXPECT_EQ(again.serverContext(), first.serverContext());
    EXPECT_TRUE(commands().empty());
    EXPECT_EQ(fs::last_write_time(sites() / "shop.test.crt"), written);

    // The cache alone, as a network thread asks it: the same identity for
    // the name and a name one label below its site, nothing for a name not
    // minted yet or no certificate can carry, and nothing is ever minted.
    const auto cached = manager->cachedIdentity("Shop.test", std::nullopt);
    ASSERT_TRUE(cached);
    EXPECT_EQ(cached->serverContext(), first.serverContext());
    const auto below = manager->cachedIdentity("api.shop.test", "shop.test");
    ASSERT_TRUE(below);
    EXPECT_EQ(below->serverContext(), first.serverContext());
    EXPECT_FALSE(manager->cachedIdentity("blog.test", std::nullopt));
    EXPECT_FALSE(manager->cachedIdentity("bad_name.test", std::nullopt));
    EXPECT_FALSE(manager->cachedIdentity("a.b.shop.test", "shop.test"));
    EXPECT_TRUE(commands().empty());

    auto restarted = makeManager();
    forgetCommands();
    auto reused = restarted->identity("shop.test");
    EXPECT_EQ(reused.certificate(), first.certificate());
    EXPECT_EQ(countOf("req"), 0u);
    EXPECT_EQ(countOf("pkcs12"), 1u) << "the legacy export should be read at the first attempt";
    EXPECT_EQ(fs::last_write_time(sites() / "shop.test.crt"), written);
}

TEST_F(CertificateAuthorityTest, ASubdomainUsesItsSiteCertificate) {
    auto manager = makeManager();
    auto viaAlias = manager->identity("api.shop.test", "shop.test");
    EXPECT_EQ(filesIn(sites()), (std::vector<std::string>{"shop.test.crt", "shop.test.key"}));
    EXPECT_TRUE(manager->isCached("shop.test"));
    forgetCommands();
    EXPECT_EQ(manager->identity("shop.test").serverContext(), viaAlias.serverContext());
    EXPECT_TRUE(commands().empty());

    manager->identity("a.b.shop.test", "shop.test");
    manager->identity("x.shop.test", "bad domain");
    EXPECT_TRUE(fs::exists(sites() / "a.b.shop.test.crt"));
    EXPECT_TRUE(fs::exists(sites() / "x.shop.test.crt"));
}

TEST_F(CertificateAuthorityTest, ALeafCloseToExpiryIsMintedAgain) {
    const std::pair<int, bool> cases[] = {{29, false}, {31, true}};
    for (auto [days, reused] : cases) {
        auto manager = makeManager();
        manager->ensureRootCA();
        fs::create_directories(sites());
        storeLeafExpiringIn("shop.test", days);
        auto stored = platform::X509Certificate::fromPEMFile(sites() / "shop.test.crt");
        forgetCommands();

        auto identity = manager->identity("shop.test");
        EXPECT_EQ(identity.certificate() == *stored, reused) << days;
        EXPECT_EQ(countOf("req"), reused ? 0u : 1u) << days;
    }
}

TEST_F(CertificateAuthorityTest, ConcurrentRequestsShareMintsAndNeverRepeatASerial) {
    auto manager = makeManager();
    const std::vector<std::string> names = {"a.test", "b.test", "c.test", "d.test"};
    constexpr int kRequestsPerName = 3;
    std::vector<std::optional<platform::TLSIdentity>> results(names.size() * kRequestsPerName);
    std::vector<std::thread> threads;
    std::atomic<bool> go{false};
    for (std::size_t i = 0; i < results.size(); ++i) {
        threads.emplace_back([&, i] {
            while (!go) {
                std::this_thread::yield();
            }
            results[i] = manager->identity(names[i % names.size()]);
        });
    }
    go = true;
    for (auto& thread : threads) {
        thread.join();
    }

    // One root and one leaf per name, however many asked at once.
    EXPECT_EQ(countOf("req"), 1 + names.size());
    std::set<std::string> serials;
    for (std::size_t n = 0; n < names.size(); ++n) {
        auto certificate = sites() / (names[n] + ".crt");
        EXPECT_TRUE(verifiesAgainstRoot(certificate)) << names[n];
        serials.insert(openssl({"x509", "-noout", "-serial", "-in", certificate.string()}).out);
        for (std::size_t i = n; i < results.size(); i += names.size()) {
            ASSERT_TRUE(results[i]);
            EXPECT_EQ(results[i]->serverContext(), results[n]->serverContext()) << names[n];
        }
    }
    EXPECT_EQ(serials.size(), names.size());
}

TEST_F(CertificateAuthorityTest, RegeneratingALeafReplacesItsFiles) {
    auto manager = makeManager();
    auto first = manager->identity("shop.test");
    auto regenerated = manager->regenerateLeafCertificate("Shop.Test");
    EXPECT_FALSE(regenerated.certificate() == first.certificate());
    EXPECT_EQ(*platform::X509Certificate::fromPEMFile(sites() / "shop.test.crt"), regenerated.certificate());
    forgetCommands();
    EXPECT_EQ(manager->identity("shop.test").serverContext(), regenerated.serverContext());
    EXPECT_TRUE(commands().empty());
}

TEST_F(CertificateAuthorityTest, InspectionReportsWhatIsOnDisk) {
    auto manager = makeManager();
    auto absent = manager->inspectLeafCertificate("shop.test");
    EXPECT_FALSE(absent.existsOnDisk);
    EXPECT_EQ(absent.sanEntries, (std::vector<std::string>{"shop.test", "*.shop.test"}));
    auto invalid = manager->inspectLeafCertificate("Bad Host");
    EXPECT_EQ(invalid.domain, "bad host");
    EXPECT_FALSE(invalid.existsOnDisk);

    manager->identity("shop.test");
    manager->identity("127.0.0.1");
    auto shop = manager->inspectLeafCertificate(" SHOP.test");
    EXPECT_EQ(shop.domain, "shop.test");
    EXPECT_TRUE(shop.existsOnDisk);
    EXPECT_TRUE(shop.isSignedByCurrentCA);
    EXPECT_EQ(shop.sanEntries, (std::vector<std::string>{"shop.test", "*.shop.test"}));
    EXPECT_TRUE(shop.notBefore && shop.notAfter);
    auto der = platform::X509Certificate::fromPEMFile(shop.certPEMPath)->derBytes();
    EXPECT_EQ(shop.fingerprintSHA256, colonHex(der));
    EXPECT_EQ(manager->inspectLeafCertificate("127.0.0.1").sanEntries, (std::vector<std::string>{"127.0.0.1"}));

    QuarnTLSManager otherAuthority(dir / "other", 8, QuarnTLSManager::processRunner());
    otherAuthority.identity("stale.test");
    fs::copy_file(dir / "other/sites/stale.test.crt", sites() / "stale.test.crt");
    fs::copy_file(dir / "other/sites/stale.test.key", sites() / "stale.test.key");
    auto stale = manager->inspectLeafCertificate("stale.test");
    EXPECT_TRUE(stale.existsOnDisk);
    EXPECT_FALSE(stale.isSignedByCurrentCA);
}

TEST_F(CertificateAuthorityTest, LeafPathsAndTheViteSnippet) {
    auto manager = makeManager();
    EXPECT_EQ(manager->leafKeyPEMPath("Shop.Test:8443"), sites() / "shop.test_8443.key");
    EXPECT_EQ(manager->leafCertificatePEMPath("a/../b"), sites() / "a_.._b.crt");
    EXPECT_EQ(manager->viteHTTPSConfigSnippet("Shop.test"),
              "import fs from 'node:fs'\n\n// vite.config.ts\nserver: {\n  host: 'Shop.test',\n  https: {\n"
              "    key: fs.readFileSync('" +
                  (sites() / "shop.test.key").string() + "'),\n    cert: fs.readFileSync('" +
                  (sites() / "shop.test.crt").string() + "'),\n  },\n}");
}
