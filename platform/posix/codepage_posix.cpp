// The system side of the code page on POSIX systems: glibc's Unicode case tables, iconv for
// GBK, and the charset of the locale the environment asks for.
#include "platform/codepage_system.h"

#include <cerrno>
#include <cstdint>
#include <iconv.h>
#include <langinfo.h>
#include <locale.h>
#include <memory>
#include <type_traits>
#include <wctype.h>

namespace platform::detail {
namespace {

constexpr char kReplacement = '?';

// The C.UTF-8 locale carries glibc's full Unicode case tables whatever the process locale is,
// so folding does not depend on LANG. Created once and never freed: it is shared by all threads
// for the life of the process.
locale_t CaseLocale() {
    static const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{});
    return locale;
}

struct IconvClose {
    void operator()(iconv_t cd) const noexcept { iconv_close(cd); }
};
using IconvPtr = std::unique_ptr<std::remove_pointer_t<iconv_t>, IconvClose>;

// An iconv descriptor keeps conversion state, so each thread needs its own.
iconv_t GbkConverter() {
    thread_local IconvPtr converter = [] {
        iconv_t cd = iconv_open("CP936", "UTF-32LE");
        if (cd == reinterpret_cast<iconv_t>(-1))
            cd = iconv_open("GBK", "UTF-32LE");
        return IconvPtr(cd == reinterpret_cast<iconv_t>(-1) ? nullptr : cd);
    }();
    return converter.get();
}

// ASCII kept, every other character '?': what is known of a charset without a converter.
std::string AsciiOrReplacement(const std::string& utf32) {
    std::string out;
    out.reserve(utf32.size() / 4);
    for (std::size_t k = 0; k + 4 <= utf32.size(); k += 4) {
        const auto cp = static_cast<std::uint8_t>(utf32[k]);
        const bool ascii = utf32[k + 1] == 0 && utf32[k + 2] == 0 && utf32[k + 3] == 0 && cp < 0x80;
        out.push_back(ascii ? static_cast<char>(cp) : kReplacement);
    }
    return out;
}

AnsiCodePageId IdForCharset(const char* charset) {
    return charset == nullptr ? AnsiCodePageId::SingleByte : CodePageIdForCharset(charset);
}

// The charset the environment asks for (LC_ALL, LC_CTYPE, LANG), read without touching the
// process's global locale, which a program that never calls setlocale leaves at "C".
AnsiCodePageId LocaleCodePage() {
    if (locale_t env = newlocale(LC_CTYPE_MASK, "", locale_t{}); env != locale_t{}) {
        const AnsiCodePageId id = IdForCharset(nl_langinfo_l(CODESET, env));
        freelocale(env);
        return id;
    }
    return IdForCharset(nl_langinfo(CODESET));
}

} // namespace

char32_t SystemUpperCase(char32_t cp) {
    const locale_t locale = CaseLocale();
    if (locale == locale_t{})
        return cp;
    return static_cast<char32_t>(towupper_l(static_cast<wint_t>(cp), locale));
}

std::string SystemUtf32LeToGbk(std::string input) {
    const std::size_t characters = input.size() / 4;
    iconv_t cd = GbkConverter();
    if (cd == nullptr) {
        return AsciiOrReplacement(input); // no GBK converter installed
    }
    iconv(cd, nullptr, nullptr, nullptr, nullptr);

    // Room for four output bytes per character, more than any GBK (or GB18030) character needs.
    std::string out(characters * 4, '\0');
    char* in = input.data();
    std::size_t inLeft = input.size();
    char* outPtr = out.data();
    std::size_t outLeft = out.size();
    while (inLeft > 0) {
        const std::size_t result = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
        if (result != static_cast<std::size_t>(-1))
            break;
        if (errno == EILSEQ && inLeft >= 4 && outLeft >= 1) {
            *outPtr++ = kReplacement;
            --outLeft;
            in += 4;
            inLeft -= 4;
            continue;
        }
        break; // E2BIG or EINVAL cannot happen with the sizes above; stop rather than loop
    }
    out.resize(out.size() - outLeft);
    return out;
}

// A single-byte locale charset is taken as ASCII: its other characters are not trusted to name
// the same files on every system.
std::string SystemUtf32LeToAnsi(std::string input) {
    return AsciiOrReplacement(input);
}

// No locale here selects the Windows double-byte code pages, so nothing asks.
bool SystemIsLeadByte(std::uint8_t) {
    return false;
}

AnsiCodePageId SystemCodePage() {
    return LocaleCodePage();
}

} // namespace platform::detail
