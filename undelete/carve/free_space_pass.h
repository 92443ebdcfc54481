// One sequential pass over a volume's free clusters: every cluster that begins with the
// signature of a wanted type is a start, and a start becomes a candidate for a wanted size when
// the bytes that size ends at, still inside the same run of free clusters, end as that type
// must. The pass keeps only starts in flight and the candidates found; its memory does not grow
// with the free space.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "undelete/carve/structure_checks.h"

class CNTFSVolume;

// A type and size looked for: one per distinct document, shared by documents alike in both.
struct CarveWanted {
    CarveType type = CarveType::None;
    std::uint64_t size = 0;
};

// The first cluster of a run of free clusters that may hold a wanted document whole.
struct CarveCandidate {
    std::size_t wanted = 0;
    std::uint64_t firstCluster = 0;
};

// A free cluster that begins with the signature of a two-piece type: where a first piece may
// begin.
struct CarveStart {
    CarveType type = CarveType::None;
    std::uint64_t cluster = 0;
};

// Where a wanted document of a two-piece type may end: the volume offset just past its last
// byte, which lies in free space at the offset within its cluster that the size gives.
struct CarveEnd {
    std::size_t wanted = 0;
    std::uint64_t end = 0;
};

struct FreeSpaceResult {
    bool read = false;             // false: the pass could not run (no bitmap)
    std::uint64_t freeBytes = 0;   // the free space, by the bitmap
    std::uint64_t bytesRead = 0;   // of it read
    std::uint64_t unreadBytes = 0; // of it that could not be read
    bool startsDropped = false;    // too many starts in flight: some were not followed
    bool stopped = false;
    std::vector<CarveCandidate> candidates; // in the order of their first cluster
    // For documents in two pieces: starts and ends of two-piece types, in volume order.
    std::vector<CarveStart> starts;
    std::vector<CarveEnd> ends;
};

// Called after every read with the bytes of free space read so far and their total; returns
// false to stop the pass.
using FreeSpaceProgress = std::function<bool(std::uint64_t done, std::uint64_t total)>;

// Reads the free clusters of `volume` as `bitmap` (one bit per cluster, set when allocated)
// gives them.
FreeSpaceResult ReadFreeSpace(const CNTFSVolume& volume, std::span<const std::uint8_t> bitmap,
                              std::span<const CarveWanted> wanted,
                              const FreeSpaceProgress& progress);

// How many bytes the pass reads at once: large sequential reads are what makes it as fast as
// the disk.
inline constexpr std::uint32_t kFreeSpaceReadSize = 4u << 20;
