// The processor's own AES instructions, behind the same key schedule as the table-driven
// engine: AesDecryptor chooses between the two at run time.
#pragma once

#include <cstddef>
#include <cstdint>

namespace aes_hardware {

// True when this build carries a hardware path and the processor running it has the
// instructions it needs.
bool Available();

// The same operations as the table-driven engine, over the schedule AesDecryptor::SetKey made
// (equivalent-inverse-cipher round keys as big-endian words) for `rounds` rounds (10, 12 or
// 14). Only to be called when Available() is true.
void DecryptBlock(const std::uint32_t* roundKeys, int rounds, const std::uint8_t* in16,
                  std::uint8_t* out16);
void DecryptCbc(const std::uint32_t* roundKeys, int rounds, const std::uint8_t* input,
                std::uint8_t* output, std::size_t blocks, std::uint8_t* chainingValue16);

} // namespace aes_hardware
