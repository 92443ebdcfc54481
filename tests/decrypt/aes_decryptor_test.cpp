// Tests of the AES engine: published known-answer vectors, the refusal cases, buffer sharing
// and alignment, and a randomized comparison with a reference AES-CBC decryption (OpenSSL, or
// CryptoAPI on Windows), each run on the table-driven and on the hardware path; and the two
// paths against each other.
#include "decrypt/aes_decryptor.h"

#include <gtest/gtest.h>

// Cross builds for other processors (tests/arm64) have no reference implementation for their
// target: there the engines are checked against the published vectors and each other only.
#ifndef DOCSALVE_AES_TEST_WITHOUT_REFERENCE
#include "tests/support/reference_aes.h"
#endif
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Turns hex text into bytes two digits at a time, high digit first, so "a5" gives 0xA5 and the
// 32-digit strings below give 16-byte blocks.
Bytes Hex(std::string_view text) {
    auto nibble = [](char c) -> std::uint8_t {
        if (c >= '0' && c <= '9')
            return static_cast<std::uint8_t>(c - '0');
        if (c >= 'a' && c <= 'f')
            return static_cast<std::uint8_t>(c - 'a' + 10);
        // Anything that is not a decimal digit or a lowercase letter is read as an uppercase
        // letter, so 'F' gives 15 just as 'f' does.
        return static_cast<std::uint8_t>(c - 'A' + 10);
    };
    Bytes out;
    // The loop needs a whole pair of digits, so an unpaired last digit is left out: "abc" yields
    // only 0xAB.
    for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
        out.push_back(static_cast<std::uint8_t>((nibble(text[i]) << 4) | nibble(text[i + 1])));
    }
    return out;
}

using Engine = AesDecryptor::Engine;

// Every case below runs once per engine; the hardware one is skipped on a processor without
// AES instructions.
class AesEngineTest : public testing::TestWithParam<Engine> {
protected:
    // Runs before every parameterized case, so a hardware case on a processor without AES
    // instructions is reported as skipped rather than failed.
    void SetUp() override {
        if (GetParam() == Engine::Hardware && !AesDecryptor::HardwareAvailable()) {
            GTEST_SKIP() << "no AES instructions on this processor";
        }
    }

    // Gives a context switched to the case's engine. A failed switch is recorded as a non-fatal
    // failure, and the context is still returned so the case can carry on.
    [[nodiscard]] AesDecryptor Fresh() const {
        AesDecryptor aes;
        EXPECT_TRUE(aes.UseEngine(GetParam()));
        return aes;
    }

    // SetKey returns 0 on success and 1 on refusal, as the refusal cases show. EXPECT rather than
    // ASSERT lets a helper that returns a value report the failure and still hand back the
    // context.
    [[nodiscard]] AesDecryptor Keyed(const Bytes& key) const {
        AesDecryptor aes = Fresh();
        EXPECT_EQ(aes.SetKey(key.data(), static_cast<std::uint32_t>(key.size())), 0);
        return aes;
    }
};

// Suffixes the generated test names with Table or Hardware, so a failure names the engine instead
// of an index.
std::string EngineName(const testing::TestParamInfo<Engine>& info) {
    return info.param == Engine::Table ? "Table" : "Hardware";
}

using AesDecryptorBlock = AesEngineTest;
using AesDecryptorCbc = AesEngineTest;
using AesDecryptorRefusal = AesEngineTest;

// ---- Single-block known answers (FIPS-197 Appendix C) --------------------------------------

struct BlockCase {
    const char* name;
    Bytes key;
    Bytes cipher;
    Bytes plain;
};

// All three single-block cases share one plain text; only the key and cipher text differ.
const Bytes kFipsPlain = Hex("00112233445566778899aabbccddeeff");

