// POSIX implementation of platform/file.h.
#include "platform/file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

// Foreign-drive content is tried first. A real descriptor is opened only when the path has no such
// content.
File File::OpenForReading(const std::string& path) {
    if (auto content = OpenForeignFile(path)) {
        return File(std::move(content));
    }
    // O_NONBLOCK keeps a FIFO that slipped in from blocking the open; it is then refused below.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        return File();
    }
    struct stat st {};
    // Only regular files are accepted. A FIFO, a device or a folder closes the descriptor and
    // yields an empty File.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return File();
    }
    // Non-blocking mode is switched off again so that later reads wait for data. If F_GETFL fails,
    // the flag stays set.
    int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) {
        (void)::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    }
    return File(fd);
}

// Read loops until `length` bytes have arrived or end of file is reached. A short count at the end
// is still a success: asking for 100 bytes with 30 left gives bytesRead 30 and true.
bool File::Read(void* buffer, std::uint32_t length, std::uint32_t& bytesRead) {
    bytesRead = 0;
    if (m_content) {
        return ReadContent(buffer, length, bytesRead);
    }
    if (m_fd < 0) {
        return false;
    }
    auto* out = static_cast<unsigned char*>(buffer);
    while (bytesRead < length) {
        ssize_t got = ::read(m_fd, out + bytesRead, length - bytesRead);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        if (got == 0) {
            break;
        }
        // `got` is at most length - bytesRead, so the cast always fits in 32 bits.
        bytesRead += static_cast<std::uint32_t>(got);
    }
    return true;
}

// Write loops over partial writes. A write that returns zero counts as failure, so the loop cannot
// spin forever.
bool File::Write(const void* buffer, std::uint32_t length) {
    if (m_fd < 0) {
        return false;
    }
    const auto* in = static_cast<const unsigned char*>(buffer);
    std::uint32_t written = 0;
    while (written < length) {
        ssize_t put = ::write(m_fd, in + written, length - written);
        if (put < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        if (put == 0) {
            return false;
        }
        written += static_cast<std::uint32_t>(put);
    }
    return true;
}

bool File::Seek(std::uint64_t position) {
    if (m_content) {
        // For foreign content only the position is recorded, and no range check is made here.
        m_contentPosition = position;
        return true;
    }
    // A position above INT64_MAX is refused because it would turn negative as a signed off_t.
    if (m_fd < 0 || position > static_cast<std::uint64_t>(INT64_MAX)) {
        return false;
    }
    return ::lseek(m_fd, static_cast<off_t>(position), SEEK_SET) >= 0;
}

bool File::SetEndOfFile() {
    if (m_fd < 0) {
        return false;
    }
    // The file is cut at the current position, so a caller first Seeks to the length it wants to
    // keep.
    off_t here = ::lseek(m_fd, 0, SEEK_CUR);
    return here >= 0 && ::ftruncate(m_fd, here) == 0;
}

bool File::Close() {
    m_content.reset();
    if (m_fd < 0) {
        return true;
    }
    int fd = m_fd;
    // m_fd is reset before close, so a second Close returns true without closing the number again.
    m_fd = -1;
    return ::close(fd) == 0;
}

bool DeleteFile(const std::string& path) {
    const auto [folder, name] = SplitFolderAndName(path);
    // Deletion goes through a handle to the folder and removes the name relative to it.
    return Directory::Open(folder).Remove(name);
}

} // namespace platform
