// POSIX implementation of platform/output_folder.h.
#include "platform/output_folder.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

CreateNewResult RenameNoReplace(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        return CreateNewResult::Created;
    }
    if (errno == EEXIST) {
        return CreateNewResult::NameExists;
    }
    // File systems without an atomic no-replace rename (some network and FUSE ones) still
    // refuse a link to a taken name.
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) {
        return CreateNewResult::Failed;
    }
    // The fallback keeps the no-replace rule, because link also fails with EEXIST when the name is
    // taken.
    if (::link(from.c_str(), to.c_str()) != 0) {
        return errno == EEXIST ? CreateNewResult::NameExists : CreateNewResult::Failed;
    }
    ::unlink(from.c_str());
    return CreateNewResult::Created;
}

bool MakeSubfolders(const std::string& base, const std::string& relative) {
    std::string path = base;
    std::size_t start = 0;
    // `<=` lets the last component, which no separator follows, be taken: for "a/b", start 0
    // yields "a", start 2 yields "b", and start 4 ends the loop.
    while (start <= relative.size()) {
        std::size_t end = relative.find(kPathSeparator, start);
        if (end == std::string::npos) {
            end = relative.size();
        }
        const std::string component = relative.substr(start, end - start);
        start = end + 1;
        // Empty components, from doubled or trailing separators, and "." add nothing to the path.
        if (component.empty() || component == ".") {
            continue;
        }
        // Refusing ".." keeps every folder this makes below `base`.
        if (component == "..") {
            return false;
        }
        if (!path.empty() && path.back() != kPathSeparator) {
            path += kPathSeparator;
        }
        path += component;
        // An existing name passes mkdir; lstat, which does not follow a link, then accepts it only
        // as a real folder.
        if (::mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) {
            return false;
        }
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
            return false;
        }
    }
    return true;
}

} // namespace platform
