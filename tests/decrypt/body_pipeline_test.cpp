// The body loop of container decryption on its own: bodies of one piece and of many (the
// threaded path, with its buffers used over and over), sizes that are not whole blocks, bodies
// shorter than the recorded size, a write that fails and a stop.
#include "decrypt/body_pipeline.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "decrypt/aes_decryptor.h"
#include "platform/file.h"
#include "tests/support/reference_aes.h"
#include "tests/support/temp_dir.h"

using namespace testsupport;

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t kMiB = 1u << 20;

Bytes RandomBytes(std::size_t size, unsigned seed) {
    std::mt19937 rng(seed);
    Bytes bytes(size);
    for (auto& b : bytes) {
        b = static_cast<std::uint8_t>(rng());
    }
    return bytes;
}

// AES-128-CBC with a zero IV over the whole blocks of `plain`, as the container body holds it.
Bytes Encrypt(const Bytes& key, const Bytes& plain) {
    const std::uint8_t iv[16] = {};
    return ReferenceAesCbc(AesDirection::Encrypt, key, iv, plain);
}

struct BodyCase {
    const char* label;
    std::size_t plainBytes;     // whole blocks of plain text, encrypted into the file
    std::size_t trailingBytes;  // bytes after them that are not a whole block
    std::uint64_t originalSize; // what the header records
    DecryptFailure failure;
    std::uint64_t written; // plain text written
};

const BodyCase kCases[] = {
    {"one piece, the size not a multiple of 16", 1008, 0, 1000, DecryptFailure::None, 1000},
    {"exactly one piece", kMiB, 0, kMiB, DecryptFailure::None, kMiB},
    {"nine pieces: each buffer is used more than once", 9 * kMiB + 16, 0, 9 * kMiB + 5,
     DecryptFailure::None, 9 * kMiB + 5},
    {"filler after the body is never part of the document", 2 * kMiB + 64, 0, 2 * kMiB,
     DecryptFailure::None, 2 * kMiB},
    {"the file ends before the recorded size", 3 * kMiB + 16, 0, 5 * kMiB,
     DecryptFailure::BodyTruncated, 3 * kMiB + 16},
    {"a part block is not the block the size needs", kMiB, 3, kMiB + 3,
     DecryptFailure::BodyTruncated, kMiB},
    {"an empty body of a non-empty document", 0, 0, 100, DecryptFailure::BodyTruncated, 0},
};

TEST(DecryptBody, WritesTheDocumentOrSaysWhyNot) {
    const Bytes key = RandomBytes(16, 99);
    AesDecryptor aes;
    ASSERT_EQ(aes.SetKey(key.data(), 16), 0);
    unsigned seed = 1;
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        const Bytes plain = RandomBytes(c.plainBytes, seed++);
        Bytes body = Encrypt(key, plain);
        const Bytes trailing = RandomBytes(c.trailingBytes, seed++);
        body.insert(body.end(), trailing.begin(), trailing.end());
        WriteFile(dir / "body", body);

        platform::File source = platform::File::OpenForReading(dir / "body");
        platform::File output = platform::File::CreateNew(dir / "out");
        ASSERT_TRUE(source.IsOpen() && output.IsOpen());
        const BodyResult result = DecryptBody(source, aes, c.originalSize, output, nullptr);
        ASSERT_TRUE(output.Close());

        EXPECT_EQ(result.failure, c.failure);
        EXPECT_EQ(result.bytesWritten, c.written);
        const Bytes want(plain.begin(), plain.begin() + static_cast<std::ptrdiff_t>(c.written));
        EXPECT_EQ(ReadFile(dir / "out"), want);
    }
}

TEST(DecryptBody, AFailedWriteOrAStopEndsTheBodyWithItsReason) {
    const Bytes key = RandomBytes(16, 7);
    AesDecryptor aes;
    ASSERT_EQ(aes.SetKey(key.data(), 16), 0);
    for (std::size_t size : {std::size_t{4096}, 6 * kMiB}) {
        SCOPED_TRACE(size);
        TempDir dir;
        WriteFile(dir / "body", RandomBytes(size, 3));
        {
            platform::File source = platform::File::OpenForReading(dir / "body");
            platform::File closed; // every write to it fails
            ASSERT_TRUE(source.IsOpen());
            const BodyResult result = DecryptBody(source, aes, size, closed, nullptr);
            EXPECT_EQ(result.failure, DecryptFailure::OutputNotWritable);
            EXPECT_EQ(result.bytesWritten, 0u);
        }
        {
            platform::File source = platform::File::OpenForReading(dir / "body");
            platform::File output = platform::File::CreateNew(dir / "out");
            const std::atomic<bool> stop{true};
            const BodyResult result = DecryptBody(source, aes, size, output, &stop);
            EXPECT_EQ(result.failure, DecryptFailure::Stopped);
            EXPECT_EQ(result.bytesWritten, 0u);
        }
    }
}

} // namespace
