// Which volumes the drive list offers: mounted file systems, then the NTFS volumes on devices
// nothing has mounted.
#include "app/drive_list.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "tests/support/subprocess.h"
#include "tests/support/temp_dir.h"

namespace {

// One mount as IsScanVolume is asked about it: type, source, and whether the drive list should
// offer it.
struct VolumeCase {
    const char* fsType;
    const char* source;
    bool listed;
};

// Disk, NVMe and device-mapper volumes are offered; network shares, remote FUSE mounts, optical
// media, loop images, overlays and pseudo file systems are not. The vfat rows show that the source
// counts too: vfat on /dev/sdc1 is offered, on /dev/fd0 it is not.
TEST(DriveList, OffersLocalVolumesOnly) {
    const VolumeCase cases[] = {
        {"ext4", "/dev/sda2", true},
        {"fuseblk", "/dev/sdb1", true}, // NTFS through ntfs-3g
        {"ntfs3", "/dev/sdb1", true},
        {"ntfs", "/dev/sdb1", true},
        {"vfat", "/dev/sdc1", true},
        {"exfat", "/dev/mmcblk0p1", true},
        {"btrfs", "/dev/nvme0n1p3", true},
        {"xfs", "/dev/mapper/vg-home", true},
        {"nfs", "server:/export", false},
        {"nfs4", "server:/export", false},
        {"cifs", "//server/share", false},
        {"smb3", "//server/share", false},
        {"fuse.sshfs", "user@host:", false},
        {"fuse.gvfsd-fuse", "gvfsd-fuse", false},
        {"9p", "hostshare", false},
        {"iso9660", "/dev/sr0", false},
        {"udf", "/dev/sr0", false},
        {"squashfs", "/dev/loop3", false}, // a snap package
        {"erofs", "/dev/loop4", false},
        {"overlay", "overlay", false},
        {"tmpfs", "tmpfs", false},
        {"ramfs", "ramfs", false},
        {"proc", "proc", false},
        {"sysfs", "sysfs", false},
        {"devtmpfs", "udev", false},
        {"devpts", "devpts", false},
        {"cgroup2", "cgroup2", false},
        {"securityfs", "securityfs", false},
        {"efivarfs", "efivarfs", false},
        {"autofs", "systemd-1", false},
        {"vfat", "/dev/fd0", false}, // the floppy drives, as A: and B: are on Windows
        {"msdos", "/dev/fd1", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.fsType) + " " + c.source);
        // Every case shares device 8:1 and mount point /mnt/x, so a different answer can only come
        // from the type or the source.
        EXPECT_EQ(IsScanVolume({8, 1, "/mnt/x", c.fsType, c.source}), c.listed);
    }
}

// Rows follow the kernel's mountinfo layout: ids, major:minor, root, mount point, options,
// optional fields closed by a lone '-', then type, source and super options. The fuseblk row's
// shared:1 means the type cannot be read at a fixed field position.
TEST(DriveList, KeepsTheTableOrderAndShowsMountPoints) {
    const std::string mountinfo =
        "21 27 0:20 / /proc rw,relatime - proc proc rw\n"
        "27 1 254:0 / / rw,relatime - ext4 /dev/vda rw\n"
        "25 23 0:23 / /dev/shm rw,relatime - tmpfs tmpfs rw\n"
        "40 27 8:17 / /media/win rw,relatime shared:1 - fuseblk /dev/sdb1 rw,user_id=0\n"
        "41 27 0:50 / /net/share rw - nfs4 srv:/x rw\n"
        "42 27 8:33 / /media/my\\040disk rw - ntfs3 /dev/sdc1 rw\n"
        "43 27 11:0 / /media/cdrom ro - iso9660 /dev/sr0 ro\n";
    // Only the ext4, fuseblk and ntfs3 rows survive, and they keep the table's order.
    const auto volumes = ScanVolumes(platform::ParseMountInfo(mountinfo));
    ASSERT_EQ(volumes.size(), 3u);
    EXPECT_EQ(DriveItemText(volumes[0]), "/");
    EXPECT_EQ(DriveItemText(volumes[1]), "/media/win");
    // The table writes the space as \040; the shown text has it back.
    EXPECT_EQ(DriveItemText(volumes[2]), "/media/my disk");
    // The source is the field after the type, so this is the device and not the mount point.
    EXPECT_EQ(volumes[1].source, "/dev/sdb1");
}

