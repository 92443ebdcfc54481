// Containers for the Windows suites, written by the test program itself: the file key wrapped
// by CryptoAPI's RSA with the public key, the body encrypted by CryptoAPI's AES. The layout is
// make-container's: "WANACRY!", the wrapped key's length (256), the key wrapped with RSA
// PKCS #1 v1.5 least significant byte first, 4 zero bytes, the recorded size, then the
// document zero-padded to whole blocks (and any filler blocks) in AES-CBC under a zero IV.
#include "tests/support/containers.h"

#include <cstdint>
#include <cstring>
#include <random>

#include "tests/support/reference_aes.h"
#include "tests/support/temp_dir.h"

// Last: <windows.h> defines macros that would rewrite other declarations.
#include "platform/win32/windows_api.h"

#include <wincrypt.h>

namespace testsupport {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t kWrappedKeySize = 256;
constexpr std::size_t kHeaderSize = 280;
constexpr std::size_t kWrappedKeyOffset = 12;
constexpr std::size_t kOriginalSizeOffset = 272;

void PutLe(Bytes& out, std::size_t offset, std::uint64_t value, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) {
        out[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

Bytes RandomBytes(std::size_t size) {
    std::random_device random;
    Bytes bytes(size);
    for (auto& b : bytes) {
        b = static_cast<std::uint8_t>(random());
    }
    return bytes;
}

// RSA PKCS #1 v1.5 encryption of `key` with the PUBLICKEYBLOB `publicBlob`; CryptoAPI hands
// the cipher text over least significant byte first, as the container stores it.
Bytes WrapKey(const Bytes& publicBlob, const Bytes& key) {
    HCRYPTPROV provider = 0;
    HCRYPTKEY rsa = 0;
    Bytes wrapped(kWrappedKeySize);
    std::memcpy(wrapped.data(), key.data(), key.size());
    DWORD length = static_cast<DWORD>(key.size());
    const bool done =
        ::CryptAcquireContextA(&provider, nullptr, nullptr, PROV_RSA_AES, CRYPT_VERIFYCONTEXT) &&
        ::CryptImportKey(provider, publicBlob.data(), static_cast<DWORD>(publicBlob.size()), 0, 0,
                         &rsa) &&
        ::CryptEncrypt(rsa, 0, TRUE, 0, wrapped.data(), &length,
                       static_cast<DWORD>(wrapped.size()));
    if (rsa != 0) {
        ::CryptDestroyKey(rsa);
    }
    if (provider != 0) {
        ::CryptReleaseContext(provider, 0);
    }
    return done && length == kWrappedKeySize ? wrapped : Bytes{};
}

} // namespace

bool MakeContainer(const std::string& publicKey, const std::string& document,
                   const std::string& output, const ContainerOptions& options) {
    // The ANSI functions, not std::filesystem: MinGW's reads narrow names as UTF-8, and the
    // suites name files in the system's code page.
    const DWORD documentAttributes = ::GetFileAttributesA(document.c_str());
    if (documentAttributes == INVALID_FILE_ATTRIBUTES ||
        (documentAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 || options.fillerBytes % 16 != 0) {
        return false;
    }
    const Bytes fileKey = RandomBytes(static_cast<std::size_t>(options.keyBytes));
    const Bytes wrapped = WrapKey(ReadFile(publicKey), fileKey);
    if (wrapped.empty()) {
        return false;
    }
    Bytes body = ReadFile(document);
    const std::uint64_t documentSize = body.size();
    body.resize((body.size() + 15) / 16 * 16, 0);
    const Bytes filler = RandomBytes(static_cast<std::size_t>(options.fillerBytes));
    body.insert(body.end(), filler.begin(), filler.end());

    Bytes container(kHeaderSize, 0);
    std::memcpy(container.data(), "WANACRY!", 8);
    PutLe(container, 8, kWrappedKeySize, 4);
    std::memcpy(container.data() + kWrappedKeyOffset, wrapped.data(), wrapped.size());
    PutLe(container, kOriginalSizeOffset,
          options.originalSize >= 0 ? static_cast<std::uint64_t>(options.originalSize)
                                    : documentSize,
          8);
    if (!body.empty()) {
        const std::uint8_t zeroIv[16] = {};
        const Bytes encrypted = ReferenceAesCbc(AesDirection::Encrypt, fileKey, zeroIv, body);
        if (encrypted.size() != body.size()) {
            return false;
        }
        container.insert(container.end(), encrypted.begin(), encrypted.end());
    }
    // CREATE_NEW: an existing file, whatever it is, stays untouched.
    HANDLE out = ::CreateFileA(output.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
    if (out == INVALID_HANDLE_VALUE) {
        return false;
    }
    DWORD written = 0;
    const bool done = ::WriteFile(out, container.data(), static_cast<DWORD>(container.size()),
                                  &written, nullptr) &&
                      written == container.size();
    ::CloseHandle(out);
    if (!done) {
        ::DeleteFileA(output.c_str());
    }
    return done;
}

} // namespace testsupport
