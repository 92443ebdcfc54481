// PDF: "%PDF-" and a version at the start; "%%EOF" in the last KiB with at most an end of line
// after it; "startxref" before it naming a cross-reference section inside the file. A
// cross-reference table must list only offsets inside the file, each at an object header of
// that number; a cross-reference stream must be a whole object there, with a /Length that
// reaches its "endstream" inside the file. Earlier sections named by /Prev are checked the
// same way.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

#include "undelete/carve/structure_checks.h"

namespace {

constexpr std::string_view kHeader = "%PDF-";
constexpr std::string_view kEof = "%%EOF";
constexpr std::string_view kStartXref = "startxref";
constexpr std::size_t kEofWindow = 1024;
// A chain of incremental updates longer than this is taken as a loop.
constexpr int kMaxSections = 256;
// One table entry: 10 digits offset, space, 5 digits generation, space, n or f, two bytes end.
constexpr std::size_t kEntrySize = 20;

using Text = std::string_view;

bool IsSpace(char c) {
    return c == ' ' || c == '\r' || c == '\n' || c == '\t' || c == '\f' || c == '\0';
}
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

std::size_t SkipSpace(Text t, std::size_t pos) {
    while (pos < t.size() && IsSpace(t[pos])) {
        ++pos;
    }
    return pos;
}

// White space inside an object header is short; bounding it keeps a table of many entries
// that all point at one long run of blanks from costing the square of the file's size.
constexpr std::size_t kMaxHeaderSpace = 16;
std::size_t SkipShortSpace(Text t, std::size_t pos) {
    const std::size_t limit = pos + kMaxHeaderSpace;
    while (pos < t.size() && pos < limit && IsSpace(t[pos])) {
        ++pos;
    }
    return pos;
}

// A decimal number of at most 18 digits at `pos`; `pos` moves past it.
std::optional<std::uint64_t> Number(Text t, std::size_t& pos) {
    std::uint64_t value = 0;
    std::size_t digits = 0;
    while (pos < t.size() && IsDigit(t[pos]) && digits < 18) {
        value = value * 10 + static_cast<std::uint64_t>(t[pos] - '0');
        ++pos;
        ++digits;
    }
    if (digits == 0 || (pos < t.size() && IsDigit(t[pos]))) {
        return std::nullopt;
    }
    return value;
}

// "N G obj" at `pos` (after optional white space); `pos` moves past "obj" and `number` gets N.
bool ObjectHeader(Text t, std::size_t& pos, std::uint64_t* number = nullptr) {
    pos = SkipShortSpace(t, pos);
    const auto n = Number(t, pos);
    if (!n || pos >= t.size() || !IsSpace(t[pos])) {
        return false;
    }
    pos = SkipShortSpace(t, pos);
    if (!Number(t, pos)) {
        return false;
    }
    pos = SkipShortSpace(t, pos);
    if (t.substr(pos, 3) != "obj") {
        return false;
    }
    pos += 3;
    if (number != nullptr) {
        *number = *n;
    }
    return true;
}

// The value of `/Key` in the dictionary text `dict` as a number; nothing when absent.
std::optional<std::uint64_t> DictNumber(Text dict, Text key) {
    std::size_t at = 0;
    while ((at = dict.find(key, at)) != Text::npos) {
        std::size_t pos = at + key.size();
        if (pos < dict.size() && (std::isalnum(static_cast<unsigned char>(dict[pos])) != 0)) {
            at = pos; // a longer name that begins the same
            continue;
        }
        pos = SkipSpace(dict, pos);
        return Number(dict, pos);
    }
    return std::nullopt;
}

// A classic table at `pos` ("xref" then subsections); `prev` gets /Prev of its trailer.
bool CheckTable(Text t, std::size_t pos, std::optional<std::uint64_t>& prev) {
    pos += 4; // "xref"
    while (true) {
        pos = SkipSpace(t, pos);
        if (t.substr(pos, 7) == "trailer") {
            const std::size_t end = t.find(">>", pos);
            if (end == Text::npos) {
                return false;
            }
            prev = DictNumber(t.substr(pos, end - pos), "/Prev");
            return true;
        }
        const auto first = Number(t, pos);
        pos = SkipSpace(t, pos);
        const auto count = Number(t, pos);
        if (!first || !count || pos >= t.size()) {
            return false;
        }
        // The end of line after the header: one or two bytes.
        pos = t[pos] == '\r' && pos + 1 < t.size() && t[pos + 1] == '\n' ? pos + 2 : pos + 1;
        if (*count > (t.size() - std::min(pos, t.size())) / kEntrySize) {
            return false;
        }
        for (std::uint64_t i = 0; i < *count; ++i, pos += kEntrySize) {
            std::size_t p = pos;
            const auto offset = Number(t, p);
            if (!offset || p != pos + 10 || (t[pos + 17] != 'n' && t[pos + 17] != 'f')) {
                return false;
            }
            if (t[pos + 17] == 'n') {
                std::size_t at =
                    static_cast<std::size_t>(std::min<std::uint64_t>(*offset, t.size()));
                std::uint64_t number = 0;
                if (*offset >= t.size() || !ObjectHeader(t, at, &number) || number != *first + i) {
                    return false;
                }
            }
        }
    }
}

// A cross-reference stream object at `pos`; `prev` gets its /Prev.
bool CheckStream(Text t, std::size_t pos, std::optional<std::uint64_t>& prev) {
    if (!ObjectHeader(t, pos)) {
        return false;
    }
    const std::size_t streamAt = t.find("stream", pos);
    if (streamAt == Text::npos) {
        return false;
    }
    const Text dict = t.substr(pos, streamAt - pos);
    if (dict.find("/XRef") == Text::npos) {
        return false;
    }
    const auto length = DictNumber(dict, "/Length");
    std::size_t data = streamAt + 6;
    data += t.substr(data, 2) == "\r\n" ? 2 : t.substr(data, 1) == "\n" ? 1 : 0;
    if (!length || *length > t.size() - data) {
        return false;
    }
    const std::size_t after = SkipSpace(t, data + static_cast<std::size_t>(*length));
    if (t.substr(after, 9) != "endstream") {
        return false;
    }
    prev = DictNumber(dict, "/Prev");
    return true;
}

} // namespace

