// Win32 implementation of platform/system_text.h: the ANSI code page through UTF-16.
#include "platform/system_text.h"

#include <climits>

#include "platform/win32/windows_api.h"

namespace platform {

std::string SystemTextToUtf8(std::string_view text) {
    // Empty text and text over INT_MAX / 4 bytes come back unchanged; the limit keeps the byte
    // count within the int that the conversion calls take.
    if (text.empty() || text.size() > INT_MAX / 4) {
        return std::string(text);
    }
    const int length = static_cast<int>(text.size());
    // MB_ERR_INVALID_CHARS makes this size query fail on bytes invalid in the ANSI code page, and
    // such text is returned as it was.
    const int wideLength =
        ::MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, text.data(), length, nullptr, 0);
    if (wideLength <= 0) {
        return std::string(text);
    }
    std::wstring wide(static_cast<std::size_t>(wideLength), L'\0');
    ::MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, text.data(), length, wide.data(),
                          wideLength);
    // Lengths are given explicitly, so no terminator is converted or counted in either step.
    const int utf8Length =
        ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), wideLength, nullptr, 0, nullptr, nullptr);
    if (utf8Length <= 0) {
        return std::string(text);
    }
    std::string utf8(static_cast<std::size_t>(utf8Length), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), wideLength, utf8.data(), utf8Length, nullptr,
                          nullptr);
    return utf8;
}

} // namespace platform
