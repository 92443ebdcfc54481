// Read-only access to a block device or an image file by absolute byte offset; the only way the
// NTFS reader touches the disk.
#pragma once

#include "platform/file.h"

#include <cstdint>
#include <memory>
#include <string>

#include "platform/ewf_image.h"

namespace platform {

class RawDevice {
public:
    // Opens `path` for reading only (a disk, a partition, a raw image file or the first segment
    // of an E01 image). Null when it cannot be opened. Nothing in this class can write to the
    // device.
    static std::unique_ptr<RawDevice> OpenReadOnly(const std::string& path);

    ~RawDevice();
    RawDevice(const RawDevice&) = delete;
    RawDevice& operator=(const RawDevice&) = delete;

    // Exactly `length` bytes at `offset`, or false. Positioned reads share no file position, so
    // two threads may read the same device at once.
    [[nodiscard]] bool ReadAt(std::uint64_t offset, void* buffer, std::uint32_t length) const;

    // Size in bytes of the device or file (0 when it cannot be told).
    [[nodiscard]] std::uint64_t Size() const { return m_size; }
    // The logical sector size a block device reports (512 or 4096 on today's disks); 0 for an
    // image file, which does not know the sector size of the disk it was taken from.
    [[nodiscard]] std::uint32_t LogicalSectorSize() const { return m_logicalSectorSize; }

private:
    RawDevice(NativeFile fd, std::uint64_t size, std::uint32_t logicalSectorSize)
        : m_fd(fd), m_size(size), m_logicalSectorSize(logicalSectorSize) {}
    explicit RawDevice(std::unique_ptr<MediaImage> image);

    NativeFile m_fd;
    std::unique_ptr<MediaImage> m_image; // set for an E01 image, which has no descriptor
    std::uint64_t m_size;
    std::uint32_t m_logicalSectorSize;
};

} // namespace platform
