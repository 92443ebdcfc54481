// Profile (INI) reading on Linux.
#include "platform/profile_ini.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <string_view>
#include <unistd.h>

namespace platform {
namespace {

// A settings file is a few lines; anything bigger is not one, and reading it for every key
// would be wasteful.
constexpr std::size_t kMaxProfileFileSize = 1u << 20;

// This override is guarded by the mutex because it is read and set from any thread. An empty
// string means no override is set.
std::mutex g_windowsDirMutex;
std::string g_windowsDirOverride;

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsBlank(s.front())) {
        s.remove_prefix(1);
    }
    while (!s.empty() && IsBlank(s.back())) {
        s.remove_suffix(1);
    }
    return s;
}

char FoldAscii(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

bool EqualsNoCaseAscii(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (FoldAscii(a[i]) != FoldAscii(b[i])) {
            return false;
        }
    }
    return true;
}

// The value is cut to outSize - 1 characters and always terminated. For example, "abcdef" into 4
// bytes gives "abc" and returns 3. A null buffer or size zero returns 0 and writes nothing.
std::uint32_t CopyOut(std::string_view value, char* out, std::uint32_t outSize) {
    if (out == nullptr || outSize == 0) {
        return 0;
    }
    const std::size_t n = value.size() < outSize - 1 ? value.size() : outSize - 1;
    if (n > 0) {
        std::memcpy(out, value.data(), n);
    }
    out[n] = '\0';
    return static_cast<std::uint32_t>(n);
}

// Letters map to 10 through 35. Any other character gives 99, which is never a valid digit, so it
// ends the digit loop in every base.
int DigitValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'z') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'Z') {
        return c - 'A' + 10;
    }
    return 99;
}

} // namespace

// The folder is chosen in order: the override, then DOCSALVE_WINDOWS_DIR if it is not empty, then
// /etc.
std::string WindowsDirectory() {
    {
        std::lock_guard<std::mutex> lock(g_windowsDirMutex);
        if (!g_windowsDirOverride.empty()) {
            return g_windowsDirOverride;
        }
    }
    const char* env = std::getenv("DOCSALVE_WINDOWS_DIR");
    if (env != nullptr && *env != '\0') {
        return env;
    }
    return "/etc";
}

void SetWindowsDirectoryOverride(const std::string& folder) {
    std::lock_guard<std::mutex> lock(g_windowsDirMutex);
    g_windowsDirOverride = folder;
}

// A name containing '/' is used as given. A bare name such as "app.ini" becomes "/etc/app.ini"
// when no override or variable is set.
std::string ResolveProfilePath(const std::string& fileName) {
    if (fileName.find('/') != std::string::npos) {
        return fileName;
    }
    std::string folder = WindowsDirectory();
    if (folder.empty() || folder.back() != '/') {
        folder += '/';
    }
    return folder + fileName;
}

bool ReadSmallTextFile(const std::string& path, std::string& text) {
    text.clear();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    char buffer[4096];
    bool ok = true;
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            ok = false;
            break;
        }
        if (got == 0) {
            break;
        }
        // The test is written as a subtraction so it cannot overflow. Any file that grows past
        // kMaxProfileFileSize fails, and the text is cleared.
        if (static_cast<std::size_t>(got) > kMaxProfileFileSize - text.size()) {
            ok = false;
            break;
        }
        text.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    if (!ok) {
        text.clear();
    }
    return ok;
}

