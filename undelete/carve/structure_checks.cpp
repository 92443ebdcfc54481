// Types by name, signatures, the cheap end tests of the free-space pass, and the dispatch to
// each type's whole check.
#include "undelete/carve/structure_checks.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "undelete/carve/zip_inflate.h"

namespace {

struct Extension {
    const char* name;
    CarveType type;
};

// Lookup lowercases the name's extension and returns the first entry that matches, so every name
// here must be lowercase and a repeated name after the first would never be reached.
constexpr Extension kExtensions[] = {
    {"docx", CarveType::Zip}, {"docm", CarveType::Zip},  {"dotx", CarveType::Zip},
    {"xlsx", CarveType::Zip}, {"xlsm", CarveType::Zip},  {"pptx", CarveType::Zip},
    {"pptm", CarveType::Zip}, {"ppsx", CarveType::Zip},  {"odt", CarveType::Zip},
    {"ods", CarveType::Zip},  {"odp", CarveType::Zip},   {"zip", CarveType::Zip},
    {"pdf", CarveType::Pdf},  {"jpg", CarveType::Jpeg},  {"jpeg", CarveType::Jpeg},
    {"jpe", CarveType::Jpeg}, {"jfif", CarveType::Jpeg}, {"png", CarveType::Png},
    {"doc", CarveType::Cfb},  {"dot", CarveType::Cfb},   {"xls", CarveType::Cfb},
    {"xlt", CarveType::Cfb},  {"ppt", CarveType::Cfb},   {"pps", CarveType::Cfb},
};

constexpr std::uint8_t kZipMagic[] = {'P', 'K', 3, 4};
constexpr std::uint8_t kPdfMagic[] = {'%', 'P', 'D', 'F', '-'};
constexpr std::uint8_t kJpegMagic[] = {0xFF, 0xD8, 0xFF};
constexpr std::uint8_t kPngMagic[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
constexpr std::uint8_t kCfbMagic[] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
// The IEND chunk: no data, its type and its fixed CRC.
constexpr std::uint8_t kPngEnd[] = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};

constexpr std::size_t kZipEndRecord = 22;
constexpr std::size_t kZipMaxComment = 0xFFFF;
// How many of a PDF candidate's last bytes are searched for its final "%%EOF".
constexpr std::size_t kPdfEofWindow = 1024;

template <std::size_t N>
bool BeginsWith(std::span<const std::uint8_t> bytes, const std::uint8_t (&magic)[N]) {
    // The size test comes first, so memcmp never reads past the span's end when `bytes` is shorter
    // than the signature.
    return bytes.size() >= N && std::memcmp(bytes.data(), magic, N) == 0;
}

// Only the last "%%EOF" in the tail counts. A tail ending "%%EOF\r\n" passes with rest "\r\n". A
// later, longer document's bytes after an earlier "%%EOF" fail on PdfEndsAfterEof.
bool PdfTailLooksRight(std::span<const std::uint8_t> tail) {
    static constexpr std::string_view kEof = "%%EOF";
    const std::string_view t(reinterpret_cast<const char*>(tail.data()), tail.size());
    const std::size_t eof = t.rfind(kEof);
    if (eof == std::string_view::npos) {
        return false;
    }
    return PdfEndsAfterEof(t.substr(eof + kEof.size()));
}

} // namespace

bool PdfEndsAfterEof(std::string_view rest) {
    // Writers end with an end of line, sometimes a blank or two before it.
    constexpr std::size_t kMaxAfterEof = 4;
    // An empty rest passes. So does "\r\n" or " \n". Five bytes, or any zero byte, fail.
    return rest.size() <= kMaxAfterEof && std::all_of(rest.begin(), rest.end(), [](char c) {
               return c == ' ' || c == '\r' || c == '\n';
           });
}

// The extension is the text after the last dot: "Report.v2.DOCX" gives "docx", so Zip. A name with
// no dot, or one ending in a dot, gives None.
CarveType CarveTypeForName(std::string_view documentName) {
    const std::size_t dot = documentName.rfind('.');
    if (dot == std::string_view::npos) {
        return CarveType::None;
    }
    std::string extension(documentName.substr(dot + 1));
    // Only ASCII A–Z are lowered; every other byte is kept, so non-ASCII extensions never match
    // the table.
    std::transform(extension.begin(), extension.end(), extension.begin(), [](char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    });
    for (const Extension& e : kExtensions) {
        if (extension == e.name) {
            // ZIP-based names map to None without an inflater, because CheckZip then returns false
            // for every candidate and the type could never be confirmed.
            return e.type == CarveType::Zip && !InflateAvailable() ? CarveType::None : e.type;
        }
    }
    return CarveType::None;
}

