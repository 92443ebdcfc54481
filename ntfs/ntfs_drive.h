// CNtfsDrive: an NTFS volume on an image file or an unmounted device, offered to the walk as a
// foreign drive. Folders are listed from their indexes and files read through the NTFS reader,
// on a volume object of the drive's own: the scan for deleted records opens another, so neither
// thread ever uses the other's reader.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/foreign_drive.h"

class CNTFSVolume;
class CNtfsDirectoryReader;

class CNtfsDrive : public platform::ForeignDrive {
public:
    // Opens the volume as CNTFSVolume does (a partition of a whole disk, or the first NTFS one).
    CNtfsDrive(const std::string& devicePath, int partitionNumber);
    ~CNtfsDrive() override;

    [[nodiscard]] bool IsReady() const;

    bool List(const std::string& innerPath,
              std::vector<platform::DirectoryEntry>& entries) override;
    std::unique_ptr<platform::FileContent> Open(const std::string& innerPath) override;

private:
    struct Located {
        std::uint64_t record = 0;
        bool isDirectory = false;
    };
    // The record that `innerPath` names, learnt from the listings of its folders.
    bool Resolve(const std::string& innerPath, Located& found, int depth);
    bool ListLocked(const std::string& innerPath, std::uint64_t record,
                    std::vector<platform::DirectoryEntry>* entries);

    std::mutex m_mutex; // the reader and the path table serve one caller at a time
    std::unique_ptr<CNTFSVolume> m_volume;
    std::unique_ptr<CNtfsDirectoryReader> m_reader;
    std::unordered_map<std::string, Located> m_paths;
};
