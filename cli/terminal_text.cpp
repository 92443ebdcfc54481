// Escaping, measuring and cutting text for the terminal.
#include "cli/terminal_text.h"

#include <cstdint>
#include <cstdio>
#include <vector>

#include "platform/system_text.h"

namespace {

// Its byte count serves as its column count below, which holds because it is three ASCII
// characters.
constexpr std::string_view kEllipsis = "...";

// A length of 0 makes callers step over a single byte: DisplayWidth counts it as one column, and
// EscapeForTerminal shows it as \xNN.
struct Decoded {
    char32_t code = 0;
    std::size_t length = 0; // 0: not valid UTF-8 at this position
};

// One UTF-8 character at text[pos]; overlong forms, surrogates and values past U+10FFFF are
// invalid.
Decoded DecodeUtf8(std::string_view text, std::size_t pos) {
    // Reads relative to pos without a bounds check; callers keep pos below the size, and
    // continuation bytes are read only after the remaining length is checked.
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[pos + i]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80) {
        return {lead, 1};
    }
    std::size_t length;
    char32_t code;
    char32_t minimum;
    // Lead patterns 110xxxxx, 1110xxxx and 11110xxx pick the length; `minimum` rejects overlong
    // forms, e.g. C0 80 decodes to 0, which is below 0x80. A stray continuation byte or F8..FF as
    // lead falls to the else branch.
    if ((lead & 0xE0) == 0xC0) {
        length = 2, code = lead & 0x1F, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, code = lead & 0x0F, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, code = lead & 0x07, minimum = 0x10000;
    } else {
        return {};
    }
    // A sequence cut short by the end of the text is invalid, so only its lead byte is consumed.
    if (text.size() - pos < length) {
        return {};
    }
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) {
            return {};
        }
        code = (code << 6) | (byte(i) & 0x3F);
    }
    // E.g. F4 90 80 80 gives 0x110000 and ED A0 80 gives the surrogate 0xD800; both are rejected.
    if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
        return {};
    }
    return {code, length};
}

bool IsHiddenControl(char32_t code) {
    return code < 0x20 || code == 0x7F || (code >= 0x80 && code < 0xA0) ||
           // Overrides and isolates that reorder what follows them on the screen.
           (code >= 0x202A && code <= 0x202E) || (code >= 0x2066 && code <= 0x2069) ||
           code == 0x200E || code == 0x200F;
}

// Zero for combining marks, zero-width space and joiner; two for the listed ranges, e.g. U+4E2D;
// any other code point counts as one column.
std::size_t CodeWidth(char32_t c) {
    if ((c >= 0x0300 && c <= 0x036F) || (c >= 0x1AB0 && c <= 0x1AFF) ||
        (c >= 0x20D0 && c <= 0x20FF) || (c >= 0xFE20 && c <= 0xFE2F) || c == 0x200B ||
        c == 0x200D) {
        return 0;
    }
    const bool wide = (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0x303E) ||
                      (c >= 0x3041 && c <= 0x33FF) || (c >= 0x3400 && c <= 0x4DBF) ||
                      (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xA000 && c <= 0xA4CF) ||
                      (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) ||
                      (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
                      (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x1F300 && c <= 0x1F64F) ||
                      (c >= 0x1F900 && c <= 0x1F9FF) || (c >= 0x20000 && c <= 0x3FFFD);
    return wide ? 2 : 1;
}

// The start of every character of `text` (invalid bytes count as one), and its end.
std::vector<std::size_t> CharacterStarts(std::string_view text) {
    std::vector<std::size_t> starts;
    for (std::size_t pos = 0; pos < text.size();) {
        starts.push_back(pos);
        const Decoded d = DecodeUtf8(text, pos);
        pos += d.length == 0 ? 1 : d.length;
    }
    // The closing entry makes starts[i + 1] - starts[i] the byte length of character i, the last
    // one included.
    starts.push_back(text.size());
    return starts;
}

} // namespace

std::string EscapeForTerminal(std::string_view text) {
    // Names come in the system's encoding (the ANSI code page on Windows); the terminal is
    // given UTF-8.
    const std::string utf8 = platform::SystemTextToUtf8(text);
    const std::string_view bytes = utf8;
    std::string out;
    // The input size is only a lower bound; each escape adds bytes.
    out.reserve(bytes.size());
    char buffer[16];
    for (std::size_t pos = 0; pos < bytes.size();) {
        const Decoded d = DecodeUtf8(bytes, pos);
        if (d.length == 0) {
            // One byte is consumed, so decoding picks up again at the next byte, e.g. a lone 0xFF
            // becomes \xFF.
            std::snprintf(buffer, sizeof buffer, "\\x%02X", static_cast<unsigned char>(bytes[pos]));
            out += buffer;
            ++pos;
            continue;
        }
        // Doubling comes first so that a name holding the literal text \x41 prints as \\x41 and
        // cannot pass for an escape.
        if (d.code == '\\') {
            out += "\\\\";
        } else if (d.code == '\n') {
            out += "\\n";
        } else if (d.code == '\r') {
            out += "\\r";
        } else if (d.code == '\t') {
            out += "\\t";
        } else if (d.code == 0x1B) {
            out += "\\e";
        } else if (IsHiddenControl(d.code)) {
            std::snprintf(buffer, sizeof buffer, d.code < 0x100 ? "\\x%02X" : "\\u%04X",
                          static_cast<unsigned>(d.code));
            out += buffer;
        } else {
            // Printable characters keep their original bytes.
            out.append(bytes.substr(pos, d.length));
        }
        pos += d.length;
    }
    return out;
}

std::size_t DisplayWidth(std::string_view text) {
    std::size_t width = 0;
    for (std::size_t pos = 0; pos < text.size();) {
        const Decoded d = DecodeUtf8(text, pos);
        // Invalid bytes take one column each, matching how CharacterStarts steps over them.
        width += d.length == 0 ? 1 : CodeWidth(d.code);
        pos += d.length == 0 ? 1 : d.length;
    }
    return width;
}

std::string FitToColumns(std::string_view text, std::size_t columns) {
    if (DisplayWidth(text) <= columns) {
        return std::string(text);
    }
    // E.g. 2 columns give "..", 0 gives an empty string.
    if (columns < kEllipsis.size()) {
        return std::string(kEllipsis.substr(0, columns));
    }
    const std::vector<std::size_t> starts = CharacterStarts(text);
    // Worked case: width 20 into 10 columns leaves room 7, headRoom 3; the head takes up to 3
    // columns, the tail the remaining 4.
    const std::size_t room = columns - kEllipsis.size();
    // The end of a path (its file name) says more than its beginning: it gets the larger half.
    std::size_t headRoom = room / 2;
    std::size_t head = 0; // index into starts
    std::size_t used = 0;
    // The head stops at the first character that would overflow, so a wide character there leaves
    // its unused column to the tail.
    while (head + 1 < starts.size()) {
        const std::size_t w =
            DisplayWidth(text.substr(starts[head], starts[head + 1] - starts[head]));
        if (used + w > headRoom) {
            break;
        }
        used += w;
        ++head;
    }
    std::size_t tailRoom = room - used;
    std::size_t tail = starts.size() - 1;
    // The tail walks backward but never past the head, so no character is copied twice.
    while (tail > head) {
        const std::size_t w =
            DisplayWidth(text.substr(starts[tail - 1], starts[tail] - starts[tail - 1]));
        if (w > tailRoom) {
            break;
        }
        tailRoom -= w;
        --tail;
    }
    std::string out(text.substr(0, starts[head]));
    out += kEllipsis;
    out += text.substr(starts[tail]);
    return out;
}
