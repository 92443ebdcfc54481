// AES-NI decryption for x86 processors. This file alone is compiled with the AES and SSE4.1
// instruction sets enabled; nothing in it runs unless aes_hardware::Available() said so.
#include "decrypt/aes_hardware.h"

#include <cpuid.h>
#include <immintrin.h>

namespace {

// The loops over blocks and rounds are unrolled by pragma so that the states stay in registers.
// A CBC chain decrypts independently block by block, so this many blocks go through the rounds
// side by side: AESDEC has a latency of several cycles but starts a new block every cycle or
// two, and eight keep the unit busy without spilling the state registers.
constexpr std::size_t kBlocksInFlight = 8;

// The schedule holds big-endian words; AESDEC wants each round key as the 16 bytes in order.
struct RoundKeys {
    __m128i key[15];
};

[[gnu::always_inline]] inline RoundKeys LoadRoundKeys(const std::uint32_t* words, int rounds) {
    const __m128i swapWordBytes =
        _mm_set_epi8(12, 13, 14, 15, 8, 9, 10, 11, 4, 5, 6, 7, 0, 1, 2, 3);
    RoundKeys keys;
#pragma GCC unroll 15
    for (int round = 0; round <= rounds; ++round) {
        const __m128i raw = _mm_loadu_si128(reinterpret_cast<const __m128i*>(words + 4 * round));
        keys.key[round] = _mm_shuffle_epi8(raw, swapWordBytes);
    }
    return keys;
}

[[gnu::always_inline]] inline __m128i Load(const std::uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

[[gnu::always_inline]] inline void Store(std::uint8_t* p, __m128i value) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), value);
}

template <int Rounds>
[[gnu::always_inline]] inline __m128i DecryptOne(__m128i block, const RoundKeys& keys) {
    block = _mm_xor_si128(block, keys.key[0]);
#pragma GCC unroll 14
    for (int round = 1; round < Rounds; ++round) {
        block = _mm_aesdec_si128(block, keys.key[round]);
    }
    return _mm_aesdeclast_si128(block, keys.key[Rounds]);
}

template <int Rounds>
void DecryptCbcRounds(const RoundKeys& keys, const std::uint8_t* input, std::uint8_t* output,
                      std::size_t blocks, std::uint8_t* chainingValue16) {
    constexpr std::size_t kBlock = 16;
    __m128i chain = Load(chainingValue16);
    std::size_t i = 0;
    for (; blocks - i >= kBlocksInFlight; i += kBlocksInFlight) {
        const std::uint8_t* in = input + i * kBlock;
        __m128i state[kBlocksInFlight];
#pragma GCC unroll 8
        for (std::size_t j = 0; j < kBlocksInFlight; ++j) {
            state[j] = _mm_xor_si128(Load(in + j * kBlock), keys.key[0]);
        }
        for (int round = 1; round < Rounds; ++round) {
#pragma GCC unroll 8
            for (std::size_t j = 0; j < kBlocksInFlight; ++j) {
                state[j] = _mm_aesdec_si128(state[j], keys.key[round]);
            }
        }
#pragma GCC unroll 8
        for (std::size_t j = 0; j < kBlocksInFlight; ++j) {
            state[j] = _mm_aesdeclast_si128(state[j], keys.key[Rounds]);
        }
        // Every cipher block this group chains on is read before the first store, so that
        // decryption in place still finds them.
        state[0] = _mm_xor_si128(state[0], chain);
#pragma GCC unroll 8
        for (std::size_t j = 1; j < kBlocksInFlight; ++j) {
            state[j] = _mm_xor_si128(state[j], Load(in + (j - 1) * kBlock));
        }
        chain = Load(in + (kBlocksInFlight - 1) * kBlock);
        std::uint8_t* out = output + i * kBlock;
#pragma GCC unroll 8
        for (std::size_t j = 0; j < kBlocksInFlight; ++j) {
            Store(out + j * kBlock, state[j]);
        }
    }
    for (; i < blocks; ++i) {
        const __m128i cipher = Load(input + i * kBlock);
        Store(output + i * kBlock, _mm_xor_si128(DecryptOne<Rounds>(cipher, keys), chain));
        chain = cipher;
    }
    Store(chainingValue16, chain);
}

} // namespace

namespace aes_hardware {

bool Available() {
    unsigned eax = 0;
    unsigned ebx = 0;
    unsigned ecx = 0;
    unsigned edx = 0;
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) {
        return false;
    }
    // AES-NI is bit 25 of ECX, SSSE3 (for the byte shuffle) bit 9 and SSE4.1 bit 19.
    return (ecx & bit_AES) != 0 && (ecx & bit_SSSE3) != 0 && (ecx & bit_SSE4_1) != 0;
}

void DecryptBlock(const std::uint32_t* roundKeys, int rounds, const std::uint8_t* in16,
                  std::uint8_t* out16) {
    const RoundKeys keys = LoadRoundKeys(roundKeys, rounds);
    const __m128i cipher = Load(in16);
    switch (rounds) {
    case 10:
        Store(out16, DecryptOne<10>(cipher, keys));
        break;
    case 12:
        Store(out16, DecryptOne<12>(cipher, keys));
        break;
    default:
        Store(out16, DecryptOne<14>(cipher, keys));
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
