// A file of the output folder that is written under a hidden temporary name and takes its real
// name only once it is complete, so that a document's name never shows a truncated file: not
// after a full disk, a size limit, a stop, nor a crash in the middle of the writing.
#pragma once

#include <cstdint>
#include <string>

#include "platform/file.h"

enum class CommitResult {
    Committed,  // the file now bears the name (or a numbered form of it)
    NamesTaken, // the name and every numbered form up to the limit exist
    Failed,     // closing (the data may not have reached the disk) or renaming failed
};

class PendingOutputFile {
public:
    PendingOutputFile() = default;
    // Removes the temporary file unless it was committed.
    ~PendingOutputFile();
    PendingOutputFile(PendingOutputFile&& other) noexcept;
    PendingOutputFile& operator=(PendingOutputFile&& other) noexcept;
    PendingOutputFile(const PendingOutputFile&) = delete;
    PendingOutputFile& operator=(const PendingOutputFile&) = delete;

    // A new, empty temporary file in `folder`; not open when none can be created there.
    static PendingOutputFile Create(const std::string& folder);

    [[nodiscard]] bool IsOpen() const { return m_file.IsOpen(); }
    // True while a temporary file exists that neither a commit nor a discard has ended.
    [[nodiscard]] bool Pending() const { return !m_temporaryPath.empty(); }
    platform::File& File() { return m_file; }
    [[nodiscard]] const std::string& TemporaryPath() const { return m_temporaryPath; }

    // Closes the file and gives it the name `path`, or the first free numbered form of it up to
    // `limit` (report(1).docx ...), never replacing an existing file; `path` is then the name
    // given. On failure the temporary file is still pending.
    CommitResult Commit(std::string& path, int limit);
    // Closes and removes the temporary file.
    void Discard();

private:
    platform::File m_file;
    std::string m_temporaryPath;
};

// The prefix of temporary names, so that a user who finds one left by a killed run knows what
// it is.
extern const char* const kPendingFilePrefix;
