// The reference AES of the Windows build: CryptoAPI's AES provider, the key imported as a
// PLAINTEXTKEYBLOB.
#include "tests/support/reference_aes.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/win32/windows_api.h"

#include <wincrypt.h>

namespace testsupport {

// Builds a PLAINTEXTKEYBLOB from the key, imports it into a verify-only AES provider, sets the IV,
// and encrypts or decrypts a copy of `data` in place in one call. Handles are released whatever
// the outcome.
std::vector<std::uint8_t> ReferenceAesCbc(AesDirection direction,
                                          const std::vector<std::uint8_t>& key,
                                          const std::uint8_t (&iv)[16],
                                          const std::vector<std::uint8_t>& data) {
    // Any key size other than 16 or 24 selects AES-256.
    const ALG_ID algorithm = key.size() == 16   ? CALG_AES_128
                             : key.size() == 24 ? CALG_AES_192
                                                : CALG_AES_256;
    // Laid out as CryptImportKey reads a PLAINTEXTKEYBLOB: header, key length, then the key bytes.
    // Only `key.size()` key bytes are counted in the import size, so a 16-byte key gives 8 + 4 +
    // 16 = 28 bytes.
    struct {
        BLOBHEADER header;
        DWORD keySize;
        BYTE key[32];
    } blob{};
    blob.header.bType = PLAINTEXTKEYBLOB;
    blob.header.bVersion = CUR_BLOB_VERSION;
    blob.header.aiKeyAlg = algorithm;
    blob.keySize = static_cast<DWORD>(key.size());
    std::memcpy(blob.key, key.data(), key.size());

    HCRYPTPROV provider = 0;
    HCRYPTKEY handle = 0;
    std::vector<std::uint8_t> out = data;
    DWORD length = static_cast<DWORD>(out.size());
    // A writable copy of the IV, since CryptSetKeyParam takes a non-const buffer.
    BYTE chaining[16];
    std::memcpy(chaining, iv, sizeof chaining);
    // Not the final block: CryptoAPI adds or strips no padding then.
    const bool done =
        ::CryptAcquireContextA(&provider, nullptr, nullptr, PROV_RSA_AES, CRYPT_VERIFYCONTEXT) &&
        ::CryptImportKey(provider, reinterpret_cast<const BYTE*>(&blob),
                         static_cast<DWORD>(sizeof blob.header + sizeof blob.keySize + key.size()),
                         0, 0, &handle) &&
        ::CryptSetKeyParam(handle, KP_IV, chaining, 0) &&
        (direction == AesDirection::Encrypt
             ? ::CryptEncrypt(handle, 0, FALSE, 0, out.data(), &length, length)
             : ::CryptDecrypt(handle, 0, FALSE, 0, out.data(), &length));
    if (handle != 0) {
        ::CryptDestroyKey(handle);
    }
    if (provider != 0) {
        ::CryptReleaseContext(provider, 0);
    }
    // A length other than the input's means output was added or dropped, so the call fails.
    if (!done || length != out.size()) {
        ADD_FAILURE() << "CryptoAPI AES-CBC failed";
        return {};
    }
    return out;
}

} // namespace testsupport
