// The machine's block devices that may hold a volume: disks without a partition table and the
// partitions of the others. The desktop program offers the NTFS volumes among them that no
// file system has mounted (a Windows disk Linux cannot mount, one hibernated by Windows' fast
// start-up), read through its own NTFS reader.
#pragma once

#include <string>
#include <vector>

namespace platform {

struct BlockDevice {
    std::string path; // /dev/sdb1
    unsigned major = 0;
    unsigned minor = 0;
};

// The block devices the kernel lists under `sysClassBlock` (/sys/class/block), in name order:
// partitions, and whole disks that have none. Devices that hold no volume of a user's are left
// out: empty ones (a loop device with nothing attached), RAM disks, compressed swap, optical
// and floppy drives.
std::vector<BlockDevice> ListBlockDevices(const std::string& sysClassBlock = "/sys/class/block");

} // namespace platform
