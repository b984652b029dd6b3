/*
 * Checks the full SHA-256 of a file and the cheaper partial fingerprint against real files in a
 * temporary folder. Full digests are compared with known vectors. Fingerprints are compared with
 * each other and with a digest built in memory from the same bytes: the file size, then the head,
 * then the tail.
 */
#include "ZentoKit/Utilities/ZentoChecksum.hpp"

#include "Platform/SHA256.hpp"
#include "Platform/Bytes.hpp"
#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

using zentokit::ZentoChecksum;
using zentotest::TempDir;
using zentotest::writeFile;

namespace {

std::string sha256Hex(const std::string& data) {
    auto digest = platform::SHA256::digest(data);
    return platform::hexString(digest.data(), digest.size());
}

} // namespace

TEST(ZentoChecksum, KnownVectorsWhateverTheChunkSize) {
    TempDir dir;
    // The third text is 56 bytes long, so SHA-256 padding no longer fits its 64-byte block and
    // spills into a second one.
    const std::pair<std::string, const char*> vectors[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const auto& [content, expected] : vectors) {
        writeFile(dir / "file", content);
        // A chunk size of 0 must still give the full digest.
        for (std::int64_t chunk : std::initializer_list<std::int64_t>{1, 7, 64, 4096, ZentoChecksum::defaultChunkSize, 0}) {
            if (chunk == 1 && content.size() > 1000) {
                continue; // one byte at a time over a megabyte only slows the test
            }
            EXPECT_EQ(ZentoChecksum::sha256(dir / "file", chunk), expected) << content.size() << " / " << chunk;
        }
    }
}

TEST(ZentoChecksum, MissingFileIsTheFileSystemsError) {
    TempDir dir;
    // Caught by hand because the error code is checked as well as the type.
    try {
        ZentoChecksum::sha256(dir / "missing");
        FAIL() << "expected an error";
    } catch (const std::filesystem::filesystem_error& error) {
        EXPECT_EQ(error.code(), std::errc::no_such_file_or_directory);
    }
    EXPECT_THROW(ZentoChecksum::partialFingerprint(dir / "missing", 4), std::filesystem::filesystem_error);
}

TEST(ZentoChecksum, PartialFingerprintCoversSizeHeadAndTail) {
    TempDir dir;
    writeFile(dir / "a", "HEAD-middle-one-TAIL");
    writeFile(dir / "b", "HEAD-middle-two-TAIL");
    writeFile(dir / "c", "HEAD-middle-one-TAIX");
    // The 5-byte samples are "HEAD-" and "-TAIL", so a difference in the middle goes unseen. With
    // 8 bytes the tails become "one-TAIL" and "two-TAIL", which tells the files apart.
    EXPECT_EQ(ZentoChecksum::partialFingerprint(dir / "a", 5), ZentoChecksum::partialFingerprint(dir / "b", 5));
    EXPECT_NE(ZentoChecksum::partialFingerprint(dir / "a", 5), ZentoChecksum::partialFingerprint(dir / "c", 5));
    EXPECT_NE(ZentoChecksum::partialFingerprint(dir / "a", 8), ZentoChecksum::partialFingerprint(dir / "b", 8));

    // The size 20 as eight little-endian bytes. The explicit length is needed because a plain C
    // string would end at the first zero byte.
    const std::string sizeOf20("\x14\0\0\0\0\0\0\0", 8);
    EXPECT_EQ(ZentoChecksum::partialFingerprint(dir / "a", 5), sha256Hex(sizeOf20 + "HEAD-" + "-TAIL"));
    // A file no longer than the sample is hashed once, whole.
    EXPECT_EQ(ZentoChecksum::partialFingerprint(dir / "a", 20), sha256Hex(sizeOf20 + "HEAD-middle-one-TAIL"));
    EXPECT_EQ(ZentoChecksum::partialFingerprint(dir / "a", 100), sha256Hex(sizeOf20 + "HEAD-middle-one-TAIL"));
}
