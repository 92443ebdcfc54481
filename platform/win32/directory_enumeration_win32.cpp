// Win32 implementation of platform/directory.h: FindFirstFileA and FindNextFileA. Reparse
// points (symbolic links, junctions, mounted volumes) are passed over, so the walk stays on
// its volume and cannot loop; devices never appear in a folder listing on Windows. A folder of
// an attached foreign drive (a volume in an image) is listed through that drive.
#include "platform/directory.h"
#include "platform/foreign_drive.h"

#include <vector>

#include "platform/codepage.h"

#include "platform/win32/windows_api.h"

namespace platform {

struct DirectoryEnumeration::State {
    HANDLE find = INVALID_HANDLE_VALUE;
    WIN32_FIND_DATAA pending{};
    bool hasPending = false;
    // A folder of a foreign drive is listed whole at once and handed out from here.
    std::vector<DirectoryEntry> listed;
    std::size_t next = 0;
};

DirectoryEnumeration::DirectoryEnumeration() = default;

DirectoryEnumeration::~DirectoryEnumeration() {
    Close();
}

bool DirectoryEnumeration::Open(const std::string& directory) {
    Close();
    std::string inner;
    if (const auto drive = FindForeignDrive(directory, inner)) {
        auto state = std::make_unique<State>();
        if (!drive->List(inner, state->listed)) {
            return false;
        }
        m_state = std::move(state);
        return true;
    }
    std::string pattern = directory;
    // Only a whole '\\' character ends the name: in a double-byte code page such as 936 the
    // trail byte of a character may be 0x5C, and taking it for a separator would list the
    // parent's entries that begin with that name instead of the folder's own.
    const bool endsInSeparator =
        !pattern.empty() &&
        (pattern.back() == '/' || ActiveCodePage().FindLast(pattern, '\\') == pattern.size() - 1);
    if (!endsInSeparator) {
        pattern += '\\';
    }
    pattern += '*';
    auto state = std::make_unique<State>();
    state->find = ::FindFirstFileA(pattern.c_str(), &state->pending);
    if (state->find == INVALID_HANDLE_VALUE) {
        return false;
    }
    state->hasPending = true;
    m_state = std::move(state);
    return true;
}

bool DirectoryEnumeration::Next(DirectoryEntry& entry) {
    if (!m_state) {
        return false;
    }
    if (m_state->find == INVALID_HANDLE_VALUE) {
        if (m_state->next >= m_state->listed.size()) {
            return false;
        }
        entry = m_state->listed[m_state->next++];
        return true;
    }
    if (!m_state->hasPending && !::FindNextFileA(m_state->find, &m_state->pending)) {
        return false;
    }
    m_state->hasPending = false;
    const WIN32_FIND_DATAA& data = m_state->pending;
    entry.name = data.cFileName;
    entry.isDirectory = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    entry.passedOver = PassedOver::No;
    if (entry.name != "." && entry.name != ".." &&
        (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        entry.passedOver = data.dwReserved0 == IO_REPARSE_TAG_MOUNT_POINT
                               ? PassedOver::OtherFileSystem
                               : PassedOver::SymbolicLink;
        entry.isDirectory = false;
    } else if ((data.dwFileAttributes & FILE_ATTRIBUTE_DEVICE) != 0) {
        entry.passedOver = PassedOver::SpecialFile;
    }
    return true;
}

void DirectoryEnumeration::Close() {
    if (m_state) {
        if (m_state->find != INVALID_HANDLE_VALUE) {
            ::FindClose(m_state->find);
        }
        m_state.reset();
    }
}

} // namespace platform
