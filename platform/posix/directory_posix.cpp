// POSIX implementation of platform/directory.h.
#include "platform/directory.h"
#include "platform/foreign_drive.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace platform {

// State serves one of two modes, chosen in Open: a live DIR stream, or a foreign drive's listing
// with `dir` left null. Next tells the two apart only by whether `dir` is null.
struct DirectoryEnumeration::State {
    DIR* dir = nullptr;
    // This is the st_dev of the folder that was opened. Next compares each entry's device against
    // it to mark entries that sit on a different file system.
    dev_t device = 0;
    // A folder of a foreign drive is listed whole at once and handed out from here.
    std::vector<DirectoryEntry> listed;
    // This is the index of the next entry in `listed` to hand out. Next stops once it reaches
    // listed.size().
    std::size_t next = 0;
};

DirectoryEnumeration::DirectoryEnumeration() = default;

DirectoryEnumeration::~DirectoryEnumeration() {
    Close();
}

bool DirectoryEnumeration::Open(const std::string& directory) {
    // Any earlier listing is released first, so calling Open again on the same object cannot leak
    // the previous stream.
    Close();
    std::string inner;
    if (const auto drive = FindForeignDrive(directory, inner)) {
        auto state = std::make_unique<State>();
        // If the listing fails, m_state stays empty, so every later Next returns false.
        if (!drive->List(inner, state->listed)) {
            return false;
        }
        m_state = std::move(state);
        return true;
    }
    // O_DIRECTORY refuses anything that is not a folder. O_NOFOLLOW refuses a path whose last
    // component is a symbolic link.
    int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        ::close(fd);
        return false;
    }
    // On success fdopendir takes over fd, and closedir in Close releases it. On failure fd is
    // still open and has to be closed here.
    DIR* dir = ::fdopendir(fd);
    if (dir == nullptr) {
        ::close(fd);
        return false;
    }
    m_state = std::make_unique<State>();
    m_state->dir = dir;
    m_state->device = st.st_dev;
    return true;
}

bool DirectoryEnumeration::Next(DirectoryEntry& entry) {
    if (!m_state) {
        return false;
    }
    if (m_state->dir == nullptr) {
        if (m_state->next >= m_state->listed.size()) {
            return false;
        }
        entry = m_state->listed[m_state->next++];
        return true;
    }
    for (;;) {
        // errno is cleared so that, after readdir returns null, it reads zero at the end of the
        // listing and nonzero on a read error.
        errno = 0;
        dirent* d = ::readdir(m_state->dir);
        if (d == nullptr) {
            return false;
        }
        const char* name = d->d_name;
        // "." and ".." are reported as directories without any stat call. Their passedOver is
        // always No.
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) {
            entry.name = name;
            entry.isDirectory = true;
            entry.passedOver = PassedOver::No;
            return true;
        }
        struct stat st {};
        // AT_SYMLINK_NOFOLLOW stats a link itself rather than its target, which lets the S_ISLNK
        // test below see it.
        if (::fstatat(::dirfd(m_state->dir), name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            continue; // vanished or unreadable: as if it had never been listed
        }
        entry.isDirectory = false;
        entry.passedOver = PassedOver::No;
        // The order of tests decides the result. For example, a folder that is a mount point of
        // another file system comes out as OtherFileSystem with isDirectory false, so it is not
        // treated as a subfolder.
        if (S_ISLNK(st.st_mode)) {
            entry.passedOver = PassedOver::SymbolicLink;
        } else if (st.st_dev != m_state->device) {
            entry.passedOver = PassedOver::OtherFileSystem;
        } else if (S_ISDIR(st.st_mode)) {
            entry.isDirectory = true;
        } else if (!S_ISREG(st.st_mode)) {
            entry.passedOver = PassedOver::SpecialFile;
        }
        entry.name = name;
        return true;
    }
}

void DirectoryEnumeration::Close() {
    if (m_state) {
        // A foreign-drive listing has a null `dir` and holds no stream to close.
        if (m_state->dir != nullptr) {
            ::closedir(m_state->dir);
        }
        m_state.reset();
    }
}

} // namespace platform
