// JPEG: SOI at the start; marker segments that walk cleanly, each inside the file, to a frame
// header and the first scan; entropy-coded data in which every 0xFF is stuffed, a restart or a
// further segment of a progressive image; and EOI at exactly the end. Images that phones append
// after the first (a second picture, a depth map) are walked the same way.
#include "undelete/carve/be_reader.h"
#include "undelete/carve/structure_checks.h"

namespace {

constexpr std::uint8_t kMarker = 0xFF;
constexpr std::uint8_t kSoi = 0xD8;
constexpr std::uint8_t kEoi = 0xD9;
constexpr std::uint8_t kSos = 0xDA;
constexpr std::uint8_t kTem = 0x01;
constexpr std::uint8_t kDht = 0xC4;
constexpr std::uint8_t kJpg = 0xC8;
constexpr std::uint8_t kDac = 0xCC;

bool IsRestart(std::uint8_t m) {
    return m >= 0xD0 && m <= 0xD7;
}
bool IsFrameHeader(std::uint8_t m) {
    return m >= 0xC0 && m <= 0xCF && m != kDht && m != kJpg && m != kDac;
}
// Markers that carry a length-prefixed segment (everything but SOI, EOI, RSTn, TEM and the
// reserved 0x02-0xBF).
bool HasSegment(std::uint8_t m) {
    return m >= 0xC0 && m != kSoi && m != kEoi && !IsRestart(m) && m != 0xFF;
}

// Walks one image from its SOI at `pos`; on success `pos` is just past its EOI.
bool WalkImage(std::span<const std::uint8_t> file, std::size_t& pos) {
    const BeReader in(file);
    if (in.At<std::uint16_t>(pos) != (kMarker << 8 | kSoi)) {
        return false;
    }
    pos += 2;
    bool frame = false;
    bool inScan = false;
    while (pos < file.size()) {
        if (inScan) {
            // Entropy-coded data up to the next marker that is not a stuffed byte or a restart.
            while (pos < file.size() && file[pos] != kMarker) {
                ++pos;
            }
            if (file.size() - pos < 2) {
                return false;
            }
            const std::uint8_t next = file[pos + 1];
            if (next == 0x00 || IsRestart(next)) {
                pos += 2;
                continue;
            }
        }
        if (file.size() - pos < 2 || file[pos] != kMarker) {
            return false;
        }
        // Fill bytes may precede a marker.
        while (file.size() - pos >= 2 && file[pos + 1] == kMarker) {
            ++pos;
        }
        if (file.size() - pos < 2) {
            return false;
        }
        const std::uint8_t marker = file[pos + 1];
        pos += 2;
        if (marker == kEoi) {
            return frame && inScan;
        }
        if (marker == kTem || IsRestart(marker)) {
            continue;
        }
        if (!HasSegment(marker)) {
            return false;
        }
        const auto length = in.At<std::uint16_t>(pos);
        if (!length || *length < 2 || *length > file.size() - pos) {
            return false;
        }
        pos += *length;
        frame = frame || IsFrameHeader(marker);
        if (marker == kSos) {
            if (!frame) {
                return false;
            }
            inScan = true;
        }
    }
    return false;
}

} // namespace

bool CheckJpeg(std::span<const std::uint8_t> file) {
    if (file.size() < 3 || file[2] != kMarker) {
        return false;
    }
    std::size_t pos = 0;
    do {
        if (!WalkImage(file, pos)) {
            return false;
        }
    } while (pos < file.size());
    return true;
}
