// Log file operations over POSIX descriptors.
#include "platform/log_file.h"

#include "platform/file.h"
#include "platform/invoking_user.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

std::unique_ptr<LogFile> LogFile::OpenAlways(const std::string& path) {
    const auto [folderPath, name] = SplitFolderAndName(path);
    if (name.empty()) {
        return nullptr;
    }
    // The log's folder is usually the user's own: it is reached without following a link the
    // user may have planted, and the file is opened relative to it (see Directory).
    const Directory folder = Directory::Open(folderPath);
    if (!folder.IsOpen()) {
        return nullptr;
    }
    // O_APPEND makes the seek to the end and the write one step, so a line from another
    // process that appends to the same file at the same moment cannot be overwritten.
    int fd =
        ::openat(folder.Descriptor(), name.c_str(),
                 O_RDWR | O_CREAT | O_EXCL | O_APPEND | O_NOFOLLOW | O_CLOEXEC, kPrivateFileMode);
    if (fd >= 0) {
        GiveToInvokingUser(fd); // a new log belongs to the user the program runs for
    } else if (errno == EEXIST) {
        // O_NONBLOCK keeps a FIFO planted under the name from holding up the open; anything
        // but a plain file is refused below.
        fd = ::openat(folder.Descriptor(), name.c_str(),
                      O_RDWR | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        struct stat st {};
        // A second name of the file would let a user who may not write some file get lines
        // appended to it: root only appends to a file that has no other name.
        if (fd >= 0 &&
            (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
             (::geteuid() == 0 && st.st_nlink != 1) || ::fcntl(fd, F_SETFL, O_APPEND) != 0)) {
            ::close(fd);
            fd = -1;
        }
    }
    if (fd < 0) {
        return nullptr;
    }
    return std::make_unique<LogFile>(Key{}, fd);
}

LogFile::~LogFile() {
    ::close(m_fd);
}

std::optional<std::uint64_t> LogFile::Size() const {
    struct stat st {};
    if (::fstat(m_fd, &st) != 0 || st.st_size < 0) {
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(st.st_size);
}

bool LogFile::Append(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t wrote = ::write(m_fd, bytes.data(), bytes.size());
        if (wrote < 0 && errno == EINTR) {
            continue;
        }
        if (wrote <= 0) {
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(wrote));
    }
    return true;
}

bool DeleteLogFile(const std::string& path) {
    return DeleteFile(path);
}

bool MoveLogFile(const std::string& from, const std::string& to) {
    const auto [fromFolder, fromName] = SplitFolderAndName(from);
    const auto [toFolder, toName] = SplitFolderAndName(to);
    return Directory::Open(fromFolder).RenameTo(fromName, Directory::Open(toFolder), toName);
}

} // namespace platform
