// Block devices from sysfs: every entry of /sys/class/block is a disk or a partition, with its
// device number in "dev", its size in sectors in "size", and a "partition" file when it is a
// partition.
#include "platform/block_devices.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string_view>

namespace platform {
namespace {

namespace fs = std::filesystem;

// Kinds of device that never hold a user's volume: RAM disks, compressed swap in memory,
// optical drives and floppy drives.
constexpr std::array<std::string_view, 4> kSkippedPrefixes = {"ram", "zram", "sr", "fd"};

std::string ReadLine(const fs::path& file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line;
}

bool IsPartition(const fs::path& entry) {
    std::error_code error;
    return fs::exists(entry / "partition", error);
}

// A whole disk whose partitions are listed beside it: the disk itself is not a volume (its
// first sectors are the partition table), and each partition is offered instead.
bool HasPartitions(const fs::path& disk) {
    std::error_code error;
    for (fs::directory_iterator it(disk, error), end; !error && it != end; it.increment(error)) {
        if (it->is_directory(error) && IsPartition(it->path())) {
            return true;
        }
    }
    return false;
}

} // namespace

std::vector<BlockDevice> ListBlockDevices(const std::string& sysClassBlock) {
    std::vector<BlockDevice> devices;
    std::error_code error;
    for (fs::directory_iterator it(sysClassBlock, error), end; !error && it != end;
         it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (std::any_of(kSkippedPrefixes.begin(), kSkippedPrefixes.end(),
                        [&](std::string_view prefix) { return name.starts_with(prefix); })) {
            continue;
        }
        // The entries are links into the device tree; their targets hold the files.
        const fs::path entry = it->path();
        if (ReadLine(entry / "size") == "0" || ReadLine(entry / "size").empty()) {
            continue;
        }
        if (!IsPartition(entry) && HasPartitions(entry)) {
            continue;
        }
        BlockDevice device;
        device.path = "/dev/" + name;
        if (std::sscanf(ReadLine(entry / "dev").c_str(), "%u:%u", &device.major, &device.minor) !=
            2) {
            continue;
        }
        devices.push_back(std::move(device));
    }
    std::sort(devices.begin(), devices.end(),
              [](const BlockDevice& a, const BlockDevice& b) { return a.path < b.path; });
    return devices;
}

} // namespace platform