bool CheckPdf(std::span<const std::uint8_t> file) {
    const Text t(reinterpret_cast<const char*>(file.data()), file.size());
    if (t.substr(0, kHeader.size()) != kHeader || t.size() < kHeader.size() + 3 ||
        !IsDigit(t[kHeader.size()])) {
        return false;
    }
    const std::size_t windowStart = t.size() > kEofWindow ? t.size() - kEofWindow : 0;
    const std::size_t eof = t.rfind(kEof);
    if (eof == Text::npos || eof < windowStart || !PdfEndsAfterEof(t.substr(eof + kEof.size()))) {
        return false;
    }
    const std::size_t startXref = t.rfind(kStartXref, eof);
    if (startXref == Text::npos) {
        return false;
    }
    std::size_t pos = SkipSpace(t, startXref + kStartXref.size());
    auto section = Number(t, pos);
    if (!section || SkipSpace(t, pos) != eof) {
        return false;
    }
    std::vector<std::uint64_t> seen;
    for (int n = 0; section; ++n) {
        if (n == kMaxSections || *section >= startXref ||
            std::find(seen.begin(), seen.end(), *section) != seen.end()) {
            return false;
        }
        seen.push_back(*section);
        const auto at = static_cast<std::size_t>(*section);
        std::optional<std::uint64_t> prev;
        const bool ok =
            t.substr(at, 4) == "xref" ? CheckTable(t, at, prev) : CheckStream(t, at, prev);
        if (!ok) {
            return false;
        }
        section = prev;
    }
    return true;
}
