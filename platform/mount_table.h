// The mounted file systems (/proc/self/mountinfo; the drive letters on Windows): which device
// holds a path, and the list of volumes a user can pick from.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace platform {

struct MountEntry {
    unsigned major = 0; // device number of the mounted file system
    unsigned minor = 0;
    std::string mountPoint;
    std::string fsType;
    std::string source; // the device or pseudo source, for example /dev/sdb1
    // The folder of the file system that is mounted here: "/" for the whole file system, a
    // subfolder for a bind mount of it (or a btrfs subvolume).
    std::string root = "/";
};

// Parses a mountinfo text; malformed lines are skipped.
std::vector<MountEntry> ParseMountInfo(const std::string& text);

// The table of this process's mount namespace, in its order.
std::vector<MountEntry> ReadMountTable();

// The mount that holds `path` (matched by device number, the last such mount in the table),
// or nothing when the path cannot be examined.
std::optional<MountEntry> MountContaining(const std::string& path);

// True when the existing `path` lies on the file system that `device` holds (a block device
// or, on Windows, a volume such as "\\.\D:"): writing there can overwrite that volume's
// free clusters.
bool LiesOnDevice(const std::string& path, const std::string& device);

} // namespace platform