const char* CarveTypeName(CarveType type) {
    switch (type) {
    case CarveType::Zip:
        return "ZIP";
    case CarveType::Pdf:
        return "PDF";
    case CarveType::Jpeg:
        return "JPEG";
    case CarveType::Png:
        return "PNG";
    case CarveType::Cfb:
        return "compound file";
    case CarveType::None:
        break;
    }
    return "none";
}

bool StartsLike(CarveType type, std::span<const std::uint8_t> head) {
    switch (type) {
    case CarveType::Zip:
        return BeginsWith(head, kZipMagic);
    case CarveType::Pdf:
        return BeginsWith(head, kPdfMagic);
    case CarveType::Jpeg:
        return BeginsWith(head, kJpegMagic);
    case CarveType::Png:
        return BeginsWith(head, kPngMagic);
    case CarveType::Cfb:
        return BeginsWith(head, kCfbMagic);
    case CarveType::None:
        break;
    }
    return false;
}

std::size_t EndWindow(CarveType type) {
    switch (type) {
    case CarveType::Zip:
        // The end record's 22 bytes plus the longest comment its 16-bit length field allows: 22 +
        // 65535 = 65557 bytes.
        return kZipEndRecord + kZipMaxComment;
    case CarveType::Pdf:
        return kPdfEofWindow;
    case CarveType::Jpeg:
        // The two-byte JPEG end marker FF D9.
        return 2;
    case CarveType::Png:
        return sizeof kPngEnd;
    case CarveType::Cfb:
    // Compound files carry no end marker, so they get a window of 0. Their size is tested by
    // HeaderAllowsSize instead.
    case CarveType::None:
        break;
    }
    return 0;
}

bool EndLooksRight(CarveType type, std::span<const std::uint8_t> tail, std::uint64_t size) {
    // The tail is part of the candidate, so a tail longer than `size` is rejected before any type
    // is looked at. A candidate shorter than its window arrives with a shorter tail: JPEG and PNG
    // then fail on their exact length tests.
    if (size < tail.size()) {
        return false;
    }
    switch (type) {
    case CarveType::Zip:
        return FindZipEndRecord(tail).has_value();
    case CarveType::Pdf:
        return PdfTailLooksRight(tail);
    case CarveType::Jpeg:
        return tail.size() == 2 && tail[0] == 0xFF && tail[1] == 0xD9;
    case CarveType::Png:
        return tail.size() == sizeof kPngEnd &&
               std::memcmp(tail.data(), kPngEnd, sizeof kPngEnd) == 0;
    case CarveType::Cfb:
        // Nothing is read at the end of a compound file, so its end always passes here.
        return true;
    case CarveType::None:
        break;
    }
    return false;
}

bool TwoPieceType(CarveType type) {
    return type == CarveType::Zip || type == CarveType::Pdf;
}

std::size_t SecondPieceWindow(CarveType type) {
    // "%%EOF" and at most four bytes of end of line after it.
    constexpr std::size_t kPdfShortWindow = 9;
    // ZIP: an end record with an empty comment, 22 bytes. PDF: 9 bytes, "%%EOF" plus at most four
    // bytes of end of line.
    return type == CarveType::Zip ? kZipEndRecord : type == CarveType::Pdf ? kPdfShortWindow : 0;
}

bool SecondPieceEndsRight(CarveType type, std::span<const std::uint8_t> tail) {
    // The tail must be exactly the window. The empty test rejects every type whose window is 0,
    // that is, all but ZIP and PDF.
    if (tail.size() != SecondPieceWindow(type) || tail.empty()) {
        return false;
    }
    if (type == CarveType::Zip) {
        return FindZipEndRecord(tail) == 0; // the record, with no comment, ends the file
    }
    // The 9-byte tail must still hold "%%EOF" with at most an end of line after it, e.g.
    // "F\n%%EOF\r\n" passes.
    return type == CarveType::Pdf && PdfTailLooksRight(tail);
}

bool HeaderAllowsSize(CarveType type, std::span<const std::uint8_t> head, std::uint64_t size) {
    if (type != CarveType::Cfb) {
        return true;
    }
    std::uint64_t least = 0;
    std::uint64_t greatest = 0;
    // Both bounds are inclusive. A header that CfbSizeRange does not accept rejects every size.
    return CfbSizeRange(head, least, greatest) && size >= least && size <= greatest;
}

// Dispatches to the whole check of the type. None, or any value outside the enum, is never
// verified.
bool VerifyStructure(CarveType type, std::span<const std::uint8_t> file) {
    switch (type) {
    case CarveType::Zip:
        return CheckZip(file);
    case CarveType::Pdf:
        return CheckPdf(file);
    case CarveType::Jpeg:
        return CheckJpeg(file);
    case CarveType::Png:
        return CheckPng(file);
    case CarveType::Cfb:
        return CheckCfb(file);
    case CarveType::None:
        break;
    }
    return false;
}
