// Container decryption: unwrap the file key, then stream the body through AES-CBC into a new
// file of the output folder.
#include "decrypt/ransom_decryptor.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include "decrypt/aes_decryptor.h"
#include "decrypt/body_pipeline.h"
#include "decrypt/embedded_key.h"
#include "platform/codepage.h"
#include "platform/file.h"
#include "platform/le_reader.h"
#include "run/output_naming.h"

namespace {

constexpr const char* kProviderName = "Microsoft Enhanced RSA and AES Cryptographic Provider";

std::unique_ptr<platform::CryptProvider> AcquireProvider() {
    auto provider = platform::CryptProvider::Acquire(kProviderName, platform::kProvRsaAes,
                                                     platform::kCryptVerifyContext);
    if (!provider) {
        provider = platform::CryptProvider::Acquire(nullptr, platform::kProvRsaAes,
                                                    platform::kCryptVerifyContext);
    }
    return provider;
}

} // namespace

RansomDecryptor::RansomDecryptor() : m_provider(AcquireProvider()) {
    AddKey(EmbeddedPrivateKeyBlob());
}

RansomDecryptor::~RansomDecryptor() = default;

bool RansomDecryptor::AddKey(std::span<const std::uint8_t> blob) {
    if (!m_provider) {
        return false;
    }
    auto key = m_provider->ImportKey(blob);
    if (!key) {
        return false;
    }
    m_keys.push_back(std::move(key));
    return true;
}

bool RansomDecryptor::UnwrapFileKey(std::span<const std::uint8_t> wrappedKey,
                                    std::vector<std::uint8_t>& fileKey) const {
    for (const auto& key : m_keys) {
        // Each attempt works on a fresh copy: a failed decryption may leave the buffer changed.
        std::array<std::uint8_t, container::kWrappedKeyLength> buffer{};
        std::copy(wrappedKey.begin(), wrappedKey.end(), buffer.begin());
        std::uint32_t length = 0;
        if (key->Decrypt(buffer, length) && length <= buffer.size()) {
            fileKey.assign(buffer.begin(), buffer.begin() + length);
            return true;
        }
    }
    return false;
}

std::string DocumentNameFromContainerPath(const std::string& containerPath) {
    const auto& codePage = platform::ActiveCodePage();
    std::size_t separator = codePage.FindLast(containerPath, platform::kPathSeparator);
    if (separator == platform::AnsiCodePage::npos) {
        return {};
    }
    // Only the file name counts: a folder called WNCRY must not make the name of a document.
    const std::string fileName = containerPath.substr(separator + 1);
    std::size_t marker = codePage.FindLast(fileName, "WNCRY");
    // The marker needs a character before it (the '.' of ".WNCRY", cut off) and one more
    // before that, the name itself.
    if (marker == platform::AnsiCodePage::npos || marker < 2) {
        return {};
    }
    return fileName.substr(0, marker - 1);
}

std::string RansomDecryptor::DecryptContainer(const std::string& containerPath,
                                              const std::string& outputFolder) const {
    return Decrypt(containerPath, outputFolder).path;
}

DecryptOutcome RansomDecryptor::Decrypt(const std::string& containerPath,
                                        const std::string& outputFolder,
                                        const std::atomic<bool>* stop) const {
    DecryptOutcome outcome;
    auto fail = [&outcome](DecryptFailure failure) -> DecryptOutcome {
        outcome.failure = failure;
        return std::move(outcome);
    };
    if (m_keys.empty()) {
        return fail(DecryptFailure::NoKey);
    }
    platform::File source = platform::File::OpenForReading(containerPath);
    if (!source.IsOpen()) {
        return fail(DecryptFailure::Unreadable);
    }

    std::array<std::uint8_t, container::kHeaderSize> header{};
    std::uint32_t headerRead = 0;
    if (!source.Read(header.data(), header.size(), headerRead)) {
        return fail(DecryptFailure::Unreadable);
    }
    // A header cut short would give a wrapped key or a size with zeros for its missing bytes:
    // whatever came of it would not be the document.
    if (headerRead < header.size() ||
        std::memcmp(header.data() + container::kMagicOffset, container::kMagic,
                    sizeof container::kMagic) != 0) {
        return fail(DecryptFailure::NotContainer);
    }
    const platform::LeReader fields(header);
    if (fields.At<std::uint32_t>(container::kKeyLengthOffset) != container::kWrappedKeyLength) {
        return fail(DecryptFailure::NotContainer);
    }
    outcome.headerRead = true;
    outcome.originalSize = *fields.At<std::uint64_t>(container::kOriginalSizeOffset);

    std::vector<std::uint8_t> fileKey;
    if (!UnwrapFileKey(*fields.Bytes(container::kWrappedKeyOffset, container::kWrappedKeyLength),
                       fileKey)) {
        return fail(DecryptFailure::KeyNotOpened);
    }
    // The AES key is given in bytes; a message of 128, 192 or 256 bytes is not a key, even
    // though the key set-up would read those numbers as bits.
    if (fileKey.size() != 16 && fileKey.size() != 24 && fileKey.size() != 32) {
        return fail(DecryptFailure::BadKeyLength);
    }
    AesDecryptor aes;
    if (aes.SetKey(fileKey.data(), static_cast<std::uint32_t>(fileKey.size())) != 0) {
        return fail(DecryptFailure::BadKeyLength);
    }

    // A document needs a name: a container called just ".WNCRY" is left to the disk restore.
    const std::string name = DocumentNameFromContainerPath(containerPath);
    if (name.empty()) {
        return fail(DecryptFailure::NoName);
    }
    // With every name taken, decrypting a large body would be work thrown away.
    std::string outputPath = JoinOutputPath(outputFolder, name);
    if (!AnyOutputNameFree(outputPath, kDecryptedNameLimit)) {
        return fail(DecryptFailure::NamesTaken);
    }
    PendingOutputFile output = PendingOutputFile::Create(outputFolder);
    if (!output.IsOpen()) {
        return fail(WriteFailure(errno));
    }

    const BodyResult body = DecryptBody(source, aes, outcome.originalSize, output.File(), stop);
    outcome.bodyBytes = body.bytesWritten;
    if (body.failure == DecryptFailure::BodyTruncated && body.bytesWritten > 0) {
        outcome.partial = std::move(output);
    }
    if (body.failure != DecryptFailure::None) {
        return fail(body.failure); // an unnamed temporary file goes with `output`
    }

    switch (output.Commit(outputPath, kDecryptedNameLimit)) {
    case CommitResult::Committed:
        outcome.path = std::move(outputPath);
        return outcome;
    case CommitResult::NamesTaken:
        return fail(DecryptFailure::NamesTaken);
    case CommitResult::Failed:
    default:
        return fail(WriteFailure(errno));
    }
}
