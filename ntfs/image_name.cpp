// The escaped form of an untrusted name.
#include "ntfs/image_name.h"

#include "platform/codepage.h"

namespace {

// Writes '%' and two hexadecimal digits taken from the low eight bits of the unit: '/' (0x2F)
// becomes "%2F".
void AppendEscape(std::u16string& out, char16_t unit) {
    static constexpr char16_t kHex[] = u"0123456789ABCDEF";
    out += u'%';
    out += kHex[(unit >> 4) & 0xF];
    out += kHex[unit & 0xF];
}

bool NeedsEscape(char16_t unit) {
    return unit < 0x20 || unit == 0x7F || unit == u'/' || unit == u'\\';
}

} // namespace

std::string EscapedImageName(std::u16string_view name) {
    std::u16string safe;
    // A name that is only "." or ".." has every unit escaped, so ".." becomes "%2E%2E" and cannot
    // name the current or the parent folder.
    if (name == u"." || name == u"..") {
        for (const char16_t unit : name) {
            AppendEscape(safe, unit);
        }
    } else {
        safe.reserve(name.size());
        for (const char16_t unit : name) {
            if (NeedsEscape(unit)) {
                AppendEscape(safe, unit);
            } else {
                safe += unit;
            }
        }
    }
    // Escaping comes before the code page conversion, so the '%' forms convert unchanged.
    return platform::ActiveCodePage().FromUtf16(safe);
}
