// Win32 implementation of platform/mount_table.h. Windows mounts a volume at a drive letter
// (or at a folder of another volume), and the volume's raw device is "\\.\" and the letter:
// the ROOT "D:\" is read through "\\.\D:", as the dialog does.
#include "platform/mount_table.h"

#include <cstring>
#include <vector>

#include "platform/win32/windows_api.h"

namespace platform {
namespace {

// The volume entry of the mount point `root` ("D:\", or a folder a volume is mounted at).
MountEntry EntryFor(const std::string& root) {
    MountEntry entry;
    entry.mountPoint = root;
    if (root.size() == 3 && root[1] == ':' && root[2] == '\\') {
        entry.source = "\\\\.\\" + root.substr(0, 2);
    } else {
        // A volume mounted at a folder is named by its GUID path, "\\?\Volume{...}\"; without
        // the last separator it opens the volume rather than its root folder.
        char volume[MAX_PATH] = {};
        if (::GetVolumeNameForVolumeMountPointA(root.c_str(), volume, sizeof volume)) {
            entry.source = volume;
            if (!entry.source.empty() && entry.source.back() == '\\') {
                entry.source.pop_back();
            }
        }
    }
    return entry;
}

// The file system's name ("NTFS"); asked only for the table, since asking wakes removable
// drives and a drive without a medium.
std::string FileSystemOf(const std::string& root) {
    char fileSystem[MAX_PATH] = {};
    if (!::GetVolumeInformationA(root.c_str(), nullptr, 0, nullptr, nullptr, nullptr, fileSystem,
                                 sizeof fileSystem)) {
        return std::string();
    }
    return fileSystem;
}

bool SameTextIgnoringCase(const std::string& a, const std::string& b) {
    return ::CompareStringA(LOCALE_SYSTEM_DEFAULT, NORM_IGNORECASE, a.data(),
                            static_cast<int>(a.size()), b.data(),
                            static_cast<int>(b.size())) == CSTR_EQUAL;
}

} // namespace

std::vector<MountEntry> ReadMountTable() {
    std::vector<MountEntry> entries;
    std::vector<char> roots(4 * 26 + 2);
    const DWORD length = ::GetLogicalDriveStringsA(static_cast<DWORD>(roots.size()), roots.data());
    if (length == 0 || length >= roots.size()) {
        return entries;
    }
    for (const char* root = roots.data(); *root != '\0'; root += std::strlen(root) + 1) {
        entries.push_back(EntryFor(root));
        entries.back().fsType = FileSystemOf(root);
    }
    return entries;
}

std::optional<MountEntry> MountContaining(const std::string& path) {
    // The mount point below which `path` lies: "D:\" for "D:\Users\ann", a folder for a
    // volume mounted there; UNC paths of network shares have no device of this machine's.
    char root[MAX_PATH] = {};
    if (::GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES ||
        !::GetVolumePathNameA(path.c_str(), root, sizeof root)) {
        return std::nullopt;
    }
    MountEntry entry = EntryFor(root);
    if (entry.source.empty()) {
        return std::nullopt;
    }
    return entry;
}

bool LiesOnDevice(const std::string& path, const std::string& device) {
    if (device.empty()) {
        return false;
    }
    const auto mount = MountContaining(path);
    return mount && SameTextIgnoringCase(mount->source, device);
}

} // namespace platform
