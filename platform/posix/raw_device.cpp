// Positioned reads on a read-only file descriptor.
#include "platform/raw_device.h"
#include "platform/ewf_image.h"

#include <cerrno>
#include <fcntl.h>
#include <limits>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// Returns 0 when the size cannot be learned.
std::uint64_t QuerySize(int fd) {
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        return 0;
    }
    if (S_ISBLK(st.st_mode)) {
        // A block device reports size 0 through stat; the kernel knows it through BLKGETSIZE64.
        std::uint64_t bytes = 0;
        if (ioctl(fd, BLKGETSIZE64, &bytes) == 0) {
            return bytes;
        }
        return 0;
    }
    // Files whose stat size is 0 or negative, such as character devices and pipes, report 0.
    return st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
}

// The logical sector size is known only for block devices. Anything else, or a failing ioctl,
// gives 0.
std::uint32_t QueryLogicalSectorSize(int fd) {
    struct stat st {};
    int size = 0;
    if (fstat(fd, &st) != 0 || !S_ISBLK(st.st_mode) || ioctl(fd, BLKSSZGET, &size) != 0 ||
        size <= 0) {
        return 0;
    }
    return static_cast<std::uint32_t>(size);
}

} // namespace

// An image-backed device has no descriptor. Its size comes from the image, which therefore has to
// be non-null.
RawDevice::RawDevice(std::unique_ptr<MediaImage> image)
    : m_fd(-1), m_image(std::move(image)), m_size(m_image->Size()), m_logicalSectorSize(0) {}

std::unique_ptr<RawDevice> RawDevice::OpenReadOnly(const std::string& path) {
    // An EWF image is recognised by its path and read through the image, never through a
    // descriptor.
    if (IsEwfImage(path)) {
        auto image = OpenEwfImage(path);
        if (!image) {
            return nullptr;
        }
        return std::unique_ptr<RawDevice>(new RawDevice(std::move(image)));
    }
    int fd = -1;
    // open is retried for as long as a signal interrupts it.
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        return nullptr;
    }
    struct stat st {};
    // Folders are refused. Regular files, block devices and other file types are accepted.
    if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        ::close(fd);
        return nullptr;
    }
    return std::unique_ptr<RawDevice>(new RawDevice(fd, QuerySize(fd), QueryLogicalSectorSize(fd)));
}

RawDevice::~RawDevice() {
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

// ReadAt is all-or-nothing: it returns true only when all `length` bytes were read.
bool RawDevice::ReadAt(std::uint64_t offset, void* buffer, std::uint32_t length) const {
    if (m_image) {
        return m_image->ReadAt(offset, buffer, length);
    }
    auto* out = static_cast<unsigned char*>(buffer);
    std::uint32_t done = 0;
    while (done < length) {
        const std::uint64_t position = offset + done;
        // A wrap of offset + done shows up as a position below `offset`. That case and positions
        // beyond off_t's range are refused before pread.
        if (position < offset ||
            position > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) {
            return false;
        }
        // pread reads at an explicit offset without moving the file position, which is why ReadAt
        // can be const.
        const ssize_t got = ::pread(m_fd, out + done, length - done, static_cast<off_t>(position));
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        if (got == 0) {
            return false; // end of the device before the bytes asked for
        }
        done += static_cast<std::uint32_t>(got);
    }
    return true;
}

} // namespace platform
