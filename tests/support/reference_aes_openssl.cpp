// The reference AES of the Linux build: OpenSSL's EVP interface.
#include "tests/support/reference_aes.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include "platform/posix/openssl_ptr.h"

namespace testsupport {

// One EVP pass with padding turned off. Input that is not whole blocks makes EVP_CipherFinal_ex
// fail and yields an empty result.
std::vector<std::uint8_t> ReferenceAesCbc(AesDirection direction,
                                          const std::vector<std::uint8_t>& key,
                                          const std::uint8_t (&iv)[16],
                                          const std::vector<std::uint8_t>& data) {
    const EVP_CIPHER* type = key.size() == 16   ? EVP_aes_128_cbc()
                             : key.size() == 24 ? EVP_aes_192_cbc()
                                                : EVP_aes_256_cbc();
    const int encrypt = direction == AesDirection::Encrypt ? 1 : 0;
    platform::EvpCipherCtxPtr ctx(EVP_CIPHER_CTX_new());
    // EVP_CipherUpdate may write up to a block more than its input, so the buffer has 16 bytes of
    // headroom.
    std::vector<std::uint8_t> out(data.size() + 16);
    int written = 0;
    int finalWritten = 0;
    if (!ctx || EVP_CipherInit_ex(ctx.get(), type, nullptr, key.data(), iv, encrypt) != 1 ||
        EVP_CIPHER_CTX_set_padding(ctx.get(), 0) != 1 ||
        EVP_CipherUpdate(ctx.get(), out.data(), &written, data.data(),
                         static_cast<int>(data.size())) != 1 ||
        EVP_CipherFinal_ex(ctx.get(), out.data() + written, &finalWritten) != 1) {
        ADD_FAILURE() << "OpenSSL AES-CBC failed";
        return {};
    }
    // Drops the unused headroom: 48 bytes in gives written 48, finalWritten 0, so 48 bytes out.
    out.resize(static_cast<std::size_t>(written + finalWritten));
    return out;
}

} // namespace testsupport
