// POSIX implementation of platform::Directory: folders reached one component at a time with
// O_NOFOLLOW, and files made, renamed and removed relative to the folder's descriptor.
#include "platform/file.h"

#include "platform/invoking_user.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace platform {
namespace {

// The kernel's own limit on the links one lookup follows (MAXSYMLINKS); a loop of links ends
// here as a failure.
constexpr int kMaxLinksFollowed = 40;

class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : m_fd(fd) {}
    ~UniqueFd() {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    UniqueFd(UniqueFd&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) {
            UniqueFd gone(std::exchange(m_fd, std::exchange(other.m_fd, -1)));
        }
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    [[nodiscard]] int Get() const { return m_fd; }
    [[nodiscard]] bool IsOpen() const { return m_fd >= 0; }
    int Release() { return std::exchange(m_fd, -1); }

private:
    int m_fd = -1;
};

struct WalkState {
    bool create = false;
    // Running as root, links that another user may have planted are not followed.
    bool guardLinks = false;
    int linksFollowed = 0;
};

bool IsPlainName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos;
}

// A folder descriptor usable only as the base of *at calls: it needs no read permission, only
// the search permission every lookup needs anyway.
UniqueFd OpenFolderAt(int base, const char* name) {
    UniqueFd fd(::openat(base, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    if (fd.IsOpen() && (::fstat(fd.Get(), &st) != 0 || !S_ISDIR(st.st_mode))) {
        errno = ENOTDIR;
        return UniqueFd();
    }
    return fd;
}

void HandFolderToInvokingUser(int fd) {
    if (const auto user = InvokingUser()) {
        (void)::fchownat(fd, "", user->uid, user->gid, AT_EMPTY_PATH);
    }
}

std::string ReadLinkAt(int base, const char* name) {
    std::vector<char> buffer(256);
    for (;;) {
        const ssize_t n = ::readlinkat(base, name, buffer.data(), buffer.size());
        if (n < 0) {
            return {};
        }
        if (static_cast<std::size_t>(n) < buffer.size()) {
            return std::string(buffer.data(), static_cast<std::size_t>(n));
        }
        if (buffer.size() >= 65536) {
            return {};
        }
        buffer.resize(buffer.size() * 2);
    }
}

UniqueFd WalkTo(int base, std::string_view path, WalkState& walk);

// Follows the symbolic link `name` in the folder `at`, when it may be followed.
UniqueFd FollowLink(int at, const std::string& name, WalkState& walk) {
    struct stat link {};
    if (::fstatat(at, name.c_str(), &link, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(link.st_mode) ||
        ++walk.linksFollowed > kMaxLinksFollowed) {
        return UniqueFd();
    }
    const std::string target = ReadLinkAt(at, name.c_str());
    if (target.empty()) {
        return UniqueFd();
    }
    // Nothing is made on the far side of a link: a dangling link stays a failure.
    WalkState inner = walk;
    inner.create = false;
    UniqueFd reached = WalkTo(at, target, inner);
    walk.linksFollowed = inner.linksFollowed;
    if (!reached.IsOpen() || !walk.guardLinks || link.st_uid == 0) {
        return reached;
    }
    // A user can point a link of theirs anywhere, but can only own folders of their own: a
    // link that leads into a folder of someone else is one this program must not write
    // through.
    struct stat folder {};
    if (::fstat(reached.Get(), &folder) != 0 || folder.st_uid != link.st_uid) {
        return UniqueFd();
    }
    return reached;
}

UniqueFd WalkTo(int base, std::string_view path, WalkState& walk) {
    UniqueFd current = path.starts_with('/')
                           ? OpenFolderAt(AT_FDCWD, "/")
                           : UniqueFd(::openat(base, ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    while (current.IsOpen() && !path.empty()) {
        const std::size_t slash = path.find('/');
        const std::string name(path.substr(0, slash));
        path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
        if (name.empty() || name == ".") {
            continue;
        }
        UniqueFd next = OpenFolderAt(current.Get(), name.c_str());
        if (!next.IsOpen() && errno == ENOENT && walk.create && name != "..") {
            if (::mkdirat(current.Get(), name.c_str(), kPrivateFolderMode) == 0) {
                next = OpenFolderAt(current.Get(), name.c_str());
                if (next.IsOpen()) {
                    HandFolderToInvokingUser(next.Get());
                }
            } else if (errno == EEXIST) {
                next = OpenFolderAt(current.Get(), name.c_str());
            }
        }
        if (!next.IsOpen() && (errno == ELOOP || errno == ENOTDIR)) {
            next = FollowLink(current.Get(), name, walk);
        }
        current = std::move(next);
    }
    return current;
}

UniqueFd OpenFolder(int base, const std::string& path, bool create) {
    WalkState walk;
    walk.create = create;
    walk.guardLinks = ::geteuid() == 0;
    return WalkTo(base, path, walk);
}

} // namespace

Directory::~Directory() {
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

Directory& Directory::operator=(Directory&& other) noexcept {
    if (this != &other) {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
        m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
}

Directory Directory::Open(const std::string& path) {
    return Directory(OpenFolder(AT_FDCWD, path, false).Release());
}

Directory Directory::OpenOrCreate(const std::string& path) {
    return Directory(OpenFolder(AT_FDCWD, path, true).Release());
}

Directory Directory::OpenOrCreateSubfolder(const std::string& relativePath) const {
    if (m_fd < 0 || relativePath.starts_with('/')) {
        return Directory();
    }
    return Directory(OpenFolder(m_fd, relativePath, true).Release());
}

File Directory::CreateNewFile(const std::string& name, CreateNewResult* result,
                              unsigned mode) const {
    int fd = -1;
    if (m_fd >= 0 && IsPlainName(name)) {
        // O_EXCL with O_CREAT refuses an existing name, dangling symbolic links included, so an
        // existing file is never truncated or written through.
        fd = ::openat(m_fd, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                      static_cast<mode_t>(mode));
    } else {
        errno = EINVAL;
    }
    if (fd >= 0) {
        GiveToInvokingUser(fd);
    }
    if (result != nullptr) {
        *result = fd >= 0
                      ? CreateNewResult::Created
                      : (errno == EEXIST ? CreateNewResult::NameExists : CreateNewResult::Failed);
    }
    return File(fd);
}

bool Directory::Rename(const std::string& from, const std::string& to) const {
    return RenameTo(from, *this, to);
}

bool Directory::RenameTo(const std::string& from, const Directory& target,
                         const std::string& to) const {
    return m_fd >= 0 && target.m_fd >= 0 && IsPlainName(from) && IsPlainName(to) &&
           ::renameat(m_fd, from.c_str(), target.m_fd, to.c_str()) == 0;
}

CreateNewResult Directory::RenameNoReplace(const std::string& from, const std::string& to) const {
    if (m_fd < 0 || !IsPlainName(from) || !IsPlainName(to)) {
        return CreateNewResult::Failed;
    }
    if (::renameat2(m_fd, from.c_str(), m_fd, to.c_str(), RENAME_NOREPLACE) == 0) {
        return CreateNewResult::Created;
    }
    if (errno == EEXIST) {
        return CreateNewResult::NameExists;
    }
    if (errno != EINVAL && errno != ENOSYS) {
        return CreateNewResult::Failed;
    }
    // A file system without RENAME_NOREPLACE: a second name made with link() is refused just
    // as well when taken, and the first name then goes.
    if (::linkat(m_fd, from.c_str(), m_fd, to.c_str(), 0) != 0) {
        return errno == EEXIST ? CreateNewResult::NameExists : CreateNewResult::Failed;
    }
    (void)::unlinkat(m_fd, from.c_str(), 0);
    return CreateNewResult::Created;
}

bool Directory::Remove(const std::string& name) const {
    return m_fd >= 0 && IsPlainName(name) && ::unlinkat(m_fd, name.c_str(), 0) == 0;
}

bool ReplaceFile(const std::string& path, std::string_view bytes) {
    const auto [folderPath, name] = SplitFolderAndName(path);
    const Directory folder = Directory::Open(folderPath);
    if (!folder.IsOpen() || !IsPlainName(name)) {
        return false;
    }
    // A hidden name of its own beside the target, never one that exists already.
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string temporary = "." + name + ".tmp-" + std::to_string(::getpid()) + "-" +
                                      std::to_string(counter.fetch_add(1));
        CreateNewResult result = CreateNewResult::Failed;
        File file = folder.CreateNewFile(temporary, &result);
        if (result == CreateNewResult::NameExists) {
            continue;
        }
        if (!file.IsOpen()) {
            return false;
        }
        bool written = true;
        for (std::size_t done = 0; written && done < bytes.size();) {
            const std::uint32_t piece =
                static_cast<std::uint32_t>(std::min<std::size_t>(bytes.size() - done, 1u << 20));
            written = file.Write(bytes.data() + done, piece);
            done += piece;
        }
        written = file.Close() && written;
        if (written && folder.Rename(temporary, name)) {
            return true;
        }
        (void)folder.Remove(temporary);
        return false;
    }
    return false;
}

std::pair<std::string, std::string> SplitFolderAndName(const std::string& path) {
    const std::size_t slash = path.rfind(kPathSeparator);
    if (slash == std::string::npos) {
        return {std::string(), path};
    }
    return {slash == 0 ? std::string(1, kPathSeparator) : path.substr(0, slash),
            path.substr(slash + 1)};
}

} // namespace platform
