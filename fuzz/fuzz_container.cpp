// Fuzz target: a ransom container's header and body through RansomDecryptor, with the built-in
// private key held in memory.
//
// Input: one control byte, then the container's bytes. When the control byte is odd, the
// harness wraps a file key with the matching public key and puts it in the header, so that the
// fuzzer reaches the key-length check and the body instead of stopping at the RSA step: the
// first byte after the header gives the key's length (up to 245 bytes) and the bytes after it
// the key (they are the body's first bytes too, which only makes its plain text noise). The rest of
// the header (magic, key length, size) and the body are the fuzzer's own. Every decryption must end
// either with the document written whole at the header's size or with nothing under its name.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include "decrypt/ransom_decryptor.h"

namespace {

constexpr std::size_t kHeaderSize = 280;
constexpr std::size_t kWrappedKeyOffset = 12;
constexpr std::size_t kMaxMessage = 245; // PKCS #1 v1.5 with a 2048-bit key

struct Workspace {
    Workspace() {
        char pattern[] = "/dev/shm/fuzz-container-XXXXXX";
        const char* made = ::mkdtemp(pattern);
        if (made == nullptr) {
            std::abort();
        }
        folder = made;
        container = folder + "/doc.bin.WNCRY";
        output = folder + "/out";
        std::filesystem::create_directory(output);
        FILE* pem = std::fopen(DOCSALVE_DEMO_PUBLIC_KEY, "r");
        if (pem == nullptr) {
            std::abort();
        }
        publicKey = PEM_read_PUBKEY(pem, nullptr, nullptr, nullptr);
        std::fclose(pem);
        if (publicKey == nullptr) {
            std::abort();
        }
    }
    std::string folder;
    std::string container;
    std::string output;
    EVP_PKEY* publicKey = nullptr;
    RansomDecryptor decryptor;
};

Workspace& Work() {
    static Workspace work;
    return work;
}

bool Wrap(EVP_PKEY* key, const std::uint8_t* message, std::size_t length, std::uint8_t* out256) {
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(key, nullptr);
    std::size_t outLength = 256;
    const bool ok = ctx != nullptr && EVP_PKEY_encrypt_init(ctx) > 0 &&
                    EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING) > 0 &&
                    EVP_PKEY_encrypt(ctx, out256, &outLength, message, length) > 0 &&
                    outLength == 256;
    EVP_PKEY_CTX_free(ctx);
    if (ok) {
        std::reverse(out256, out256 + 256); // stored least significant byte first
    }
    return ok;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) {
        return 0;
    }
    Workspace& work = Work();
    std::vector<std::uint8_t> bytes(data + 1, data + size);
    if ((data[0] & 1) != 0 && bytes.size() >= kHeaderSize + 1) {
        const std::size_t length = std::min<std::size_t>(bytes[kHeaderSize], kMaxMessage);
        if (bytes.size() >= kHeaderSize + 1 + length) {
            std::uint8_t wrapped[256];
            if (Wrap(work.publicKey, bytes.data() + kHeaderSize + 1, length, wrapped)) {
                std::copy(wrapped, wrapped + 256, bytes.begin() + kWrappedKeyOffset);
            }
        }
    }
    {
        std::ofstream file(work.container, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
    }

    DecryptOutcome outcome = work.decryptor.Decrypt(work.container, work.output);
    if (!outcome.path.empty()) {
        // Decrypted means whole: exactly the header's size.
        if (outcome.failure != DecryptFailure::None ||
            std::filesystem::file_size(outcome.path) != outcome.originalSize) {
            std::abort();
        }
    } else if (std::filesystem::exists(work.output + "/doc.bin")) {
        std::abort(); // a failure left something under the document's name
    }
    outcome = DecryptOutcome();
    for (const auto& entry : std::filesystem::directory_iterator(work.output)) {
        std::filesystem::remove(entry.path());
    }
    return 0;
}
