// Fuzz target: the partition tables at the start of a disk (MBR with its chain of extended boot
// records, GPT on 512- or 4096-byte blocks), and the NTFS boot sectors they point to.
#include "fuzz/reusable_image.h"
#include "ntfs/partition_table.h"
#include "platform/raw_device.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace {
// The input lies at the start of an image of this size; the rest reads as zeros, and every
// offset beyond it reads as the end of the device.
constexpr std::size_t kImageSize = 2 << 20;
constexpr int kPartitionsTried = 8;
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static ReusableImage image;
    image.Reset(kImageSize);
    image.Write(0, data, std::min(size, kImageSize));
    const auto device = platform::RawDevice::OpenReadOnly(image.Path());
    if (!device) {
        return 0;
    }
    (void)PartitionTable::MbrSectorSize(*device);
    for (const PartitionTable::Entry& entry : PartitionTable::ReadPartitions(*device)) {
        (void)PartitionTable::HasNtfsBootSector(*device, entry.offset);
    }
    (void)PartitionTable::LocateVolumeExtent(*device, PartitionTable::kFirstNtfs);
    // One partition asked for by number, chosen by the input's last byte: each lookup reads
    // the tables again, and a table of the largest size allowed is 4 MB.
    if (size != 0) {
        (void)PartitionTable::LocateVolumeExtent(*device, data[size - 1] % (kPartitionsTried + 1));
    }
    return 0;
}