const BlockCase kBlockCases[] = {
    {"AES-128 (C.1)", Hex("000102030405060708090a0b0c0d0e0f"),
     Hex("69c4e0d86a7b0430d8cdb78070b4c55a"), kFipsPlain},
    {"AES-192 (C.2)", Hex("000102030405060708090a0b0c0d0e0f1011121314151617"),
     Hex("dda97ca4864cdfe06eaf70a0ec0d7191"), kFipsPlain},
    {"AES-256 (C.3)", Hex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f"),
     Hex("8ea2b7ca516745bfeafc49904b496089"), kFipsPlain},
};

TEST_P(AesDecryptorBlock, KnownAnswersWithLengthInBytesOrBits) {
    for (const auto& c : kBlockCases) {
        // SetKey takes the key length in bytes or in bits, so 16 or 128 both select AES-128, 24 or
        // 192 AES-192, and 32 or 256 AES-256. Each vector is therefore keyed with its size × 1 and
        // × 8.
        for (std::uint32_t unit : {1u, 8u}) {
            SCOPED_TRACE(c.name);
            SCOPED_TRACE(unit == 1 ? "length in bytes" : "length in bits");
            AesDecryptor aes = Fresh();
            ASSERT_EQ(aes.SetKey(c.key.data(), static_cast<std::uint32_t>(c.key.size()) * unit), 0);
            // Filled with 0xA5 so that a call which wrote nothing, or only part of the block,
            // cannot match the expected plain text.
            Bytes out(16, 0xA5);
            ASSERT_EQ(aes.DecryptBlock(c.cipher.data(), out.data()), 0);
            EXPECT_EQ(out, c.plain);

            // Input and output are the same buffer, so the block must decrypt correctly while it
            // overwrites its own cipher text.
            Bytes inPlace = c.cipher;
            ASSERT_EQ(aes.DecryptBlock(inPlace.data(), inPlace.data()), 0);
            EXPECT_EQ(inPlace, c.plain);
        }
    }
}

// ---- CBC known answers (SP 800-38A F.2.2, F.2.4, F.2.6) ------------------------------------

struct CbcCase {
    const char* name;
    Bytes key;
    Bytes cipher;
};

// One IV and one four-block plain text serve all three CBC vectors; the three keys give three
// different cipher texts.
const Bytes kCbcIv = Hex("000102030405060708090a0b0c0d0e0f");
const Bytes kCbcPlain = Hex("6bc1bee22e409f96e93d7e117393172a"
                            "ae2d8a571e03ac9c9eb76fac45af8e51"
                            "30c81c46a35ce411e5fbc1191a0a52ef"
                            "f69f2445df4f9b17ad2b417be66c3710");

const CbcCase kCbcCases[] = {
    {"CBC-AES128 (F.2.2)", Hex("2b7e151628aed2a6abf7158809cf4f3c"),
     Hex("7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"
         "73bed6b8e3c1743b7116e69e222295163ff1caa1681fac09120eca307586e1a7")},
    {"CBC-AES192 (F.2.4)", Hex("8e73b0f7da0e6452c810f32b809079e562f8ead2522c6b7b"),
     Hex("4f021db243bc633d7178183a9fa071e8b4d9ada9ad7dedf4e5e738763f69145a"
         "571b242012fb7ae07fa9baac3df102e008b0e27988598881d920a9e64f5615cd")},
    {"CBC-AES256 (F.2.6)", Hex("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4"),
     Hex("f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7d"
         "39f23369a9d9bacfa530e26304231461b2eb05e2c39be9fcda6c19078c6a9d1b")},
};

// Each way of feeding the same 64 bytes must give the same plain text and leave the chaining
// value at the last cipher block: one call, 16 + 48 bytes with the chaining value carried, and
// decryption in place.
enum class Feed { OneCall, Split16And48, InPlace };

