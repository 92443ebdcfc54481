// The inner loop of container decryption: the body read from the container, decrypted with
// AES-CBC and written to the new document, with memory that does not grow with its size.
#pragma once

#include <cstdint>

class AesDecryptor;
namespace platform {
class File;
}

// Reads the body from `source`'s current position until `bodySize` bytes have been read or the
// file ends (or a read fails), decrypts it with `aes` starting from a zero chaining value, and
// writes each piece to `output` as it is read. A final piece that is not a whole block is
// written as zeros. False when a write fails; `output` then holds what was written before.
bool DecryptBody(platform::File& source, platform::File& output, const AesDecryptor& aes,
                 std::uint64_t bodySize);
