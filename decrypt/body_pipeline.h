// The inner loop of container decryption: the body read from the container, decrypted with
// AES-CBC and written to the new document, with memory that does not grow with its size.
#pragma once

#include <atomic>
#include <cstdint>

#include "decrypt/decrypt_failure.h"

class AesDecryptor;
namespace platform {
class File;
}

// The outcome of streaming one body through the cipher.
struct BodyResult {
    std::uint64_t bytesWritten = 0; // plain text written to the output, never beyond the size
    DecryptFailure failure = DecryptFailure::None;
};

// Decrypts the body that follows the header in `source` into `output`, starting from a zero
// chaining value: exactly `originalSize` bytes when the body holds them (rounded up to whole
// blocks; filler after them is never read), the whole blocks it holds otherwise
// (BodyTruncated, also for a read that fails). A failed write ends it with the write's reason.
// Stops between pieces when `stop` is set (Stopped).
BodyResult DecryptBody(platform::File& source, const AesDecryptor& aes, std::uint64_t originalSize,
                       platform::File& output, const std::atomic<bool>* stop);