// Per device, a mount is kept only when its root is not inside the root of another kept mount of
// that device.
TEST(DriveList, OneEntryPerDeviceWithoutBindMountsOfItsFolders) {
    const std::string mountinfo =
        "27 1 254:0 / / rw - ext4 /dev/vda rw\n"
        // A folder of / bound elsewhere, and / itself bound a second time.
        "50 27 254:0 /srv/data /mnt/data rw - ext4 /dev/vda rw\n"
        "51 27 254:0 / /mnt/again rw - ext4 /dev/vda rw\n"
        // A subfolder bound before its whole volume is mounted: the whole volume wins.
        "60 27 8:17 /Users/me /home/me/win rw - fuseblk /dev/sdb1 rw\n"
        "61 27 8:17 / /media/win rw - fuseblk /dev/sdb1 rw\n"
        // btrfs subvolumes side by side: neither holds the other.
        "70 27 0:31 /@data /data rw - btrfs /dev/sdc1 rw\n"
        "71 27 0:31 /@backup /backup rw - btrfs /dev/sdc1 rw\n"
        "72 27 0:31 /@data/old /old rw - btrfs /dev/sdc1 rw\n"
        "80 27 7:3 / /snap/core/1 ro - squashfs /dev/loop3 ro\n"
        "81 27 0:90 / /var/lib/docker/x/merged rw - overlay overlay rw\n";
    std::vector<std::string> shown;
    for (const auto& volume : ScanVolumes(platform::ParseMountInfo(mountinfo))) {
        shown.push_back(DriveItemText(volume));
    }
    // Trace: on 254:0 the first / stays, and /srv/data and the second / go. On 8:17 the whole
    // volume at /media/win displaces /Users/me, though it comes later. On 0:31 /@data and /@backup
    // stay, and /@data/old, which lies inside /@data, goes. squashfs and overlay are never
    // offered.
    EXPECT_EQ(shown, (std::vector<std::string>{"/", "/media/win", "/data", "/backup"}));
}

// Entries are given directly as major, minor, mount point, type and source. With nothing local the
// result is an empty list, not an error.
TEST(DriveList, NothingLocalGivesAnEmptyList) {
    const std::vector<platform::MountEntry> table = {
        {0, 20, "/proc", "proc", "proc"},
        {0, 23, "/run", "tmpfs", "tmpfs"},
        {0, 50, "/home", "nfs", "srv:/home"},
        {2, 0, "/media/floppy", "vfat", "/dev/fd0"},
    };
    EXPECT_TRUE(ScanVolumes(table).empty());
}

// A sysfs block-class folder as the kernel lays it out: an entry per disk and partition, the
// partitions also inside their disk's folder.
struct FakeDevice {
    const char* name;
    const char* disk; // the disk a partition belongs to; null for a disk
    // The dev file's text, major:minor.
    const char* dev;
    // The size file's text, which sysfs counts in 512-byte sectors; loop0's 0 is what gets it left
    // out.
    const char* size;
};

// Disks with partitions give way to them (sda, nvme0n1) and sdb, which has none, is listed whole.
// loop1 stays for its non-zero size, while loop0, sr0, zram0, ram0 and fd0 are left out.
TEST(DriveList, BlockDevicesArePartitionsAndUnpartitionedDisks) {
    const FakeDevice devices[] = {
        {"sda", nullptr, "8:0", "500118192"},
        {"sda1", "sda", "8:1", "1048576"},
        {"sda2", "sda", "8:2", "499067568"},
        {"sdb", nullptr, "8:16", "62521344"},
        {"nvme0n1", nullptr, "259:0", "2000409264"},
        {"nvme0n1p1", "nvme0n1", "259:1", "2000407216"},
        {"loop0", nullptr, "7:0", "0"},
        {"loop1", nullptr, "7:1", "204800"},
        {"sr0", nullptr, "11:0", "2097151"},
        {"zram0", nullptr, "252:0", "8388608"},
        {"ram0", nullptr, "1:0", "131072"},
        {"fd0", nullptr, "2:0", "2880"},
    };
    testsupport::TempDir root;
    const std::filesystem::path devicesDir = std::filesystem::path(root.Path()) / "devices";
    const std::filesystem::path classDir = std::filesystem::path(root.Path()) / "class";
    // Only links go in the class folder, as under /sys/class/block, so the lister must follow them
    // into devices.
    std::filesystem::create_directories(classDir);
    for (const FakeDevice& d : devices) {
        const std::filesystem::path folder =
            d.disk != nullptr ? devicesDir / d.disk / d.name : devicesDir / d.name;
        std::filesystem::create_directories(folder);
        std::ofstream(folder / "dev") << d.dev << "\n";
        std::ofstream(folder / "size") << d.size << "\n";
        if (d.disk != nullptr) {
            // Only partitions get a partition file; disks have none.
            std::ofstream(folder / "partition") << "1\n";
        }
        std::filesystem::create_directory_symlink(folder, classDir / d.name);
    }
    // Keyed by path, so the order in which the folder is read does not matter.
    std::map<std::string, std::pair<unsigned, unsigned>> listed;
    for (const platform::BlockDevice& device : platform::ListBlockDevices(classDir.string())) {
        listed[device.path] = {device.major, device.minor};
    }
    const std::map<std::string, std::pair<unsigned, unsigned>> want = {
        {"/dev/loop1", {7, 1}}, {"/dev/nvme0n1p1", {259, 1}}, {"/dev/sda1", {8, 1}},
        {"/dev/sda2", {8, 2}},  {"/dev/sdb", {8, 16}},
    };
    EXPECT_EQ(listed, want);
    // A missing class folder gives an empty list, not a failure.
    EXPECT_TRUE(platform::ListBlockDevices((classDir / "missing").string()).empty());
}

