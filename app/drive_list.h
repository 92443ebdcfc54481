// The volumes the dialog offers for a scan: the mounted file systems that can hold a user's
// documents on a local disk, in the mount table's order, then the NTFS volumes no file system
// has mounted.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/block_devices.h"
#include "platform/mount_table.h"

// False for network file systems, optical media and read-only images (squashfs snaps),
// overlays, RAM file systems (tmpfs, ramfs), the kernel's pseudo file systems and floppy
// drives; true for the rest, NTFS through ntfs-3g (fuseblk) or ntfs3 included.
bool IsScanVolume(const platform::MountEntry& mount);

// The scan volumes of `table`, in its order, one per device: a mount of a folder that another
// mount of the same device already holds is left out.
std::vector<platform::MountEntry> ScanVolumes(const std::vector<platform::MountEntry>& table);

// The text of a volume's item in the list: its mount point.
std::string DriveItemText(const platform::MountEntry& mount);

// An NTFS volume on a device that no file system has mounted, read through the program's own
// reader.
struct UnmountedVolume {
    platform::BlockDevice device;
    std::string label; // the volume's label; empty when it has none
};

// The devices of `devices` that no entry of `mounts` holds (by device number) and on which
// `probeLabel` finds an NTFS volume this process can read, in the devices' order. `probeLabel`
// gives the volume's label, or nothing when the device holds no readable NTFS volume.
std::vector<UnmountedVolume> UnmountedNtfsVolumes(
    const std::vector<platform::BlockDevice>& devices,
    const std::vector<platform::MountEntry>& mounts,
    const std::function<std::optional<std::string>(const std::string& device)>& probeLabel);

// The label of the NTFS volume on `device` (its first NTFS partition for a whole disk), empty
// for a volume without one; nothing when no NTFS volume on it can be read.
std::optional<std::string> ReadNtfsLabel(const std::string& device);

// The machine's unmounted NTFS volumes that this process can read.
std::vector<UnmountedVolume> ListUnmountedNtfsVolumes();

// The text of an unmounted volume's item: its device and, when it has one, its label
// ("/dev/sdb1 (Data)").
std::string DriveItemText(const UnmountedVolume& volume);

// Where the walk over an unmounted volume starts: the device's path and a colon, the prefix
// its drive answers for ("/dev/sdb1:/Users/ann/report.docx.WNCRY").
std::string WalkRootOf(const UnmountedVolume& volume);
