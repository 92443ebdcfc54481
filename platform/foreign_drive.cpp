// The table of attached foreign drives. Lookups come from the walk thread while the main thread
// may attach or detach, so the table is guarded; the drives themselves guard their own state.
#include "platform/foreign_drive.h"

#include <map>
#include <mutex>

#include "platform/file.h"

namespace platform {

namespace {

struct DriveTable {
    std::mutex mutex;
    std::map<std::string, std::shared_ptr<ForeignDrive>> drives;
};

DriveTable& Table() {
    static DriveTable table;
    return table;
}

} // namespace

void AttachForeignDrive(const std::string& prefix, std::shared_ptr<ForeignDrive> drive) {
    DriveTable& table = Table();
    const std::lock_guard lock(table.mutex);
    table.drives[prefix] = std::move(drive);
}

void DetachForeignDrive(const std::string& prefix) {
    DriveTable& table = Table();
    const std::lock_guard lock(table.mutex);
    table.drives.erase(prefix);
}

std::shared_ptr<ForeignDrive> FindForeignDrive(const std::string& path, std::string& innerPath) {
    DriveTable& table = Table();
    const std::lock_guard lock(table.mutex);
    for (const auto& [prefix, drive] : table.drives) {
        if (path.size() < prefix.size() || path.compare(0, prefix.size(), prefix) != 0) {
            continue;
        }
        const std::string rest = path.substr(prefix.size());
        // The prefix must end at a component: "disk.img:" answers for "disk.img:/a", never for
        // "disk.img:x".
        if (!rest.empty() && rest.front() != '/' && rest.front() != kPathSeparator) {
            continue;
        }
        innerPath = rest;
        return drive;
    }
    return nullptr;
}

std::unique_ptr<FileContent> OpenForeignFile(const std::string& path) {
    std::string inner;
    const auto drive = FindForeignDrive(path, inner);
    return drive ? drive->Open(inner) : nullptr;
}

} // namespace platform

namespace platform {

bool File::ReadContent(void* buffer, std::uint32_t length, std::uint32_t& bytesRead) {
    std::uint32_t got = 0;
    if (!m_content->ReadAt(m_contentPosition, buffer, length, got) || got > length) {
        return false;
    }
    m_contentPosition += got;
    bytesRead = got;
    return true;
}

} // namespace platform