bool FindProfileValue(const std::string& text, const std::string& section, const std::string& key,
                      std::string& value) {
    std::string_view rest(text);
    // Editors on Linux sometimes save a byte-order mark; it is not part of the first line.
    if (rest.substr(0, 3) == "\xEF\xBB\xBF") {
        rest.remove_prefix(3);
    }
    const std::string_view wantSection = Trim(section);
    const std::string_view wantKey = Trim(key);
    // An empty section matches only the lines before the first header, because any header later
    // sets inSection by comparing its name with the empty string.
    bool inSection = wantSection.empty();
    while (!rest.empty()) {
        const std::size_t eol = rest.find('\n');
        std::string_view line = rest.substr(0, eol);
        // When there is no newline, the whole remainder is taken as the last line.
        rest.remove_prefix(eol == std::string_view::npos ? rest.size() : eol + 1);
        line = Trim(line);
        // Only whole lines starting with ';' are comments. A ';' after a value stays part of the
        // value.
        if (line.empty() || line.front() == ';') {
            continue;
        }
        if (line.front() == '[') {
            // A header with no closing ']' takes the rest of the line as its name.
            const std::size_t close = line.find(']');
            const std::string_view name =
                Trim(line.substr(1, close == std::string_view::npos ? line.size() - 1 : close - 1));
            // The first section of a name is the one that counts; a later repeat is ignored.
            if (inSection && !wantSection.empty()) {
                // Once the wanted section has been entered, the next header ends the search.
                return false;
            }
            inSection = EqualsNoCaseAscii(name, wantSection);
            continue;
        }
        if (!inSection) {
            continue;
        }
        // A line without '=' names no key: Windows neither lists it nor reads a value from it,
        // so asking for it gives the caller's default, not an empty value.
        const std::size_t eq = line.find('=');
        if (eq == std::string_view::npos) {
            continue;
        }
        const std::string_view name = Trim(line.substr(0, eq));
        if (!EqualsNoCaseAscii(name, wantKey)) {
            continue;
        }
        std::string_view v = Trim(line.substr(eq + 1));
        // One pair of matching quotes is removed: "a b" in double quotes gives a b, while a value
        // that opens with " and closes with ' is kept as is.
        if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) {
            v = v.substr(1, v.size() - 2);
        }
        value.assign(v);
        return true;
    }
    return false;
}

std::uint32_t GetPrivateProfileStringA(const char* section, const char* key,
                                       const char* defaultValue, char* out, std::uint32_t outSize,
                                       const char* fileName) {
    // Trailing spaces of the default are dropped before it is copied out.
    std::string_view def = defaultValue == nullptr ? std::string_view{} : defaultValue;
    while (!def.empty() && def.back() == ' ') {
        def.remove_suffix(1);
    }
    // A null section, key or file name yields the trimmed default.
    if (section == nullptr || key == nullptr || fileName == nullptr) {
        return CopyOut(def, out, outSize);
    }
    std::string text;
    std::string value;
    if (!ReadSmallTextFile(ResolveProfilePath(fileName), text) ||
        !FindProfileValue(text, section, key, value)) {
        return CopyOut(def, out, outSize);
    }
    return CopyOut(value, out, outSize);
}

std::uint32_t GetPrivateProfileIntA(const char* section, const char* key, int defaultValue,
                                    const char* fileName) {
    char buffer[256];
    // An empty or missing value returns the default. A non-empty value with no digits, such as
    // "abc", returns 0 instead.
    if (GetPrivateProfileStringA(section, key, "", buffer, sizeof buffer, fileName) == 0) {
        return static_cast<std::uint32_t>(defaultValue);
    }
    std::string_view s(buffer);
    while (!s.empty() && IsBlank(s.front())) {
        s.remove_prefix(1);
    }
    bool negative = false;
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    unsigned base = 10;
    // The prefixes 0x, 0o and 0b pick base 16, 8 or 2, so "0x1F" gives 31. Any other second
    // character leaves base 10, so "08" gives 8.
    if (s.size() >= 2 && s[0] == '0') {
        const char p = FoldAscii(s[1]);
        base = p == 'X' ? 16 : p == 'O' ? 8 : p == 'B' ? 2 : 10;
        if (base != 10) {
            s.remove_prefix(2);
        }
    }
    std::uint32_t result = 0;
    for (const char c : s) {
        const int d = DigitValue(c);
        if (d >= static_cast<int>(base)) {
            break;
        }
        // Parsing stops at the first character that is not a digit, so "12abc" gives 12. Overflow
        // wraps modulo 2^32.
        result = result * base + static_cast<std::uint32_t>(d);
    }
    // A negative value is returned in two's complement: "-5" gives 4294967291.
    return negative ? 0u - result : result;
}

} // namespace platform
