// Drives whose files this program reads itself rather than through the operating system: a
// volume inside a disk image or on an unmounted device, read through the NTFS reader. Such a
// drive is attached under a prefix (the image's path and a colon, "disk.img:"), and every path
// that starts with that prefix, followed by nothing or by a separator and the path inside the
// volume ("disk.img:/Users/ann/report.docx.WNCRY"), is listed by DirectoryEnumeration and opened
// by File::OpenForReading through the drive. Callers above the platform layer thus see paths and
// files as they would on a mounted volume.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/directory.h"

namespace platform {

// The bytes of one file of a foreign drive, read at any offset.
class FileContent {
public:
    virtual ~FileContent() = default;
    // Up to `length` bytes at `offset` into `buffer`; `bytesRead` < `length` only at the end of
    // the file. False when the bytes cannot be read.
    virtual bool ReadAt(std::uint64_t offset, void* buffer, std::uint32_t length,
                        std::uint32_t& bytesRead) = 0;
};

class ForeignDrive {
public:
    virtual ~ForeignDrive() = default;
    // The entries of the folder `innerPath` ("" for the root, else "/" and the names below it),
    // "." and ".." first. False when it is not a folder that can be listed.
    virtual bool List(const std::string& innerPath, std::vector<DirectoryEntry>& entries) = 0;
    // The file `innerPath` open for reading; null when it is not a file that can be read.
    virtual std::unique_ptr<FileContent> Open(const std::string& innerPath) = 0;
};

// Makes `drive` answer for the paths under `prefix` until it is detached; a drive already
// attached under that prefix is replaced.
void AttachForeignDrive(const std::string& prefix, std::shared_ptr<ForeignDrive> drive);
void DetachForeignDrive(const std::string& prefix);

// The drive that answers for `path`, with the path inside it; null when no attached drive does.
std::shared_ptr<ForeignDrive> FindForeignDrive(const std::string& path, std::string& innerPath);

// Opens `path` through its foreign drive; null when no drive answers for it or the drive
// cannot open it. Used by File::OpenForReading.
std::unique_ptr<FileContent> OpenForeignFile(const std::string& path);

// Keeps a foreign drive attached for the life of this object.
class ForeignDriveAttachment {
public:
    ForeignDriveAttachment(std::string prefix, std::shared_ptr<ForeignDrive> drive)
        : m_prefix(std::move(prefix)) {
        AttachForeignDrive(m_prefix, std::move(drive));
    }
    ~ForeignDriveAttachment() { DetachForeignDrive(m_prefix); }
    ForeignDriveAttachment(const ForeignDriveAttachment&) = delete;
    ForeignDriveAttachment& operator=(const ForeignDriveAttachment&) = delete;

private:
    std::string m_prefix;
};

} // namespace platform
