// Linux implementation of platform/mount_table.h.
#include "platform/mount_table.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace platform {
namespace {

// mountinfo escapes space, tab, newline and backslash as a backslash and three octal digits.
std::string Unescape(const std::string& field) {
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
        // A backslash is decoded only when followed by three octal digits, the first of them 0 to
        // 3, so the value stays at or below 255. For example, "\040" becomes 0*64+4*8+0 = 32, a
        // space, and a backslash followed by anything else is copied as is.
        if (field[i] == '\\' && field.size() - i >= 4 && field[i + 1] >= '0' &&
            field[i + 1] <= '3' && field[i + 2] >= '0' && field[i + 2] <= '7' &&
            field[i + 3] >= '0' && field[i + 3] <= '7') {
            out += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 +
                                     (field[i + 3] - '0'));
            i += 3;
        } else {
            out += field[i];
        }
    }
    return out;
}

} // namespace

// Each line that has too few fields, lacks the "-" separator, lacks a file system type or source,
// or has a device number that is not numeric is skipped rather than failing the whole parse.
std::vector<MountEntry> ParseMountInfo(const std::string& text) {
    // Fields: id parent major:minor root mountpoint options [optional...] - fstype source opts
    std::vector<MountEntry> entries;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string id, parent, device, root, mountPoint, options;
        if (!(fields >> id >> parent >> device >> root >> mountPoint >> options)) {
            continue;
        }
        std::string field;
        bool separatorSeen = false;
        // The optional fields before "-" vary in number and are read only to find the separator.
        while (fields >> field) {
            if (field == "-") {
                separatorSeen = true;
                break;
            }
        }
        MountEntry entry;
        // Only the type and source after the separator are read. The super options that follow are
        // ignored.
        if (!separatorSeen || !(fields >> entry.fsType >> entry.source)) {
            continue;
        }
        std::size_t colon = device.find(':');
        if (colon == std::string::npos) {
            continue;
        }
        // stoul throws on text that is not a number. The exception is caught, and that line is
        // skipped. "8:1" gives major 8, minor 1.
        try {
            entry.major = static_cast<unsigned>(std::stoul(device.substr(0, colon)));
            entry.minor = static_cast<unsigned>(std::stoul(device.substr(colon + 1)));
        } catch (const std::exception&) {
            continue;
        }
        // The mount point, source and root are unescaped, but the file system type is not.
        entry.mountPoint = Unescape(mountPoint);
        entry.source = Unescape(entry.source);
        entry.root = Unescape(root);
        entries.push_back(std::move(entry));
    }
    return entries;
}

std::vector<MountEntry> ReadMountTable() {
    // If the file cannot be read, the text stays empty and the result is an empty list.
    std::ifstream file("/proc/self/mountinfo");
    std::stringstream text;
    text << file.rdbuf();
    return ParseMountInfo(text.str());
}

// stat follows links. Among all lines whose major:minor match the path's device, the last one in
// the table is kept.
std::optional<MountEntry> MountContaining(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        return std::nullopt;
    }
    std::optional<MountEntry> found;
    for (MountEntry& entry : ReadMountTable()) {
        if (entry.major == major(st.st_dev) && entry.minor == minor(st.st_dev)) {
            found = std::move(entry);
        }
    }
    return found;
}

bool LiesOnDevice(const std::string& path, const std::string& device) {
    // An empty device name never matches.
    if (device.empty()) {
        return false;
    }
    struct stat out {};
    struct stat dev {};
    if (::stat(path.c_str(), &out) != 0) {
        return false;
    }
    // The fast path: `device` names a block device node whose device number equals the one the
    // path lies on. stat follows links, so a link to such a node also matches here.
    if (::stat(device.c_str(), &dev) == 0 && S_ISBLK(dev.st_mode) && dev.st_rdev == out.st_dev) {
        return true;
    }
    // Otherwise the source field of the path's mount is compared with `device`, both as given and
    // after canonical resolves it.
    const auto mount = MountContaining(path);
    if (!mount) {
        return false;
    }
    std::error_code ec;
    const auto canonicalDevice = std::filesystem::canonical(device, ec);
    return mount->source == device || (!ec && mount->source == canonicalDevice.string());
}

} // namespace platform
