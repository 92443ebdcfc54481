// Which mounted file systems are offered for a scan.
#include "app/drive_list.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "ntfs/attr_header.h"
#include "ntfs/attr_vol_name.h"
#include "ntfs/file_record.h"
#include "ntfs/ntfs_volume.h"

namespace {

// Remote file systems: a scan would walk another machine's disk through the network, and its
// deleted records are out of reach anyway.
constexpr std::array<std::string_view, 12> kNetworkTypes = {
    "nfs", "nfs4", "cifs", "smb3",      "smbfs",  "ncpfs",
    "afs", "9p",   "ceph", "glusterfs", "lustre", "coda",
};

// Optical media, and the read-only images that are mounted like them (snap packages are
// squashfs images): nothing on them was ever a user's document to lose.
constexpr std::array<std::string_view, 5> kOpticalTypes = {"iso9660", "udf", "squashfs", "erofs",
                                                           "cramfs"};

// Layers over other file systems (containers, live systems): their documents are on the
// volumes beneath, which are listed themselves.
constexpr std::array<std::string_view, 3> kOverlayTypes = {"overlay", "aufs", "unionfs"};

// File systems in memory, and the kernel's views of itself that hold no documents.
constexpr std::array<std::string_view, 25> kMemoryAndPseudoTypes = {
    "tmpfs",      "ramfs",      "proc",    "sysfs",   "devtmpfs",    "devpts",   "cgroup",
    "cgroup2",    "securityfs", "debugfs", "tracefs", "pstore",      "bpf",      "mqueue",
    "hugetlbfs",  "configfs",   "fusectl", "autofs",  "binfmt_misc", "efivarfs", "nsfs",
    "rpc_pipefs", "selinuxfs",  "binder",  "nfsd",
};

template <std::size_t N>
bool Contains(const std::array<std::string_view, N>& list, std::string_view value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

// Floppy drives take the place that A: and B: have on Windows, and are never offered.
bool IsFloppy(const std::string& source) {
    return source.rfind("/dev/fd", 0) == 0 && source.size() > 7 && source[7] >= '0' &&
           source[7] <= '9';
}

// The mounted folder of the file system; an unknown one counts as the whole.
std::string_view MountRoot(const platform::MountEntry& mount) {
    return mount.root.empty() ? std::string_view("/") : std::string_view(mount.root);
}

// True when the folder `inner` lies strictly inside the folder `outer`.
bool IsInside(std::string_view inner, std::string_view outer) {
    if (outer == "/") {
        return inner != "/";
    }
    return inner.size() > outer.size() && inner.starts_with(outer) && inner[outer.size()] == '/';
}

} // namespace

bool IsScanVolume(const platform::MountEntry& mount) {
    const std::string_view type = mount.fsType;
    if (Contains(kNetworkTypes, type) || Contains(kOpticalTypes, type) ||
        Contains(kOverlayTypes, type) || Contains(kMemoryAndPseudoTypes, type)) {
        return false;
    }
    // Remote shares (sshfs, gvfs, rclone) and the desktop's document portal are fuse.<name>
    // mounts; a local volume through FUSE is fuseblk, the way ntfs-3g mounts NTFS.
    if (type.rfind("fuse.", 0) == 0) {
        return false;
    }
    return !IsFloppy(mount.source) && !mount.mountPoint.empty();
}

std::vector<platform::MountEntry> ScanVolumes(const std::vector<platform::MountEntry>& table) {
    std::vector<const platform::MountEntry*> candidates;
    for (const platform::MountEntry& mount : table) {
        if (IsScanVolume(mount)) {
            candidates.push_back(&mount);
        }
    }
    // One entry per device: a mount whose folder another mount of the same device already
    // reaches (a bind mount of a subfolder, the same volume mounted twice) would only scan the
    // same documents again. The whole volume wins over a part of it, the first mount over a
    // later one of the same folder. Subvolumes side by side (btrfs /@ and /@home) both stay,
    // since neither lies inside the other.
    std::vector<platform::MountEntry> volumes;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        const platform::MountEntry& mount = *candidates[i];
        bool reached = false;
        for (std::size_t j = 0; j < candidates.size() && !reached; ++j) {
            const platform::MountEntry& other = *candidates[j];
            if (j == i || other.major != mount.major || other.minor != mount.minor) {
                continue;
            }
            const std::string_view mine = MountRoot(mount);
            const std::string_view theirs = MountRoot(other);
            reached = mine == theirs ? j < i : IsInside(mine, theirs);
        }
        if (!reached) {
            volumes.push_back(mount);
        }
    }
    return volumes;
}

std::string DriveItemText(const platform::MountEntry& mount) {
    return mount.mountPoint;
}

std::vector<UnmountedVolume> UnmountedNtfsVolumes(
    const std::vector<platform::BlockDevice>& devices,
    const std::vector<platform::MountEntry>& mounts,
    const std::function<std::optional<std::string>(const std::string& device)>& probeLabel) {
    std::vector<UnmountedVolume> volumes;
    for (const platform::BlockDevice& device : devices) {
        const bool mounted = std::any_of(mounts.begin(), mounts.end(), [&](const auto& mount) {
            return mount.major == device.major && mount.minor == device.minor;
        });
        if (mounted) {
            continue; // offered by its mount point, read through the system
        }
        if (std::optional<std::string> label = probeLabel(device.path)) {
            volumes.push_back({device, std::move(*label)});
        }
    }
    return volumes;
}

std::optional<std::string> ReadNtfsLabel(const std::string& device) {
    CNTFSVolume volume(device);
    if (!volume.IsReady()) {
        return std::nullopt;
    }
    // The label is the $VOLUME_NAME attribute of $Volume, record 3.
    constexpr std::uint64_t kVolumeRecord = 3;
    constexpr std::uint32_t kVolumeNameList = (attr_header::kVolumeName >> 4) - 1;
    CFileRecord record(&volume);
    record.SetAttrMask(1u << kVolumeNameList);
    std::string label;
    if (record.LoadRecord(kVolumeRecord) && record.ParseAttributes()) {
        CSList<CAttrBase>& names = record.AttrList(kVolumeNameList);
        if (const auto* name = dynamic_cast<const CAttr_VolName*>(names.First());
            name != nullptr && name->LabelAnsi() != nullptr) {
            label = name->LabelAnsi();
        }
    }
    return label;
}

std::vector<UnmountedVolume> ListUnmountedNtfsVolumes() {
    return UnmountedNtfsVolumes(platform::ListBlockDevices(), platform::ReadMountTable(),
                                ReadNtfsLabel);
}

std::string DriveItemText(const UnmountedVolume& volume) {
    return volume.label.empty() ? volume.device.path
                                : volume.device.path + " (" + volume.label + ")";
}

std::string WalkRootOf(const UnmountedVolume& volume) {
    return volume.device.path + ":";
}
