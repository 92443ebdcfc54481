// AES decryption with the ARMv8 cryptography extension. This file alone is compiled with the
// extension enabled; nothing in it runs unless aes_hardware::Available() said so.
#include "decrypt/aes_hardware.h"

#include <arm_neon.h>

#if defined(__linux__)
#include <asm/hwcap.h>
#include <sys/auxv.h>
#endif

namespace {

// AESD starts a new block every cycle or so but takes several to finish one; a CBC chain
// decrypts block by block independently, so this many go through the rounds side by side.
constexpr std::size_t kBlocksInFlight = 8;

// The schedule holds big-endian words of the equivalent inverse cipher; the instructions want
// each round key as its 16 bytes in order.
struct RoundKeys {
    uint8x16_t key[15];
};

[[gnu::always_inline]] inline RoundKeys LoadRoundKeys(const std::uint32_t* words, int rounds) {
    RoundKeys keys;
#pragma GCC unroll 15
    for (int round = 0; round <= rounds; ++round) {
        keys.key[round] = vrev32q_u8(vreinterpretq_u8_u32(vld1q_u32(words + 4 * round)));
    }
    return keys;
}

// AESD adds the round key before the inverse substitution and shift, where x86's AESDEC adds
// it after the inverse mix: with the same equivalent-inverse-cipher keys, round key r goes into
// the AESD that begins round r + 1, and the last key is added on its own.
template <int Rounds>
[[gnu::always_inline]] inline uint8x16_t DecryptOne(uint8x16_t block, const RoundKeys& keys) {
#pragma GCC unroll 14
    for (int round = 0; round < Rounds - 1; ++round) {
        block = vaesimcq_u8(vaesdq_u8(block, keys.key[round]));
    }
    block = vaesdq_u8(block, keys.key[Rounds - 1]);
    return veorq_u8(block, keys.key[Rounds]);
}

template <int Rounds>
void DecryptCbcRounds(const RoundKeys& keys, const std::uint8_t* input, std::uint8_t* output,
                      std::size_t blocks, std::uint8_t* chainingValue16) {
    constexpr std::size_t kBlock = 16;
    uint8x16_t chain = vld1q_u8(chainingValue16);
    std::size_t i = 0;
    for (; blocks - i >= kBlocksInFlight; i += kBlocksInFlight) {
        const std::uint8_t* in = input + i * kBlock;
        uint8x16_t state[kBlocksInFlight];
#pragma GCC unroll 8
        for (std::size_t j = 0; j < kBlocksInFlight; ++j) {
            state[j] = vld1q_u8(in + j * kBlock);
        }
        for (int round = 0; round < Rounds - 1; ++round) {
#pragma GCC unroll 8
            for (std::size_t j = 0; j < kBlocksInFlight; ++j) {
                state[j] = vaesimcq_u8(vaesdq_u8(state[j], keys.key[round]));
            }
        }
#pragma GCC unroll 8
        for (std::size_t j = 0; j < kBlocksInFlight; ++j) {
            state[j] = veorq_u8(vaesdq_u8(state[j], keys.key[Rounds - 1]), keys.key[Rounds]);
        }
        // Every cipher block this group chains on is read before the first store, so that
        // decryption in place still finds them.
        state[0] = veorq_u8(state[0], chain);
#pragma GCC unroll 8
        for (std::size_t j = 1; j < kBlocksInFlight; ++j) {
            state[j] = veorq_u8(state[j], vld1q_u8(in + (j - 1) * kBlock));
        }
        chain = vld1q_u8(in + (kBlocksInFlight - 1) * kBlock);
        std::uint8_t* out = output + i * kBlock;
#pragma GCC unroll 8
        for (std::size_t j = 0; j < kBlocksInFlight; ++j) {
            vst1q_u8(out + j * kBlock, state[j]);
        }
    }
    for (; i < blocks; ++i) {
        const uint8x16_t cipher = vld1q_u8(input + i * kBlock);
        vst1q_u8(output + i * kBlock, veorq_u8(DecryptOne<Rounds>(cipher, keys), chain));
        chain = cipher;
    }
    vst1q_u8(chainingValue16, chain);
}

} // namespace

namespace aes_hardware {

bool Available() {
#if defined(__linux__) && defined(HWCAP_AES)
    return (getauxval(AT_HWCAP) & HWCAP_AES) != 0;
#else
    return false; // no way to ask this system: the table path is always right
#endif
}

void DecryptBlock(const std::uint32_t* roundKeys, int rounds, const std::uint8_t* in16,
                  std::uint8_t* out16) {
    const RoundKeys keys = LoadRoundKeys(roundKeys, rounds);
    const uint8x16_t cipher = vld1q_u8(in16);
    switch (rounds) {
    case 10:
        vst1q_u8(out16, DecryptOne<10>(cipher, keys));
        break;
    case 12:
        vst1q_u8(out16, DecryptOne<12>(cipher, keys));
        break;
    default:
        vst1q_u8(out16, DecryptOne<14>(cipher, keys));
        break;
    }
}

void DecryptCbc(const std::uint32_t* roundKeys, int rounds, const std::uint8_t* input,
                std::uint8_t* output, std::size_t blocks, std::uint8_t* chainingValue16) {
    const RoundKeys keys = LoadRoundKeys(roundKeys, rounds);
    switch (rounds) {
    case 10:
        DecryptCbcRounds<10>(keys, input, output, blocks, chainingValue16);
        break;
    case 12:
        DecryptCbcRounds<12>(keys, input, output, blocks, chainingValue16);
        break;
    default:
        DecryptCbcRounds<14>(keys, input, output, blocks, chainingValue16);
        break;
    }
}

} // namespace aes_hardware
