// The body loop of container decryption on its own: bodies of one piece and of many (the
// threaded path, with its buffers used over and over), a trailing part block, a file shorter
// than the recorded size, and a write that fails.
#include "decrypt/body_pipeline.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "decrypt/aes_decryptor.h"
#include "platform/file.h"
#include "platform/openssl_ptr.h"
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
    platform::EvpCipherCtxPtr ctx(EVP_CIPHER_CTX_new());
    Bytes cipher(plain.size() + 16);
    int written = 0;
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_128_cbc(), nullptr, key.data(), iv) != 1 ||
        EVP_CIPHER_CTX_set_padding(ctx.get(), 0) != 1 ||
        EVP_EncryptUpdate(ctx.get(), cipher.data(), &written, plain.data(),
                          static_cast<int>(plain.size())) != 1) {
        ADD_FAILURE() << "OpenSSL encryption failed";
        return {};
    }
    cipher.resize(static_cast<std::size_t>(written));
    return cipher;
}

struct BodyCase {
    const char* label;
    std::size_t wholeBytes;    // whole blocks of cipher text in the file
    std::size_t trailingBytes; // a part block after them
    std::uint64_t bodySize;    // what the header records
};

const BodyCase kCases[] = {
    {"one piece, read and written in turn", 992, 8, 1000},
    {"exactly one piece", kMiB, 0, kMiB},
    {"one piece and a part block", kMiB, 3, kMiB + 3},
    {"nine pieces: each buffer is used more than once", 9 * kMiB, 5, 9 * kMiB + 5},
    {"the file ends before the recorded size", 3 * kMiB + 16, 0, 5 * kMiB},
};

TEST(DecryptBody, WritesEveryPieceInOrder) {
    const Bytes key = RandomBytes(16, 99);
    AesDecryptor aes;
    ASSERT_EQ(aes.SetKey(key.data(), 16), 0);
    unsigned seed = 1;
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        const Bytes plain = RandomBytes(c.wholeBytes, seed++);
        Bytes body = Encrypt(key, plain);
        const Bytes trailing = RandomBytes(c.trailingBytes, seed++);
        body.insert(body.end(), trailing.begin(), trailing.end());
        WriteFile(dir / "body", body);

        platform::File source = platform::File::OpenForReading(dir / "body");
        platform::File output = platform::File::CreateNew(dir / "out");
        ASSERT_TRUE(source.IsOpen() && output.IsOpen());
        ASSERT_TRUE(DecryptBody(source, output, aes, c.bodySize));
        ASSERT_TRUE(output.Close());

        // The part block has no cipher text to decrypt: it stands as zeros.
        Bytes want = plain;
        want.resize(plain.size() + c.trailingBytes, 0);
        EXPECT_EQ(ReadFile(dir / "out"), want);
    }
}

TEST(DecryptBody, AFailedWriteEndsTheBodyWithFalse) {
    const Bytes key = RandomBytes(16, 7);
    AesDecryptor aes;
    ASSERT_EQ(aes.SetKey(key.data(), 16), 0);
    for (std::size_t size : {std::size_t{4096}, 6 * kMiB}) {
        SCOPED_TRACE(size);
        TempDir dir;
        WriteFile(dir / "body", RandomBytes(size, 3));
        platform::File source = platform::File::OpenForReading(dir / "body");
        platform::File closed; // every write to it fails
        ASSERT_TRUE(source.IsOpen());
        EXPECT_FALSE(DecryptBody(source, closed, aes, size));
    }
}

} // namespace
