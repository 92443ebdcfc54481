// Container decryption end to end: containers made by make-container, decrypted into a folder.
#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <random>
#ifndef _WIN32
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "decrypt/ransom_decryptor.h"
#include "platform/file.h"
#include "tests/support/containers.h"
#include "tests/support/temp_dir.h"

using namespace testsupport;

namespace {

// Each byte is the low eight bits of one draw from a generator seeded with `seed`, so the same
// seed always gives the same bytes and a failing case can be rerun as it was; a size of 0 gives an
// empty vector.
std::vector<std::uint8_t> RandomBytes(std::size_t size, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<std::uint8_t> bytes(size);
    for (auto& b : bytes) {
        b = static_cast<std::uint8_t>(rng());
    }
    return bytes;
}

// Names of the folder's direct entries, sorted so results can be compared; an empty result is how
// the tests show that a refused or stopped decryption left no file behind. The directory iterator
// throws if the folder does not exist.
std::vector<std::string> FolderEntries(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// One decryptor for the whole suite: importing the key checks it, which takes a while.
RansomDecryptor& Decryptor() {
    // A function-local static, built on the first call and kept until exit, so every test after
    // the first reuses the imported key; the fork test takes it before forking so the child gets
    // it already built.
    static RansomDecryptor decryptor;
    return decryptor;
}

// The last three fields go to MakeContainer in this order; a negative originalSize leaves the
// recorded size equal to the document's size, and fillerBytes are extra bytes after the encrypted
// body.
struct BodyCase {
    const char* label;
    std::size_t documentSize;
    int keyBytes;
    long long originalSize; // -1: the document's size
    int fillerBytes;
};

// The 3,000,000-byte document is more than two MiB but less than three; 1000 bytes is not a
// multiple of 16, so its body holds 1008 bytes and 8 must be cut; the last case records 1234 of
// 5000 bytes, so only the first 1234 may be written.
const BodyCase kBodyCases[] = {
    {"three chunks, one CBC chain", 3'000'000, 16, -1, 0},
    {"empty document", 0, 16, -1, 0},
    {"padding of the last block is cut", 1000, 16, -1, 0},
    {"whole blocks, no filler", 4096, 16, -1, 0},
    {"AES-192", 100'000, 24, -1, 0},
    {"AES-256 over 2 MB", 2 * 1024 * 1024 + 7, 32, -1, 0},
    {"filler blocks after the body are cut", 5000, 32, -1, 64},
    {"recorded size shorter than the body", 5000, 16, 1234, 0},
};

TEST(RansomDecryptor, DecryptsBodiesToTheirRecordedSize) {
    unsigned seed = 1;
    for (const auto& c : kBodyCases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        std::filesystem::create_directory(dir / "in");
        std::filesystem::create_directory(dir / "out");
        const auto document = RandomBytes(c.documentSize, seed++);
        WriteFile(dir / "in/report.docx", document);
        ASSERT_TRUE(MakeContainer(DemoPublicKey(), dir / "in/report.docx",
                                  dir / "in/report.docx.WNCRY",
                                  {c.keyBytes, c.originalSize, c.fillerBytes}));

        const std::string written =
            Decryptor().DecryptContainer(dir / "in/report.docx.WNCRY", dir / "out");
        // The document takes the container's name without its marker, in the given output folder.
        ASSERT_EQ(written, dir / "out/report.docx");
        auto want = document;
        // An explicit recorded size shortens the expected document: for the last case 5000 bytes
        // become the first 1234.
        if (c.originalSize >= 0) {
            want.resize(static_cast<std::size_t>(c.originalSize), 0);
        }
        EXPECT_EQ(ReadFile(written), want);
    }
}

// Rewrites bytes of a finished container.
void Patch(const std::string& path, std::size_t offset, const std::vector<std::uint8_t>& bytes) {
    // The whole file is read, the bytes are overwritten in place and the file is written back, so
    // its size never changes; offset plus the patch length must lie within the file.
    auto content = ReadFile(path);
    std::copy(bytes.begin(), bytes.end(), content.begin() + static_cast<long>(offset));
    WriteFile(path, content);
}

void Truncate(const std::string& path, std::size_t size) {
    // Cuts the file to `size` bytes, dropping everything after them.
    std::filesystem::resize_file(path, size);
}

// foreignKey picks the key pair the file key is wrapped for; a null damage leaves the container
// whole, so the refusal must come from its name or its key.
struct RefusalCase {
    const char* label;
    const char* containerName;
    bool foreignKey;
    std::function<void(const std::string&)> damage;
    DecryptFailure want;
};

TEST(RansomDecryptor, RefusesWithoutWritingAnything) {
    // The offsets follow the header that MakeContainerWithOpenssl also builds: an 8-byte marker at
    // 0, a 4-byte key length stored low byte first at 8 (so FF 00 00 00 is 255), a 256-byte
    // wrapped key from 12, the 8-byte size at 272 and the body from 280. Cutting to 200 ends
    // inside the wrapped key; cutting to 280 keeps the whole header with no body for the 777-byte
    // document.
    const RefusalCase cases[] = {
        {"wrong magic", "report.docx.WNCRY", false,
         [](const std::string& p) {
             Patch(p, 0, {'W', 'A', 'N', 'A', 'C', 'R', 'Y', '?'});
         },
         DecryptFailure::NotContainer},
        {"key length 255", "report.docx.WNCRY", false,
         [](const std::string& p) {
             Patch(p, 8, {0xFF, 0x00, 0x00, 0x00});
         },
         DecryptFailure::NotContainer},
        {"key wrapped for another key pair", "report.docx.WNCRY", true, nullptr,
         DecryptFailure::KeyNotOpened},
        {"wrapped key damaged", "report.docx.WNCRY", false,
         [](const std::string& p) { Patch(p, 12 + 100, {0x5A}); }, DecryptFailure::KeyNotOpened},
        {"header cut short", "report.docx.WNCRY", false,
         [](const std::string& p) { Truncate(p, 200); }, DecryptFailure::NotContainer},
        {"empty file", "report.docx.WNCRY", false, [](const std::string& p) { Truncate(p, 0); },
         DecryptFailure::NotContainer},
        {"extension in small letters", "report.docx.wncry", false, nullptr, DecryptFailure::NoName},
        {"no name before the extension", ".WNCRY", false, nullptr, DecryptFailure::NoName},
        {"body missing", "report.docx.WNCRY", false, [](const std::string& p) { Truncate(p, 280); },
         DecryptFailure::BodyTruncated},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        std::filesystem::create_directory(dir / "out");
        WriteFile(dir / "report.docx", RandomBytes(777, 3));
        const std::string container = dir / c.containerName;
        ASSERT_TRUE(MakeContainer(c.foreignKey ? ForeignPublicKey() : DemoPublicKey(),
                                  dir / "report.docx", container));
        if (c.damage) {
            c.damage(container);
        }
        // Decrypt returns the full outcome rather than only the path, so the reason and any
        // partial result can be checked.
        const DecryptOutcome outcome = Decryptor().Decrypt(container, dir / "out");
        EXPECT_EQ(outcome.path, "");
        EXPECT_EQ(outcome.failure, c.want);
        // Even the missing-body case, which reads the header, obtains no plain text, so nothing is
        // held back unnamed.
        EXPECT_FALSE(outcome.partial.Pending());
        EXPECT_TRUE(FolderEntries(dir / "out").empty());
    }
}

TEST(RansomDecryptor, MissingContainerOrOutputFolderYieldsNothing) {
    TempDir dir;
    WriteFile(dir / "report.docx", RandomBytes(64, 4));
    ASSERT_TRUE(MakeContainer(DemoPublicKey(), dir / "report.docx", dir / "report.docx.WNCRY"));
    // A missing container and a missing output folder both give an empty path.
    EXPECT_EQ(Decryptor().DecryptContainer(dir / "absent.docx.WNCRY", dir.Path()), "");
    EXPECT_EQ(Decryptor().DecryptContainer(dir / "report.docx.WNCRY", dir / "no/such/folder"), "");
}

TEST(RansomDecryptor, NamesTheDocumentWithoutOverwriting) {
    TempDir dir;
    // The container sits in a folder named after the marker, so the name must be taken after the
    // last separator.
    std::filesystem::create_directories(dir / "WNCRY");
    std::filesystem::create_directories(dir / "out");
    const auto document = RandomBytes(3000, 5);
    WriteFile(dir / "WNCRY/report.docx", document);
    ASSERT_TRUE(
        MakeContainer(DemoPublicKey(), dir / "WNCRY/report.docx", dir / "WNCRY/report.docx.WNCRY"));
    // The existing file takes the plain name and must survive unchanged.
    WriteFile(dir / "out/report.docx", "already here");

    // A folder named WNCRY does not confuse the naming; the taken name gets a number; a folder
    // given with its trailing separator gets no second one.
    const std::string first =
        Decryptor().DecryptContainer(dir / "WNCRY/report.docx.WNCRY", dir / "out/");
    // The taken name gets "(1)" before its extension; the trailing separator given with the folder
    // yields no doubled separator.
    EXPECT_EQ(first, dir / "out/report(1).docx");
    EXPECT_EQ(ReadFile(first), document);
    EXPECT_EQ(
        ReadFile(dir / "out/report.docx"),
        std::vector<std::uint8_t>({'a', 'l', 'r', 'e', 'a', 'd', 'y', ' ', 'h', 'e', 'r', 'e'}));
    // With report.docx and report(1).docx both taken, the third name is report(2).docx.
    EXPECT_EQ(Decryptor().DecryptContainer(dir / "WNCRY/report.docx.WNCRY", dir / "out"),
              dir / "out/report(2).docx");
}

struct TruncationCase {
    const char* label;
    std::size_t documentSize;
    long long originalSize;      // -1: the document's size
    // The body is cut to 280 header bytes plus cutBodyTo.
    std::size_t cutBodyTo;       // bytes of body left, or SIZE_MAX for the whole body
    std::uint64_t wantPlainText; // bytes of plain text obtained
};

// A body that holds less than its header's size is not a decryption: nothing bears the
// document's name, and the plain text that was obtained is handed back, unnamed.
TEST(RansomDecryptor, ShortBodyIsNotDecryptedAndKeepsItsPlainTextUnnamed) {
    // The body is cut to 4091 bytes, which keeps 255 whole blocks, or 4080 bytes. A 100-byte
    // document has a 112-byte body, all of it decrypted yet short of the 300 recorded bytes; 5000
    // bytes give 5008. The last case keeps exactly 2 MiB of the 3,000,000 bytes.
    const TruncationCase cases[] = {
        {"body cut mid-block", 4096, -1, 4096 - 5, 4080},
        {"recorded size beyond the body", 100, 300, SIZE_MAX, 112},
        {"header claims 1 TiB", 5000, 1LL << 40, SIZE_MAX, 5008},
        {"body cut after two chunks", 3'000'000, -1, 2u << 20, 2u << 20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        std::filesystem::create_directory(dir / "out");
        const auto document = RandomBytes(c.documentSize, 6);
        WriteFile(dir / "doc.bin", document);
        ASSERT_TRUE(MakeContainer(DemoPublicKey(), dir / "doc.bin", dir / "doc.bin.WNCRY",
                                  {16, c.originalSize, 0}));
        if (c.cutBodyTo != SIZE_MAX) {
            Truncate(dir / "doc.bin.WNCRY", 280 + c.cutBodyTo);
        }

        DecryptOutcome outcome = Decryptor().Decrypt(dir / "doc.bin.WNCRY", dir / "out");
        EXPECT_EQ(outcome.path, "");
        EXPECT_EQ(outcome.failure, DecryptFailure::BodyTruncated);
        EXPECT_TRUE(outcome.headerRead);
        // The outcome reports the size the header records, even when it is far beyond what the
        // body holds.
        EXPECT_EQ(outcome.originalSize,
                  c.originalSize < 0 ? c.documentSize : static_cast<std::uint64_t>(c.originalSize));
        EXPECT_EQ(outcome.bodyBytes, c.wantPlainText);
        ASSERT_TRUE(outcome.partial.Pending());
        EXPECT_FALSE(std::filesystem::exists(dir / "out/doc.bin"));
        // The plain text is the document's start (its zero padding beyond the document aside).
        const auto partial = ReadFile(outcome.partial.TemporaryPath());
        ASSERT_EQ(partial.size(), c.wantPlainText);
        // The 112-byte partial of the 100-byte document is compared only over its first 100 bytes.
        const std::size_t common = std::min(partial.size(), document.size());
        EXPECT_TRUE(std::equal(partial.begin(), partial.begin() + static_cast<long>(common),
                               document.begin()));
        // Let go, it leaves nothing behind.
        outcome = DecryptOutcome();
        EXPECT_TRUE(FolderEntries(dir / "out").empty());
    }
}

TEST(RansomDecryptor, StopRequestLeavesNothingInTheOutput) {
    TempDir dir;
    std::filesystem::create_directory(dir / "out");
    WriteFile(dir / "doc.bin", RandomBytes(3'000'000, 8));
    ASSERT_TRUE(MakeContainer(DemoPublicKey(), dir / "doc.bin", dir / "doc.bin.WNCRY"));
    // The stop is already set when Decrypt is called, so no body is decrypted and no partial is
    // kept.
    const std::atomic<bool> stop{true};
    const DecryptOutcome outcome = Decryptor().Decrypt(dir / "doc.bin.WNCRY", dir / "out", &stop);
    EXPECT_EQ(outcome.failure, DecryptFailure::Stopped);
    EXPECT_FALSE(outcome.partial.Pending());
    EXPECT_TRUE(FolderEntries(dir / "out").empty());
}

// Windows has no per-process file size limit to stand in for a full disk.
#ifndef _WIN32
// A file size limit (as `ulimit -f` sets) in a child process: the write fails as on a full disk,
// and nothing is left under the document's name nor under a temporary one.
TEST(RansomDecryptor, FileSizeLimitIsAFailedWriteThatLeavesNothing) {
    TempDir dir;
    std::filesystem::create_directory(dir / "out");
    WriteFile(dir / "doc.bin", RandomBytes(3'000'000, 9));
    ASSERT_TRUE(MakeContainer(DemoPublicKey(), dir / "doc.bin", dir / "doc.bin.WNCRY"));
    // Taken in the parent before fork, so the key is imported once and the child works on its
    // copy.
    RansomDecryptor& decryptor = Decryptor();
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // With SIGXFSZ ignored, a write past the limit fails with an error instead of ending the
        // process, which is what lets the decryptor report DiskFull.
        std::signal(SIGXFSZ, SIG_IGN);
        // Soft and hard limits of 1 MiB, well under the 3,000,000-byte document, so a write must
        // fail partway.
        const rlimit limit{1u << 20, 1u << 20};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        const DecryptOutcome outcome = decryptor.Decrypt(dir / "doc.bin.WNCRY", dir / "out");
        ::_exit(outcome.failure == DecryptFailure::DiskFull ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A child killed by a signal has no exit status; only a normal exit with 0 means DiskFull was
    // seen.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // Checked in the parent, since the child's files are on the same file system.
    EXPECT_TRUE(FolderEntries(dir / "out").empty());
}
#endif

// The openssl command line runs at test time, which a Windows program cannot do.
#ifndef _WIN32
// A container built with the openssl command line alone: the file key's length is what the
// RSA message says, so keys of every size can be wrapped, right or wrong.
bool MakeContainerWithOpenssl(const std::string& work, const std::vector<std::uint8_t>& document,
                              std::size_t keyBytes, const std::string& container) {
    const auto key = RandomBytes(keyBytes, 11);
    WriteFile(work + "/key.bin", key);
    // PKCS#1 v1.5 padding with DemoPublicKey's key file, wrapping the key bytes exactly as given,
    // whatever their length.
    if (RunProgram("/usr/bin/openssl", {"pkeyutl", "-encrypt", "-pubin", "-inkey", DemoPublicKey(),
                                        "-pkeyopt", "rsa_padding_mode:pkcs1", "-in",
                                        work + "/key.bin", "-out", work + "/wrapped.bin"}) != 0) {
        return false;
    }
    auto padded = document;
    // The body is encrypted without padding, so the document is zero-extended to whole blocks:
    // 5000 bytes become 5008.
    padded.resize((document.size() + 15) / 16 * 16, 0);
    WriteFile(work + "/padded.bin", padded);
    std::string hexKey;
    for (std::uint8_t b : key) {
        char two[3];
        std::snprintf(two, sizeof two, "%02x", b);
        hexKey += two;
    }
    // A wrong-sized key still needs a cipher to encrypt the body with: the first 16 bytes.
    const char* cipher = keyBytes == 24   ? "-aes-192-cbc"
                         : keyBytes == 32 ? "-aes-256-cbc"
                                          : "-aes-128-cbc";
    // Any other length is cut to 32 hex digits, the first 16 bytes, matching the AES-128 cipher
    // chosen above.
    if (keyBytes != 16 && keyBytes != 24 && keyBytes != 32) {
        hexKey.resize(32);
    }
    // The IV is 32 hex zeros, 16 zero bytes, as the decryptor expects.
    if (RunProgram("/usr/bin/openssl",
                   {"enc", cipher, "-nopad", "-K", hexKey, "-iv", std::string(32, '0'), "-in",
                    work + "/padded.bin", "-out", work + "/body.bin"}) != 0) {
        return false;
    }
    auto wrapped = ReadFile(work + "/wrapped.bin");
    // A 256-byte result means a 2048-bit key; any other size cannot fill the header's key field.
    if (wrapped.size() != 256) {
        return false;
    }
    std::reverse(wrapped.begin(), wrapped.end()); // stored least significant byte first
    std::vector<std::uint8_t> bytes(280, 0);
    std::memcpy(bytes.data(), "WANACRY!", 8);
    bytes[9] = 1; // key length 256
    std::copy(wrapped.begin(), wrapped.end(), bytes.begin() + 12);
    // The document size is stored low byte first at 272 to 279: 5000 is 0x1388, so byte 272 is
    // 0x88 and byte 273 is 0x13.
    for (int i = 0; i < 8; ++i) {
        bytes[272 + i] =
            static_cast<std::uint8_t>(static_cast<std::uint64_t>(document.size()) >> (8 * i));
    }
    const auto body = ReadFile(work + "/body.bin");
    bytes.insert(bytes.end(), body.begin(), body.end());
    WriteFile(container, bytes);
    return true;
}

TEST(RansomDecryptor, AcceptsFileKeysOfExactly16_24Or32Bytes) {
    // Skipped rather than failed when the command line cannot build the container.
    if (!std::filesystem::exists("/usr/bin/openssl")) {
        GTEST_SKIP() << "the openssl command line is not installed";
    }
    // A 2048-bit key with PKCS#1 v1.5 padding wraps up to 245 bytes, so even 192-byte keys reach
    // the decryptor and must be turned away by their length.
    const struct {
        std::size_t keyBytes;
        DecryptFailure want;
    } cases[] = {
        {16, DecryptFailure::None},          {24, DecryptFailure::None},
        {32, DecryptFailure::None},          {8, DecryptFailure::BadKeyLength},
        {128, DecryptFailure::BadKeyLength}, {192, DecryptFailure::BadKeyLength},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keyBytes);
        TempDir dir;
        std::filesystem::create_directory(dir / "out");
        const auto document = RandomBytes(5000, 12);
        ASSERT_TRUE(
            MakeContainerWithOpenssl(dir.Path(), document, c.keyBytes, dir / "a.txt.WNCRY"));
        const DecryptOutcome outcome = Decryptor().Decrypt(dir / "a.txt.WNCRY", dir / "out");
        EXPECT_EQ(outcome.failure, c.want);
        if (c.want == DecryptFailure::None) {
            ASSERT_EQ(outcome.path, dir / "out/a.txt");
            EXPECT_EQ(ReadFile(outcome.path), document);
        } else {
            EXPECT_TRUE(FolderEntries(dir / "out").empty());
        }
    }
}
#endif

TEST(RansomDecryptor, ExtraKeyIsTriedAfterTheBuiltInOne) {
    TempDir dir;
    std::filesystem::create_directory(dir / "out");
    const auto document = RandomBytes(1500, 7);
    WriteFile(dir / "a.txt", document);
    ASSERT_TRUE(MakeContainer(ForeignPublicKey(), dir / "a.txt", dir / "a.txt.WNCRY"));

    // A decryptor of its own, so the added key does not change what the shared one opens for later
    // tests.
    RansomDecryptor decryptor;
    // Only the built-in key is known yet, and it cannot open a key wrapped for the foreign pair.
    EXPECT_EQ(decryptor.DecryptContainer(dir / "a.txt.WNCRY", dir / "out"), "");
    const auto blob = ReadFile(ForeignPrivateKeyBlob());
    ASSERT_TRUE(decryptor.AddKey(blob));
    const std::string written = decryptor.DecryptContainer(dir / "a.txt.WNCRY", dir / "out");
    ASSERT_EQ(written, dir / "out/a.txt");
    EXPECT_EQ(ReadFile(written), document);
}

struct NameCase {
    const char* path;
    const char* want;
};

TEST(DocumentNameFromContainerPath, TakesTheNameBeforeTheLastMarker) {
    // A name needs a separator before it and the marker in capitals after it; the last marker
    // counts, so in "/a/b.WNCRY.txt" the name is "b".
    const NameCase cases[] = {
        {"/docs/report.docx.WNCRY", "report.docx"},
        {"/WNCRY/report.docx.WNCRY", "report.docx"},
        {"/x/WNCRY/sub/report.docx.wncry", ""}, // the marker in a folder name does not count
        {"/docs/report.docx.wncry", ""},
        {"/docs/.WNCRY", ""},
        {"report.docx.WNCRY", ""}, // no separator before the name
        {"WNCRY", ""},             // the marker at the first character
        {"/a/b.WNCRY.txt", "b"},   // the marker need not end the path
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // The cases are written with '/'; on Windows the separator is '\\'.
        std::string path = c.path;
        std::replace(path.begin(), path.end(), '/', platform::kPathSeparator);
        EXPECT_EQ(DocumentNameFromContainerPath(path), c.want);
    }
}

} // namespace
