// Temporary names in the output folder and the no-replace commit.
#include "run/pending_output_file.h"

#include <atomic>
#include <random>

#include "platform/output_folder.h"
#include "run/output_naming.h"

// Every temporary name that TemporaryName builds begins with this prefix, so the files it marks
// are exactly the ones this code creates.
const char* const kPendingFilePrefix = ".docsalve-partial-";

namespace {

// Temporary names must not collide between files of one run nor between runs that share an
// output folder: a random part chosen once per process and a counter.
std::string TemporaryName() {
    // Computed once, on the first call, under the language's thread-safe initialization of
    // statics; two draws of the random device are combined, one shifted into the high 32 bits and
    // XORed with the other.
    static const std::uint64_t processPart = [] {
        std::random_device device;
        return (static_cast<std::uint64_t>(device()) << 32) ^ device();
    }();
    // The atomic counter gives each call in the process a different suffix, even across threads;
    // fetch_add returns the old value, so the first name ends in -0.
    static std::atomic<std::uint64_t> counter{0};
    // 64 bytes hold the longest name: an 18-character prefix, 16 hex digits, a dash and at most 20
    // decimal digits make 55 characters plus the terminator.
    char name[64];
    std::snprintf(name, sizeof name, "%s%016llx-%llu", kPendingFilePrefix,
                  static_cast<unsigned long long>(processPart),
                  static_cast<unsigned long long>(counter.fetch_add(1)));
    return name;
}

// How many temporary names are tried before the folder is taken as not writable.
constexpr int kTemporaryNameAttempts = 16;

} // namespace

PendingOutputFile::~PendingOutputFile() {
    // After a commit the temporary path is empty, so only the close takes place and the committed
    // file stays.
    Discard();
}

PendingOutputFile::PendingOutputFile(PendingOutputFile&& other) noexcept
    : m_file(std::move(other.m_file)), m_temporaryPath(std::move(other.m_temporaryPath)) {
    // Clearing the source's path stops its destructor from deleting the file that now belongs to
    // this object.
    other.m_temporaryPath.clear();
}

PendingOutputFile& PendingOutputFile::operator=(PendingOutputFile&& other) noexcept {
    if (this != &other) {
        // This object's own pending file is discarded first; otherwise it would stay on disk with
        // no owner.
        Discard();
        m_file = std::move(other.m_file);
        m_temporaryPath = std::move(other.m_temporaryPath);
        other.m_temporaryPath.clear();
    }
    return *this;
}

PendingOutputFile PendingOutputFile::Create(const std::string& folder) {
    PendingOutputFile pending;
    for (int attempt = 0; attempt < kTemporaryNameAttempts; ++attempt) {
        std::string path = JoinOutputPath(folder, TemporaryName());
        platform::CreateNewResult result = platform::CreateNewResult::Failed;
        pending.m_file = platform::File::CreateNew(path, &result);
        if (pending.m_file.IsOpen()) {
            pending.m_temporaryPath = std::move(path);
            break;
        }
        // Only a name clash earns another attempt under a new counter value; any other failure
        // ends the loop, and the folder is taken as not writable.
        if (result != platform::CreateNewResult::NameExists) {
            break;
        }
    }
    // When no attempt opened a file, the returned object is neither open nor pending.
    return pending;
}

CommitResult PendingOutputFile::Commit(std::string& path, int limit) {
    // The close comes before the rename so that a failed close counts as a failure; the temporary
    // file then stays pending.
    if (!Pending() || !m_file.Close()) {
        return CommitResult::Failed;
    }
    platform::CreateNewResult result = platform::RenameNoReplace(m_temporaryPath, path);
    // If report.docx exists, report(1).docx, report(2).docx and so on up to `limit` are tried; the
    // loop ends at the first result other than NameExists.
    for (int n = 1; result == platform::CreateNewResult::NameExists && n <= limit; ++n) {
        std::string candidate = NumberedOutputName(path, n);
        result = platform::RenameNoReplace(m_temporaryPath, candidate);
        if (result == platform::CreateNewResult::Created) {
            path = std::move(candidate);
        }
    }
    switch (result) {
    case platform::CreateNewResult::Created:
        // Clearing the path keeps the destructor from deleting the file that now bears its real
        // name.
        m_temporaryPath.clear();
        return CommitResult::Committed;
    case platform::CreateNewResult::NameExists:
        return CommitResult::NamesTaken;
    default:
        return CommitResult::Failed;
    }
}

void PendingOutputFile::Discard() {
    m_file.Close();
    if (!m_temporaryPath.empty()) {
        platform::DeleteFile(m_temporaryPath);
        m_temporaryPath.clear();
    }
}
