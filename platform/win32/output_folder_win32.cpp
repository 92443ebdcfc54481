// Win32 implementation of platform/output_folder.h.
#include "platform/output_folder.h"

#include "platform/win32/windows_api.h"

namespace platform {

CreateNewResult RenameNoReplace(const std::string& from, const std::string& to) {
    const auto [fromFolder, fromName] = SplitFolderAndName(from);
    const auto [toFolder, toName] = SplitFolderAndName(to);
    if (fromFolder != toFolder) {
        return CreateNewResult::Failed;
    }
    const Directory folder = Directory::Open(fromFolder);
    if (!folder.IsOpen()) {
        return CreateNewResult::Failed;
    }
    return folder.RenameNoReplace(fromName, toName);
}

bool MakeSubfolders(const std::string& base, const std::string& relative) {
    const Directory folder = Directory::Open(base);
    // The subfolder walk refuses ".." and every other name that is not one plain component.
    return folder.IsOpen() && folder.OpenOrCreateSubfolder(relative).IsOpen();
}

} // namespace platform