TEST_P(AesDecryptorCbc, KnownAnswersAcrossFeeds) {
    for (const auto& c : kCbcCases) {
        for (Feed feed : {Feed::OneCall, Feed::Split16And48, Feed::InPlace}) {
            SCOPED_TRACE(c.name);
            SCOPED_TRACE(static_cast<int>(feed));
            // The context is const, so the chaining value between calls travels only in the
            // caller's chain buffer, never in the context.
            const AesDecryptor aes = Keyed(c.key);
            Bytes chain = kCbcIv;
            Bytes out(c.cipher.size(), 0xA5);
            switch (feed) {
            case Feed::OneCall:
                ASSERT_EQ(aes.DecryptCbc(c.cipher.data(), out.data(), out.size(), chain.data()), 0);
                break;
            case Feed::Split16And48:
                ASSERT_EQ(aes.DecryptCbc(c.cipher.data(), out.data(), 16, chain.data()), 0);
                // After the first block, chain must hold that first cipher block, which the second
                // call needs to undo the chaining of block two. This is why the split result
                // equals the one-call result.
                EXPECT_EQ(chain, Bytes(c.cipher.begin(), c.cipher.begin() + 16));
                ASSERT_EQ(aes.DecryptCbc(c.cipher.data() + 16, out.data() + 16, 48, chain.data()),
                          0);
                break;
            case Feed::InPlace:
                out = c.cipher;
                ASSERT_EQ(aes.DecryptCbc(out.data(), out.data(), out.size(), chain.data()), 0);
                break;
            }
            EXPECT_EQ(out, kCbcPlain);
            // Whichever feed is used, chain ends at the last 16 cipher bytes, ready for a
            // following call to continue the stream.
            EXPECT_EQ(chain, Bytes(c.cipher.end() - 16, c.cipher.end()));
        }
    }
}

// ---- Refusals ------------------------------------------------------------------------------

TEST_P(AesDecryptorRefusal, UnacceptedKeyLengthKeepsTheContext) {
    // There are 64 bytes of key material, so even length 512 read as bits (64 bytes) stays inside
    // the buffer.
    const Bytes key(64, 0x3C);
    const BlockCase& previous = kBlockCases[0];
    // None of these is 16, 24 or 32 read as bytes, or 128, 192 or 256 read as bits; 64 fails both
    // readings.
    for (std::uint32_t length : {0u, 1u, 15u, 17u, 20u, 33u, 64u, 127u, 129u, 160u, 512u}) {
        SCOPED_TRACE(length);
        // An unkeyed context stays unkeyed.
        AesDecryptor fresh = Fresh();
        EXPECT_EQ(fresh.SetKey(key.data(), length), 1);
        Bytes out(16, 0xA5);
        // After a refused key, an unkeyed context still refuses to decrypt and leaves out at its
        // 0xA5 fill.
        EXPECT_EQ(fresh.DecryptBlock(previous.cipher.data(), out.data()), 1);
        EXPECT_EQ(out, Bytes(16, 0xA5));

        // A keyed context keeps decrypting with the key it had.
        AesDecryptor keyed = Keyed(previous.key);
        // The refused call must leave the earlier AES-128 key in effect, so the next block still
        // decrypts to the known answer.
        EXPECT_EQ(keyed.SetKey(key.data(), length), 1);
        ASSERT_EQ(keyed.DecryptBlock(previous.cipher.data(), out.data()), 0);
        EXPECT_EQ(out, previous.plain);
    }
}

TEST_P(AesDecryptorRefusal, UnkeyedContextWritesNothing) {
    const AesDecryptor aes = Fresh();
    const Bytes in(32, 0x11);
    Bytes out(32, 0xA5);
    Bytes chain(16, 0x77);
    // Both calls return 1 without touching out or chain, so partial or garbage output cannot come
    // from an unkeyed context.
    EXPECT_EQ(aes.DecryptBlock(in.data(), out.data()), 1);
    EXPECT_EQ(aes.DecryptCbc(in.data(), out.data(), in.size(), chain.data()), 1);
    EXPECT_EQ(out, Bytes(32, 0xA5));
    EXPECT_EQ(chain, Bytes(16, 0x77));
}

