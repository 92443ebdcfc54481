// The system side of the code page on Windows: the system's case mapping (CharUpperBuffW), its
// converters (WideCharToMultiByte) for code page 936 and for the ANSI code page (GetACP) that
// every narrow path and name of the process is written in, and that page's lead bytes
// (IsDBCSLeadByte).
#include "platform/codepage_system.h"

#include "platform/win32/windows_api.h"

namespace platform::detail {
namespace {

constexpr UINT kGbkCodePage = 936;
constexpr UINT kGb18030CodePage = 54936;

} // namespace

char32_t SystemUpperCase(char32_t cp) {
    // Characters outside the Basic Multilingual Plane have no simple case mapping that the
    // system applies to file names.
    if (cp > 0xFFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        return cp;
    }
    WCHAR unit = static_cast<WCHAR>(cp);
    ::CharUpperBuffW(&unit, 1);
    return unit;
}

namespace {

// `input` (UTF-32LE) in `codePage`. No best-fit mapping: a character the page lacks becomes
// '?', never a look-alike that could name another file.
std::string Utf32LeToCodePage(UINT codePage, const std::string& input) {
    std::wstring wide;
    wide.reserve(input.size() / 4);
    for (std::size_t k = 0; k + 4 <= input.size(); k += 4) {
        char32_t cp = 0;
        for (int b = 3; b >= 0; --b) {
            cp = (cp << 8) | static_cast<std::uint8_t>(input[k + static_cast<std::size_t>(b)]);
        }
        // The ANSI code pages have no character outside the Basic Multilingual Plane: one '?'
        // for the whole character, not one for each half of its surrogate pair.
        wide.push_back(cp <= 0xFFFF ? static_cast<WCHAR>(cp) : L'?');
    }
    if (wide.empty()) {
        return std::string();
    }
    const int size = ::WideCharToMultiByte(codePage, WC_NO_BEST_FIT_CHARS, wide.data(),
                                           static_cast<int>(wide.size()), nullptr, 0, "?", nullptr);
    if (size <= 0) {
        return std::string(wide.size(), '?');
    }
    std::string out(static_cast<std::size_t>(size), '\0');
    ::WideCharToMultiByte(codePage, WC_NO_BEST_FIT_CHARS, wide.data(),
                          static_cast<int>(wide.size()), out.data(), size, "?", nullptr);
    return out;
}

} // namespace

std::string SystemUtf32LeToGbk(std::string input) {
    return Utf32LeToCodePage(kGbkCodePage, input);
}

std::string SystemUtf32LeToAnsi(std::string input) {
    return Utf32LeToCodePage(CP_ACP, input);
}

bool SystemIsLeadByte(std::uint8_t b) {
    return ::IsDBCSLeadByte(b) != FALSE;
}

AnsiCodePageId SystemCodePage() {
    switch (::GetACP()) {
    case CP_UTF8:
        return AnsiCodePageId::Utf8;
    case kGbkCodePage:
    case kGb18030CodePage:
        return AnsiCodePageId::Gbk;
    default:
        break;
    }
    // Any other double-byte page (932, 949, 950): its lead bytes come from the system.
    if (CPINFO info{}; ::GetCPInfo(CP_ACP, &info) && info.MaxCharSize == 2) {
        return AnsiCodePageId::SystemDoubleByte;
    }
    return AnsiCodePageId::SingleByte;
}

} // namespace platform::detail
