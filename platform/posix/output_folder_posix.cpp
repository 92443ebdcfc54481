// POSIX implementation of platform/output_folder.h, through folder handles so that, run as root
// for a user, neither a rename nor a new folder goes through a link that user planted.
#include "platform/output_folder.h"

#include <cerrno>

namespace platform {

CreateNewResult RenameNoReplace(const std::string& from, const std::string& to) {
    const auto [fromFolder, fromName] = SplitFolderAndName(from);
    const auto [toFolder, toName] = SplitFolderAndName(to);
    if (fromFolder != toFolder) {
        errno = EXDEV;
        return CreateNewResult::Failed;
    }
    const Directory folder = Directory::Open(fromFolder);
    if (!folder.IsOpen()) {
        return CreateNewResult::Failed;
    }
    return folder.RenameNoReplace(fromName, toName);
}

bool MakeSubfolders(const std::string& base, const std::string& relative) {
    // A component that climbs out of `base` could only come from a damaged or hostile name.
    std::size_t start = 0;
    while (start <= relative.size()) {
        std::size_t end = relative.find(kPathSeparator, start);
        if (end == std::string::npos) {
            end = relative.size();
        }
        if (relative.compare(start, end - start, "..") == 0) {
            return false;
        }
        start = end + 1;
    }
    const Directory folder = Directory::Open(base);
    return folder.IsOpen() && folder.OpenOrCreateSubfolder(relative).IsOpen();
}

} // namespace platform