TEST_P(AesDecryptorRefusal, CbcLengthNotWholeBlocksWritesNothing) {
    const AesDecryptor aes = Keyed(kCbcCases[0].key);
    // This is 65,536 whole blocks of 16 plus one byte, a large length that still is not whole
    // blocks; 1, 15 and 17 cover the small cases.
    const std::size_t kLargest = 1'048'577;
    const Bytes in(kLargest, 0x5A);
    for (std::size_t length : {std::size_t{1}, std::size_t{15}, std::size_t{17}, kLargest}) {
        SCOPED_TRACE(length);
        Bytes out(kLargest, 0xA5);
        Bytes chain = kCbcIv;
        EXPECT_EQ(aes.DecryptCbc(in.data(), out.data(), length, chain.data()), 1);
        // Nothing is written at all, not even the 65,536 whole blocks in front of the stray byte,
        // and chain stays at the IV.
        EXPECT_EQ(out, Bytes(kLargest, 0xA5));
        EXPECT_EQ(chain, kCbcIv);
    }
}

TEST_P(AesDecryptorCbc, ZeroLengthSucceedsAndChangesNothing) {
    const AesDecryptor aes = Keyed(kCbcCases[0].key);
    const Bytes in(16, 0x5A);
    Bytes out(16, 0xA5);
    Bytes chain = kCbcIv;
    // Zero is a whole number of blocks (0 × 16), so the call returns 0 rather than 1, yet it
    // writes nothing and leaves chain at the IV.
    EXPECT_EQ(aes.DecryptCbc(in.data(), out.data(), 0, chain.data()), 0);
    EXPECT_EQ(out, Bytes(16, 0xA5));
    EXPECT_EQ(chain, kCbcIv);
}

// ---- Alignment -----------------------------------------------------------------------------

TEST_P(AesDecryptorCbc, AnyAlignmentGivesTheSameResult) {
    // This is the AES-256 vector. Input and output offsets of 0 to 7 each give 64 alignment
    // combinations.
    const auto& c = kCbcCases[2];
    const AesDecryptor aes = Keyed(c.key);
    for (std::size_t inOffset = 0; inOffset < 8; ++inOffset) {
        for (std::size_t outOffset = 0; outOffset < 8; ++outOffset) {
            // Both offsets are packed into one traced number: input 3 and output 5 show as 305.
            SCOPED_TRACE(inOffset * 100 + outOffset);
            Bytes in(inOffset + c.cipher.size());
            std::memcpy(in.data() + inOffset, c.cipher.data(), c.cipher.size());
            Bytes out(outOffset + c.cipher.size());
            // The chaining value is misaligned too.
            Bytes chain(1 + 16);
            // chain.data() + 1 puts the chaining value on an odd address whatever the vector's own
            // alignment.
            std::memcpy(chain.data() + 1, kCbcIv.data(), 16);
            ASSERT_EQ(aes.DecryptCbc(in.data() + inOffset, out.data() + outOffset, c.cipher.size(),
                                     chain.data() + 1),
                      0);
            // The comparison skips the outOffset leading bytes, so only the decrypted region is
            // checked.
            EXPECT_EQ(Bytes(out.begin() + static_cast<std::ptrdiff_t>(outOffset), out.end()),
                      kCbcPlain);
        }
    }
}

// ---- Cross-check with a reference implementation -------------------------------------------

#ifndef DOCSALVE_AES_TEST_WITHOUT_REFERENCE

Bytes ReferenceCbcDecrypt(const Bytes& key, const Bytes& iv, const Bytes& cipher) {
    std::uint8_t chaining[16];
    // Only the first 16 bytes of iv become the chaining value given to the reference.
    std::copy(iv.begin(), iv.begin() + 16, chaining);
    return testsupport::ReferenceAesCbc(testsupport::AesDirection::Decrypt, key, chaining, cipher);
}

