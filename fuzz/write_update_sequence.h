// The fix-up a formatter writes into a record before it goes to disk, for fuzz targets whose
// inputs are records: with it in place the parser, not only the update sequence check, sees
// the fuzzed bytes.
#pragma once

#include <cstddef>
#include <cstdint>

// The last two bytes of each 512-byte stride move to the update sequence array (whose offset
// is the record's own field at 4) and the stride ends in the array's key. A record whose array
// does not fit is left as it is.
inline void WriteUpdateSequence(std::uint8_t* record, std::size_t recordSize) {
    constexpr std::size_t kStride = 512;
    const std::size_t usa = record[4] | (record[5] << 8);
    const std::size_t strides = recordSize / kStride;
    if (usa + 2 + 2 * strides > recordSize) {
        return;
    }
    for (std::size_t i = 0; i < strides; ++i) {
        const std::size_t tail = (i + 1) * kStride - 2;
        record[usa + 2 + 2 * i] = record[tail];
        record[usa + 3 + 2 * i] = record[tail + 1];
        record[tail] = record[usa];
        record[tail + 1] = record[usa + 1];
    }
}
