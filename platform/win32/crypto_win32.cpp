// Win32 implementation of platform/crypto.h: CryptoAPI itself, through the provider the
// program names ("Microsoft Enhanced RSA and AES Cryptographic Provider").
#include "platform/crypto.h"

#include "platform/le_reader.h"

#include "platform/win32/windows_api.h"

#include <wincrypt.h>

namespace platform {
namespace {

// BLOBHEADER followed by RSAPUBKEY.
constexpr std::size_t kBlobTypeOffset = 0;       // u8 bType
constexpr std::size_t kBlobVersionOffset = 1;    // u8 bVersion
constexpr std::size_t kAlgIdOffset = 4;          // u32 aiKeyAlg
constexpr std::size_t kRsaMagicOffset = 8;       // u32 magic
constexpr std::size_t kBitLengthOffset = 12;     // u32 bitlen
constexpr std::uint32_t kRsa2Magic = 0x32415352; // "RSA2" read little-endian
constexpr std::uint32_t kExpectedBits = 2048;
constexpr std::uint32_t kRsaCipherBytes = kExpectedBits / 8;

class CapiKey final : public CryptKey {
public:
    explicit CapiKey(HCRYPTKEY key) : m_key(key) {}
    ~CapiKey() override { ::CryptDestroyKey(m_key); }
    CapiKey(const CapiKey&) = delete;
    CapiKey& operator=(const CapiKey&) = delete;

    bool Decrypt(std::span<std::uint8_t> buffer, std::uint32_t& messageLength) const override {
        messageLength = 0;
        if (buffer.size() < kRsaCipherBytes) {
            return false;
        }
        // CryptDecrypt takes the cipher text least significant byte first and checks the
        // PKCS #1 v1.5 type 2 padding itself (a wrong key fails with NTE_BAD_DATA).
        DWORD length = kRsaCipherBytes;
        if (!::CryptDecrypt(m_key, 0, TRUE, 0, buffer.data(), &length)) {
            return false;
        }
        messageLength = length;
        return true;
    }

private:
    HCRYPTKEY m_key;
};

class CapiProvider final : public CryptProvider {
public:
    explicit CapiProvider(HCRYPTPROV provider) : m_provider(provider) {}
    ~CapiProvider() override { ::CryptReleaseContext(m_provider, 0); }
    CapiProvider(const CapiProvider&) = delete;
    CapiProvider& operator=(const CapiProvider&) = delete;

    std::unique_ptr<CryptKey> ImportKey(std::span<const std::uint8_t> blob) const override {
        if (blob.empty() || blob.size() > 0xFFFFFFFFu) {
            return nullptr;
        }
        HCRYPTKEY key = 0;
        if (!::CryptImportKey(m_provider, blob.data(), static_cast<DWORD>(blob.size()), 0, 0,
                              &key)) {
            return nullptr;
        }
        return std::make_unique<CapiKey>(key);
    }

private:
    HCRYPTPROV m_provider;
};

} // namespace

std::unique_ptr<CryptProvider>
CryptProvider::Acquire(const char* providerName, std::uint32_t providerType, std::uint32_t flags) {
    HCRYPTPROV provider = 0;
    if (!::CryptAcquireContextA(&provider, nullptr, providerName, providerType, flags)) {
        return nullptr;
    }
    return std::make_unique<CapiProvider>(provider);
}

std::string CheckPrivateKeyBlob2048(std::span<const std::uint8_t> blob) {
    const LeReader reader(blob);
    const auto type = reader.At<std::uint8_t>(kBlobTypeOffset);
    const auto version = reader.At<std::uint8_t>(kBlobVersionOffset);
    const auto algId = reader.At<std::uint32_t>(kAlgIdOffset);
    const auto magic = reader.At<std::uint32_t>(kRsaMagicOffset);
    const auto bitLength = reader.At<std::uint32_t>(kBitLengthOffset);
    if (!type || !version || !algId || !magic || !bitLength) {
        return "too short for a PRIVATEKEYBLOB header";
    }
    if (*type != PRIVATEKEYBLOB || *version != CUR_BLOB_VERSION || *algId != CALG_RSA_KEYX ||
        *magic != kRsa2Magic) {
        return "not an RSA key-exchange PRIVATEKEYBLOB";
    }
    if (*bitLength != kExpectedBits || blob.size() != kPrivateKeyBlob2048Size) {
        return "not a 2048-bit key of " + std::to_string(kPrivateKeyBlob2048Size) + " bytes";
    }
    // Whether the components make one consistent key is the provider's to judge.
    auto provider = CryptProvider::Acquire(nullptr, kProvRsaAes, kCryptVerifyContext);
    if (!provider) {
        return "no RSA provider";
    }
    return provider->ImportKey(blob) ? std::string() : "the provider refuses the key";
}

} // namespace platform