TEST_P(AesDecryptorCbc, MatchesTheReferenceOnRandomData) {
    // A fixed seed makes the keys, data and split sizes the same on every run, so a failure can be
    // reproduced.
    std::mt19937 rng(20240517);
    auto randomBytes = [&rng](std::size_t n) {
        Bytes b(n);
        for (auto& byte : b)
            byte = static_cast<std::uint8_t>(rng());
        return b;
    };
    for (std::size_t keyLength : {16u, 24u, 32u}) {
        // The sizes are one block, three blocks, 4096 bytes, one block past 65,536, and 1,048,576
        // bytes.
        for (std::size_t size : {16u, 48u, 4096u, 65'536u + 16u, 1'048'576u}) {
            // Key length and size are packed into one traced number: 32 and 4096 show as
            // 320004096.
            SCOPED_TRACE(keyLength * 10'000'000 + size);
            const Bytes key = randomBytes(keyLength);
            const Bytes iv = randomBytes(16);
            const Bytes cipher = randomBytes(size);
            const Bytes want = ReferenceCbcDecrypt(key, iv, cipher);
            const AesDecryptor aes = Keyed(key);

            Bytes out(size);
            Bytes chain = iv;
            ASSERT_EQ(aes.DecryptCbc(cipher.data(), out.data(), size, chain.data()), 0);
            EXPECT_EQ(out, want);

            // The same chain fed in uneven whole-block pieces, in place.
            Bytes pieces = cipher;
            chain = iv;
            std::size_t done = 0;
            while (done < size) {
                // Each piece is 1 to 97 blocks (16 to 1552 bytes), cut to what remains, and every
                // call continues from the chain the previous call left.
                const std::size_t piece = std::min<std::size_t>(size - done, 16 * (1 + rng() % 97));
                ASSERT_EQ(
                    aes.DecryptCbc(pieces.data() + done, pieces.data() + done, piece, chain.data()),
                    0);
                done += piece;
            }
            EXPECT_EQ(pieces, want);
            EXPECT_EQ(chain, Bytes(cipher.end() - 16, cipher.end()));
        }
    }
}

#endif // DOCSALVE_AES_TEST_WITHOUT_REFERENCE

// ---- The two engines against each other ----------------------------------------------------

TEST(AesEngines, HardwareAndTableAgreeOnRandomDataAndSplits) {
    if (!AesDecryptor::HardwareAvailable()) {
        GTEST_SKIP() << "no AES instructions on this processor";
    }
    std::mt19937 rng(777);
    auto randomBytes = [&rng](std::size_t n) {
        Bytes b(n);
        for (auto& byte : b)
            byte = static_cast<std::uint8_t>(rng());
        return b;
    };
    for (int trial = 0; trial < 60; ++trial) {
        // Cycles the key sizes: trial 0 uses 16 bytes, trial 1 uses 24, trial 2 uses 32, and then
        // the cycle repeats.
        const std::size_t keyLength = 16 + 8 * (trial % 3);
        // Sizes around the hardware path's group of eight blocks, and larger ones.
        const std::size_t blocks = trial < 30 ? 1 + rng() % 40 : 1 + rng() % 5000;
        SCOPED_TRACE(trial);
        const Bytes key = randomBytes(keyLength);
        const Bytes iv = randomBytes(16);
        const Bytes cipher = randomBytes(16 * blocks);

        AesDecryptor table;
        AesDecryptor hardware;
        ASSERT_TRUE(table.UseEngine(Engine::Table));
        ASSERT_TRUE(hardware.UseEngine(Engine::Hardware));
        ASSERT_EQ(table.SetKey(key.data(), static_cast<std::uint32_t>(keyLength)), 0);
        ASSERT_EQ(hardware.SetKey(key.data(), static_cast<std::uint32_t>(keyLength)), 0);

        Bytes want(cipher.size());
        Bytes tableChain = iv;
        // The table engine, in one call, supplies the expected plain text and final chaining value
        // for the hardware engine to match.
        ASSERT_EQ(table.DecryptCbc(cipher.data(), want.data(), cipher.size(), tableChain.data()),
                  0);

        // The hardware engine, fed at random split points, alternately in place and into a
        // separate buffer.
        Bytes got(cipher.size());
        Bytes inPlace = cipher;
        Bytes chain = iv;
        std::size_t done = 0;
        bool alternate = false;
        while (done < cipher.size()) {
            // Pieces are 0 to 19 blocks, cut to what remains. A zero piece must succeed and change
            // nothing, and the loop simply moves on.
            const std::size_t piece = std::min<std::size_t>(cipher.size() - done,
                                                            16 * (rng() % 20)); // 0 included
            if (alternate) {
                ASSERT_EQ(hardware.DecryptCbc(inPlace.data() + done, inPlace.data() + done, piece,
                                              chain.data()),
                          0);
                // Copying the in-place result into got means got holds the whole plain text,
                // whichever way each piece was decrypted.
                std::memcpy(got.data() + done, inPlace.data() + done, piece);
            } else {
                ASSERT_EQ(hardware.DecryptCbc(cipher.data() + done, got.data() + done, piece,
                                              chain.data()),
                          0);
            }
            // The flag flips after every piece, empty ones included, so both calling styles are
            // mixed through the stream.
            alternate = !alternate;
            done += piece;
        }
        EXPECT_EQ(got, want);
        EXPECT_EQ(chain, tableChain);

        Bytes blockTable(16);
        Bytes blockHardware(16);
        // The single-block path of both engines is compared on the first cipher block under the
        // same key.
        ASSERT_EQ(table.DecryptBlock(cipher.data(), blockTable.data()), 0);
        ASSERT_EQ(hardware.DecryptBlock(cipher.data(), blockHardware.data()), 0);
        EXPECT_EQ(blockHardware, blockTable);
    }
}

TEST(AesEngines, AskingForAnUnavailableEngineChangesNothing) {
    AesDecryptor aes;
    // Starting from the table engine makes the outcome of the hardware request visible through
    // ActiveEngine.
    ASSERT_TRUE(aes.UseEngine(Engine::Table));
    // UseEngine returns true exactly when hardware is available; when it refuses, the context
    // stays on Table.
    EXPECT_EQ(aes.UseEngine(Engine::Hardware), AesDecryptor::HardwareAvailable());
    EXPECT_EQ(aes.ActiveEngine(),
              AesDecryptor::HardwareAvailable() ? Engine::Hardware : Engine::Table);
}

// Run twice by CTest: as it is, and with DOCSALVE_AES=table, where a new context must take the
// table path even on a processor with AES instructions.
TEST(AesEngines, DefaultFollowsTheEnvironment) {
    const char* choice = std::getenv("DOCSALVE_AES");
    // Only the exact value "table" forces the table path; an unset variable or any other value
    // leaves the choice to hardware availability.
    const bool forced = choice != nullptr && std::string_view(choice) == "table";
    const Engine want =
        forced || !AesDecryptor::HardwareAvailable() ? Engine::Table : Engine::Hardware;
    EXPECT_EQ(AesDecryptor::DefaultEngine(), want);
    // A default-constructed context must start on the same engine that DefaultEngine reports.
    EXPECT_EQ(AesDecryptor().ActiveEngine(), want);
}

// Each of the three suites is instantiated with both engines, so every TEST_P above runs twice,
// once per engine.
INSTANTIATE_TEST_SUITE_P(Engines, AesDecryptorBlock,
                         testing::Values(Engine::Table, Engine::Hardware), EngineName);
INSTANTIATE_TEST_SUITE_P(Engines, AesDecryptorCbc, testing::Values(Engine::Table, Engine::Hardware),
                         EngineName);
INSTANTIATE_TEST_SUITE_P(Engines, AesDecryptorRefusal,
                         testing::Values(Engine::Table, Engine::Hardware), EngineName);

} // namespace