TEST(DriveList, UnmountedNtfsVolumesAreThoseNoMountHoldsAndTheReaderOpens) {
    const std::vector<platform::BlockDevice> devices = {
        {"/dev/sda1", 8, 1}, {"/dev/sda2", 8, 2}, {"/dev/sdb1", 8, 17}, {"/dev/sdc1", 8, 33}};
    const std::vector<platform::MountEntry> mounts = {{8, 1, "/", "ext4", "/dev/sda1"},
                                                      {0, 23, "/run", "tmpfs", "tmpfs"}};
    std::vector<std::string> probed;
    // Stands in for reading each volume: a label for NTFS, an empty string for unlabelled NTFS,
    // nothing otherwise. It also records each call in order.
    const auto probe = [&](const std::string& device) -> std::optional<std::string> {
        probed.push_back(device);
        if (device == "/dev/sda2") {
            return std::string("Windows");
        }
        if (device == "/dev/sdc1") {
            return std::string(); // NTFS without a label
        }
        return std::nullopt; // not NTFS, or not readable by this process
    };
    const auto volumes = UnmountedNtfsVolumes(devices, mounts, probe);
    // sda1 is skipped for the mount at 8:1 and sdb1 drops out for its empty answer, leaving sda2
    // and sdc1 in device order.
    ASSERT_EQ(volumes.size(), 2u);
    EXPECT_EQ(DriveItemText(volumes[0]), "/dev/sda2 (Windows)");
    // The walk root is the device path plus a colon.
    EXPECT_EQ(WalkRootOf(volumes[0]), "/dev/sda2:");
    // An empty label adds no parentheses.
    EXPECT_EQ(DriveItemText(volumes[1]), "/dev/sdc1");
    EXPECT_EQ(probed, (std::vector<std::string>{"/dev/sda2", "/dev/sdb1", "/dev/sdc1"}))
        << "a mounted device is never opened";
}

// Builds a real image with mkntfs: -F accepts a plain file, -Q skips zeroing, -q quiets it and -L
// sets the label ReadNtfsLabel must return.
TEST(DriveList, NtfsLabelIsReadFromTheVolume) {
    if (!std::filesystem::exists("/usr/sbin/mkntfs")) {
        GTEST_SKIP() << "mkntfs is not installed";
    }
    testsupport::TempDir dir;
    const std::string image = dir.Path() + "/volume.img";
    // resize_file needs an existing file; 8u << 20 makes it 8 MiB.
    std::ofstream(image).close();
    std::filesystem::resize_file(image, 8u << 20);
    ASSERT_EQ(testsupport::RunProgram("/usr/sbin/mkntfs", {"-F", "-Q", "-q", "-L", "Daten", image},
                                      dir.Path() + "/mkntfs.log", true),
              0);
    EXPECT_EQ(ReadNtfsLabel(image), std::optional<std::string>("Daten"));
    // 64 KiB of 'x' is not NTFS, so the answer is nullopt, not the empty string an unlabelled
    // volume gives.
    std::ofstream(dir.Path() + "/plain.bin") << std::string(1 << 16, 'x');
    EXPECT_EQ(ReadNtfsLabel(dir.Path() + "/plain.bin"), std::nullopt);
}

} // namespace
