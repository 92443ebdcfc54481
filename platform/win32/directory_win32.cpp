// Win32 implementation of the Directory class and the folder-level helpers of platform/file.h.
// A Directory holds an open handle to its folder, shared for reading and writing but not for
// deletion, so the folder cannot be renamed or removed under the files made in it; names are
// resolved below the path the handle really has (GetFinalPathNameByHandleA), never below a
// path text that could have changed since it was opened.
#include "platform/codepage.h"
#include "platform/file.h"

#include "platform/win32/windows_api.h"

#include <vector>

namespace platform {
namespace {

using win32::FromHandle;
using win32::ToHandle;

// A name of one component: no separator, no drive or stream colon, not "." or "..".
bool IsPlainName(const std::string& name) {
    if (name.empty() || name == "." || name == "..") {
        return false;
    }
    const AnsiCodePage& codePage = ActiveCodePage();
    return codePage.FindLast(name, '\\') == AnsiCodePage::npos &&
           codePage.FindLast(name, '/') == AnsiCodePage::npos &&
           codePage.FindLast(name, ':') == AnsiCodePage::npos;
}

HANDLE OpenFolderHandle(const std::string& path) {
    const std::string target = path.empty() ? std::string(".") : path;
    return ::CreateFileA(target.c_str(), FILE_LIST_DIRECTORY | FILE_TRAVERSE | SYNCHRONIZE,
                         FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

bool IsFolderHandle(HANDLE handle) {
    BY_HANDLE_FILE_INFORMATION info{};
    return ::GetFileInformationByHandle(handle, &info) &&
           (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// The full path of the folder the handle refers to, ending without a separator.
std::string FolderPathOf(NativeFile folder) {
    std::vector<char> buffer(MAX_PATH + 1);
    for (int attempt = 0; attempt < 2; ++attempt) {
        const DWORD length = ::GetFinalPathNameByHandleA(ToHandle(folder), buffer.data(),
                                                         static_cast<DWORD>(buffer.size()),
                                                         FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (length == 0) {
            return std::string();
        }
        if (length < buffer.size()) {
            std::string path(buffer.data(), length);
            // Only a whole '\\' character: in code page 936 a name may end in a character
            // whose trail byte is 0x5C, and cutting that byte would join the folder's name to
            // the next one and put files beside the folder instead of in it.
            if (!path.empty() && ActiveCodePage().FindLast(path, '\\') == path.size() - 1) {
                path.pop_back();
            }
            return path;
        }
        buffer.resize(length + 1);
    }
    return std::string();
}

bool IsNameTaken(DWORD error) {
    return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS;
}

// Splits `relative` at its separators; false when a component climbs out or is empty.
bool SplitComponents(const std::string& relative, std::vector<std::string>& parts) {
    std::size_t start = 0;
    while (start <= relative.size()) {
        std::size_t end = start;
        const AnsiCodePage& codePage = ActiveCodePage();
        while (end < relative.size() && relative[end] != kPathSeparator && relative[end] != '/') {
            end += codePage.CharLength(relative, end);
        }
        std::string part = relative.substr(start, end - start);
        if (!part.empty()) {
            if (!IsPlainName(part)) {
                return false;
            }
            parts.push_back(std::move(part));
        }
        start = end + 1;
    }
    return true;
}

} // namespace

Directory::~Directory() {
    if (IsOpen()) {
        ::CloseHandle(ToHandle(m_fd));
    }
}

Directory& Directory::operator=(Directory&& other) noexcept {
    if (this != &other) {
        if (IsOpen()) {
            ::CloseHandle(ToHandle(m_fd));
        }
        m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
}

Directory Directory::Open(const std::string& path) {
    HANDLE handle = OpenFolderHandle(path);
    if (handle == INVALID_HANDLE_VALUE) {
        return Directory();
    }
    if (!IsFolderHandle(handle)) {
        ::CloseHandle(handle);
        return Directory();
    }
    return Directory(FromHandle(handle));
}

Directory Directory::OpenOrCreate(const std::string& path) {
    Directory folder = Open(path);
    if (folder.IsOpen()) {
        return folder;
    }
    const auto [parent, name] = SplitFolderAndName(path);
    if (name.empty() || parent == path) {
        return Directory();
    }
    const Directory above = parent.empty() ? Open("") : OpenOrCreate(parent);
    return above.IsOpen() ? above.OpenOrCreateSubfolder(name) : Directory();
}

Directory Directory::OpenOrCreateSubfolder(const std::string& relativePath) const {
    std::vector<std::string> parts;
    if (!IsOpen() || !SplitComponents(relativePath, parts)) {
        return Directory();
    }
    std::string path = FolderPathOf(m_fd);
    if (path.empty()) {
        return Directory();
    }
    for (const std::string& part : parts) {
        path += kPathSeparator;
        path += part;
        if (!::CreateDirectoryA(path.c_str(), nullptr) && !IsNameTaken(::GetLastError())) {
            return Directory();
        }
    }
    return Open(path);
}

File Directory::CreateNewFile(const std::string& name, CreateNewResult* result, unsigned) const {
    CreateNewResult outcome = CreateNewResult::Failed;
    File file;
    if (IsOpen() && IsPlainName(name)) {
        const std::string folder = FolderPathOf(m_fd);
        if (!folder.empty()) {
            const std::string path = folder + kPathSeparator + name;
            // CREATE_NEW never opens what exists, a link of that name included.
            HANDLE handle = ::CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                          nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
            if (handle != INVALID_HANDLE_VALUE) {
                outcome = CreateNewResult::Created;
                file = File(FromHandle(handle));
            } else if (IsNameTaken(::GetLastError())) {
                outcome = CreateNewResult::NameExists;
            }
        }
    }
    if (result != nullptr) {
        *result = outcome;
    }
    return file;
}

bool Directory::Rename(const std::string& from, const std::string& to) const {
    return RenameTo(from, *this, to);
}

CreateNewResult Directory::RenameNoReplace(const std::string& from, const std::string& to) const {
    if (!IsOpen() || !IsPlainName(from) || !IsPlainName(to)) {
        return CreateNewResult::Failed;
    }
    const std::string folder = FolderPathOf(m_fd);
    if (folder.empty()) {
        return CreateNewResult::Failed;
    }
    // Without MOVEFILE_REPLACE_EXISTING the move is refused when the new name is taken.
    if (::MoveFileExA((folder + kPathSeparator + from).c_str(),
                      (folder + kPathSeparator + to).c_str(), 0)) {
        return CreateNewResult::Created;
    }
    return IsNameTaken(::GetLastError()) ? CreateNewResult::NameExists : CreateNewResult::Failed;
}

bool Directory::RenameTo(const std::string& from, const Directory& target,
                         const std::string& to) const {
    if (!IsOpen() || !target.IsOpen() || !IsPlainName(from) || !IsPlainName(to)) {
        return false;
    }
    const std::string fromFolder = FolderPathOf(m_fd);
    const std::string toFolder = FolderPathOf(target.m_fd);
    return !fromFolder.empty() && !toFolder.empty() &&
           ::MoveFileExA((fromFolder + kPathSeparator + from).c_str(),
                         (toFolder + kPathSeparator + to).c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}

bool Directory::Remove(const std::string& name) const {
    if (!IsOpen() || !IsPlainName(name)) {
        return false;
    }
    const std::string folder = FolderPathOf(m_fd);
    return !folder.empty() && ::DeleteFileA((folder + kPathSeparator + name).c_str()) != 0;
}

bool ReplaceFile(const std::string& path, std::string_view bytes) {
    const auto [folderPath, name] = SplitFolderAndName(path);
    const Directory folder = Directory::Open(folderPath);
    if (!folder.IsOpen() || !IsPlainName(name)) {
        return false;
    }
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        const std::string temporary = name + ".tmp-" + std::to_string(::GetCurrentProcessId()) +
                                      "-" + std::to_string(::GetTickCount() + attempt);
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
            const auto piece =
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
    // A trail byte of a double-byte character can be 0x5C, so the search goes by characters.
    const AnsiCodePage& codePage = ActiveCodePage();
    std::size_t separator = codePage.FindLast(path, kPathSeparator);
    const std::size_t slash = codePage.FindLast(path, '/');
    if (slash != AnsiCodePage::npos && (separator == AnsiCodePage::npos || slash > separator)) {
        separator = slash;
    }
    if (separator == AnsiCodePage::npos) {
        return {std::string(), path};
    }
    std::string folder = path.substr(0, separator);
    // "C:" alone names the drive's current folder; the root is "C:\".
    if (folder.empty() || (folder.size() == 2 && folder[1] == ':')) {
        folder += kPathSeparator;
    }
    return {folder, path.substr(separator + 1)};
}

} // namespace platform
