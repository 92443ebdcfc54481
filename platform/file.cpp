// The parts of the File class that need no system call: taking over another File (a handle or
// the content of a foreign drive's file) and creating a new file through its folder.
#include "platform/file.h"

namespace platform {

File& File::operator=(File&& other) noexcept {
    if (this != &other) {
        Close();
        m_fd = other.m_fd;
        other.m_fd = -1;
        m_content = std::move(other.m_content);
        m_contentPosition = other.m_contentPosition;
    }
    return *this;
}

File File::CreateNew(const std::string& path, CreateNewResult* result) {
    const auto [folder, name] = SplitFolderAndName(path);
    return Directory::Open(folder).CreateNewFile(name, result);
}

} // namespace platform
