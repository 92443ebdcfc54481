// Fuzz target: one structure check of the carver (CARVE_TYPE) and its end tests over arbitrary
// bytes, and the promise the free-space pass relies on: whatever the whole check accepts, the
// cheap tests of the pass (signature, header, end window) accept too, or the pass would never
// offer it.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

#include "undelete/carve/structure_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    constexpr CarveType type = CarveType::CARVE_TYPE;
    const std::span<const std::uint8_t> file(data, size);
    const std::size_t window = std::min(EndWindow(type), size);
    const bool starts = StartsLike(type, file);
    const bool header = HeaderAllowsSize(type, file, size);
    const bool end = EndLooksRight(type, file.subspan(size - window), size);
    if (VerifyStructure(type, file) && !(starts && header && end)) {
        __builtin_trap();
    }
    // The short end test made for second pieces reads only its window.
    const std::size_t shortWindow = std::min(SecondPieceWindow(type), size);
    static_cast<void>(SecondPieceEndsRight(type, file.subspan(size - shortWindow)));
    return 0;
}
