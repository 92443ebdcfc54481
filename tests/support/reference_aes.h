// AES-CBC without padding by an implementation other than ours, to check our engine against:
// OpenSSL's libcrypto on Linux, CryptoAPI on Windows. Keys of 16, 24 or 32 bytes, whole blocks.
#pragma once

#include <cstdint>
#include <vector>

namespace testsupport {

enum class AesDirection { Encrypt, Decrypt };

// The result, or an empty vector (with a test failure added) when the reference fails.
std::vector<std::uint8_t> ReferenceAesCbc(AesDirection direction,
                                          const std::vector<std::uint8_t>& key,
                                          const std::uint8_t (&iv)[16],
                                          const std::vector<std::uint8_t>& data);

} // namespace testsupport
