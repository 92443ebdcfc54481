// CBC decryption throughput of the AES engine, on its hardware and on its table-driven path,
// over 1 MB buffers, beside OpenSSL's EVP AES-CBC decryption in the same run (set
// OPENSSL_ia32cap to compare with OpenSSL's portable C path instead of AES-NI).
#include "decrypt/aes_decryptor.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include "platform/posix/openssl_ptr.h"
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

namespace {

using platform::EvpCipherCtxPtr;

// 1 MiB per iteration is a whole number of 16-byte AES blocks, so CBC needs no padding.
constexpr std::size_t kChunkSize = 1'048'576;

// Fixed seeds (1 for the key, 2 for the input) give all three benchmarks the same key and data;
// each byte keeps the low 8 bits of a 32-bit draw.
std::vector<std::uint8_t> RandomBytes(std::size_t n, std::uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<std::uint8_t> bytes(n);
    for (auto& b : bytes)
        b = static_cast<std::uint8_t>(rng());
    return bytes;
}

// state.range(0) is the key length in bytes, 16 or 32, as registered below.
void AesDecryptorCbc(benchmark::State& state, AesDecryptor::Engine engine) {
    const auto keyLength = static_cast<std::uint32_t>(state.range(0));
    const auto key = RandomBytes(keyLength, 1);
    const auto input = RandomBytes(kChunkSize, 2);
    std::vector<std::uint8_t> output(kChunkSize);
    // The 16-byte chaining value starts at zero, like the OpenSSL benchmark's IV.
    std::vector<std::uint8_t> chain(16, 0);
    AesDecryptor aes;
    if (!aes.UseEngine(engine)) {
        state.SkipWithError("no AES instructions on this processor");
        return;
    }
    if (aes.SetKey(key.data(), keyLength) != 0) {
        state.SkipWithError("SetKey refused");
        return;
    }
    // DoNotOptimize and ClobberMemory keep the compiler from discarding the output writes.
    for (auto _ : state) {
        if (aes.DecryptCbc(input.data(), output.data(), kChunkSize, chain.data()) != 0) {
            state.SkipWithError("DecryptCbc refused");
            break;
        }
        benchmark::DoNotOptimize(output.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(kChunkSize));
}

void BM_AesHardwareCbc(benchmark::State& state) {
    AesDecryptorCbc(state, AesDecryptor::Engine::Hardware);
}

void BM_AesTableCbc(benchmark::State& state) {
    AesDecryptorCbc(state, AesDecryptor::Engine::Table);
}

void BM_OpenSslEvpCbc(benchmark::State& state) {
    const auto keyLength = static_cast<std::uint32_t>(state.range(0));
    const auto key = RandomBytes(keyLength, 1);
    const auto input = RandomBytes(kChunkSize, 2);
    // The extra 16 bytes are the one block of room that EVP_DecryptUpdate's output may need beyond
    // its input.
    std::vector<std::uint8_t> output(kChunkSize + 16);
    const std::uint8_t iv[16] = {};
    // Any key length other than 16 selects AES-256.
    const EVP_CIPHER* type = keyLength == 16 ? EVP_aes_128_cbc() : EVP_aes_256_cbc();
    EvpCipherCtxPtr ctx(EVP_CIPHER_CTX_new());
    // With padding left on, OpenSSL would hold back the last block of each update and the bytes
    // produced would not match those counted.
    if (!ctx || EVP_DecryptInit_ex(ctx.get(), type, nullptr, key.data(), iv) != 1 ||
        EVP_CIPHER_CTX_set_padding(ctx.get(), 0) != 1) {
        state.SkipWithError("OpenSSL set-up failed");
        return;
    }
    for (auto _ : state) {
        int written = 0;
        // The context carries the chain on between updates, as our chaining value does.
        if (EVP_DecryptUpdate(ctx.get(), output.data(), &written, input.data(),
                              static_cast<int>(kChunkSize)) != 1) {
            state.SkipWithError("EVP_DecryptUpdate failed");
            break;
        }
        benchmark::DoNotOptimize(output.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(kChunkSize));
}

} // namespace

// Each benchmark runs once with a 16-byte key and once with a 32-byte key, reported under the
// argument name keyBytes.
BENCHMARK(BM_AesHardwareCbc)->Arg(16)->Arg(32)->ArgName("keyBytes");
BENCHMARK(BM_AesTableCbc)->Arg(16)->Arg(32)->ArgName("keyBytes");
BENCHMARK(BM_OpenSslEvpCbc)->Arg(16)->Arg(32)->ArgName("keyBytes");

BENCHMARK_MAIN();
