// Files of the output folder and of the walked tree: create-new without ever touching an
// existing file, open for reading, sequential read and write, 64-bit positioning, cutting or
// extending, deletion. One handle is used by one thread within one operation.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "platform/foreign_drive.h"

namespace platform {

// An open file or folder as the system knows it: a descriptor on POSIX systems, a HANDLE
// (INVALID_HANDLE_VALUE, -1, when closed) on Windows.
#ifdef _WIN32
using NativeFile = std::intptr_t;
#else
using NativeFile = int;
#endif

enum class CreateNewResult {
    Created,
    NameExists, // the name is taken: nothing was touched (the counterpart of ERROR_FILE_EXISTS)
    Failed,     // any other failure
};

class File {
public:
    File() = default;
    ~File() { Close(); }
    File(File&& other) noexcept
        : m_fd(other.m_fd), m_content(std::move(other.m_content)),
          m_contentPosition(other.m_contentPosition) {
        other.m_fd = -1;
    }
    File& operator=(File&& other) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    // A new file open for reading and writing (kPrivateFileMode); fails without touching an
    // existing file or following a symbolic link of that name or, run as root, one planted in
    // its folders (see Directory).
    static File CreateNew(const std::string& path, CreateNewResult* result = nullptr);
    // An existing regular file open for reading only; a path of an attached foreign drive is
    // opened through that drive.
    static File OpenForReading(const std::string& path);

    [[nodiscard]] bool IsOpen() const { return m_fd >= 0 || m_content != nullptr; }

    // Reads up to `length` bytes at the current position; `bytesRead` < `length` at the end.
    [[nodiscard]] bool Read(void* buffer, std::uint32_t length, std::uint32_t& bytesRead);
    // Writes at the current position; true only when every byte was written.
    [[nodiscard]] bool Write(const void* buffer, std::uint32_t length);
    [[nodiscard]] bool Seek(std::uint64_t position);
    // Cuts or extends the file so that it ends at the current position.
    [[nodiscard]] bool SetEndOfFile();
    // Flushes and closes; false when the data may not have reached the file (for example a
    // full disk reported only at close).
    bool Close();

private:
    friend class Directory;
    explicit File(NativeFile fd) : m_fd(fd) {}
    explicit File(std::unique_ptr<FileContent> content) : m_content(std::move(content)) {}
    // Reads of a file of a foreign drive, which has no descriptor of its own.
    bool ReadContent(void* buffer, std::uint32_t length, std::uint32_t& bytesRead);

    NativeFile m_fd = -1;
    std::unique_ptr<FileContent> m_content;
    std::uint64_t m_contentPosition = 0;
};

// Recovered documents and report logs are a victim's private papers: they are made readable
// by their owner only (less the umask), and so are the folders made for them.
constexpr unsigned kPrivateFileMode = 0600;
constexpr unsigned kPrivateFolderMode = 0700;

// An open folder through which files and folders are made, opened, renamed and removed by
// name, never by a path that could be swapped underneath. Run as root for another user, the
// program writes into folders that user controls; a symbolic link planted there must not lead
// it to write anywhere else. So the folder itself is reached one component at a time without
// following links, and a link on the way is followed only when it cannot have been planted:
// when root owns it, or when its owner also owns the folder it leads to. A process that is not
// root follows every link, since the system already holds it to its own rights.
class Directory {
public:
    Directory() = default;
    ~Directory();
    Directory(Directory&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    Directory& operator=(Directory&& other) noexcept;
    Directory(const Directory&) = delete;
    Directory& operator=(const Directory&) = delete;

    // An existing folder; relative paths start at the working folder, "" names it.
    static Directory Open(const std::string& path);
    // The folder, made first with its missing parents (kPrivateFolderMode, handed to the
    // invoking user) when absent.
    static Directory OpenOrCreate(const std::string& path);

    [[nodiscard]] bool IsOpen() const { return m_fd >= 0; }

    // The folder `relativePath` below this one, made first with its missing parents like
    // OpenOrCreate; links on the way are treated as there.
    [[nodiscard]] Directory OpenOrCreateSubfolder(const std::string& relativePath) const;

    // A new file `name` in this folder, open for reading and writing with `mode`, handed to the
    // invoking user; never an existing name, a symbolic link of that name included.
    [[nodiscard]] File CreateNewFile(const std::string& name, CreateNewResult* result = nullptr,
                                     unsigned mode = kPrivateFileMode) const;
    // Renames `from` to `to`, both names in this folder, replacing `to`; never follows a link.
    [[nodiscard]] bool Rename(const std::string& from, const std::string& to) const;
    // Gives the file `from` the name `to` only when `to` is free: NameExists leaves both
    // names as they were, Created means the file now bears `to` (and no longer `from`).
    [[nodiscard]] CreateNewResult RenameNoReplace(const std::string& from,
                                                  const std::string& to) const;
    // The same as Rename from this folder into `target` (on the same file system).
    [[nodiscard]] bool RenameTo(const std::string& from, const Directory& target,
                                const std::string& to) const;
    // Removes the file `name` (a symbolic link itself, never what it points to).
    [[nodiscard]] bool Remove(const std::string& name) const;
    // The descriptor, for the few callers that open files in other ways (O_PATH: it serves as
    // the base of the *at calls only).
    [[nodiscard]] NativeFile Descriptor() const { return m_fd; }

private:
    explicit Directory(NativeFile fd) : m_fd(fd) {}
    NativeFile m_fd = -1;
};

// `path` split at its last separator: the folder ("" for a bare name, "/" for a name in the
// root) and the name.
std::pair<std::string, std::string> SplitFolderAndName(const std::string& path);

// Makes `bytes` the whole content of the file `path`: written into a new file beside it
// (kPrivateFileMode, handed to the invoking user), then renamed over it. A link at `path` is
// replaced rather than written through, and a reader never sees half a file. False when the
// file could not be written; `path` is then as it was.
bool ReplaceFile(const std::string& path, std::string_view bytes);

// Removes the file `path` without following a link in its folders (see Directory).
bool DeleteFile(const std::string& path);

// The character that separates path components on this system.
#ifdef _WIN32
constexpr char kPathSeparator = '\\';
#else
constexpr char kPathSeparator = '/';
#endif

} // namespace platform
