// The pass over free space.
#include "undelete/carve/free_space_pass.h"

#include <algorithm>
#include <cstring>
#include <queue>

#include "ntfs/ntfs_volume.h"

namespace {

// A start waiting for the byte its wanted size ends at.
struct Pending {
    std::uint64_t end; // volume offset just past the candidate's last byte
    std::uint64_t firstCluster;
    std::size_t wanted;
    bool operator>(const Pending& other) const { return end > other.end; }
};

// A volume of small deleted files of one type, each a start for every wanted size of it, could
// otherwise keep any number of starts in flight.
constexpr std::size_t kMaxPending = 1u << 20;
// The same bound for the starts and ends kept for two-piece documents.
constexpr std::size_t kMaxKept = 1u << 20;

// The sizes of two-piece types that end at one offset within a cluster, tested once per
// cluster for all of them.
struct EndGroup {
    CarveType type;
    std::uint64_t offsetInCluster; // 1 to the cluster size
    std::vector<std::size_t> wanted;
};

bool Allocated(std::span<const std::uint8_t> bitmap, std::uint64_t cluster) {
    const std::uint64_t byte = cluster / 8;
    // A cluster the bitmap does not cover counts as allocated: nothing says it is free.
    return byte >= bitmap.size() || ((bitmap[byte] >> (cluster % 8)) & 1) != 0;
}

// The next run of free clusters at or after `from`, below `count`: [first, end). False when
// there is none.
bool NextFreeRun(std::span<const std::uint8_t> bitmap, std::uint64_t count, std::uint64_t from,
                 std::uint64_t& first, std::uint64_t& end) {
    std::uint64_t c = from;
    while (c < count) {
        if (c % 8 == 0 && c / 8 < bitmap.size() && bitmap[c / 8] == 0xFF) {
            c += 8;
            continue;
        }
        if (!Allocated(bitmap, c)) {
            break;
        }
        ++c;
    }
    if (c >= count) {
        return false;
    }
    first = c;
    while (c < count) {
        if (c % 8 == 0 && c / 8 < bitmap.size() && bitmap[c / 8] == 0x00 && count - c >= 8) {
            c += 8;
            continue;
        }
        if (Allocated(bitmap, c)) {
            break;
        }
        ++c;
    }
    end = c;
    return true;
}

} // namespace

FreeSpaceResult ReadFreeSpace(const CNTFSVolume& volume, std::span<const std::uint8_t> bitmap,
                              std::span<const CarveWanted> wanted,
                              const FreeSpaceProgress& progress) {
    FreeSpaceResult result;
    const std::uint64_t clusterSize = volume.ClusterSize();
    const std::uint64_t clusters =
        std::min<std::uint64_t>(volume.ClusterCount(), std::uint64_t{bitmap.size()} * 8);
    if (clusterSize == 0 || bitmap.empty() || kFreeSpaceReadSize % clusterSize != 0) {
        return result;
    }
    result.read = true;
    for (std::uint64_t first = 0, end = 0; NextFreeRun(bitmap, clusters, end, first, end);) {
        result.freeBytes += (end - first) * clusterSize;
    }

    // The wanted sizes of each type, and the widest end window among them.
    std::vector<std::vector<std::size_t>> byType(kCarveTypeCount);
    std::size_t lookback = 0;
    for (std::size_t i = 0; i < wanted.size(); ++i) {
        if (wanted[i].type != CarveType::None && wanted[i].size > 0) {
            byType[static_cast<std::size_t>(wanted[i].type)].push_back(i);
            lookback = std::max(lookback, EndWindow(wanted[i].type));
        }
    }
    std::vector<EndGroup> endGroups;
    for (std::size_t i = 0; i < wanted.size(); ++i) {
        if (!TwoPieceType(wanted[i].type) || wanted[i].size <= clusterSize) {
            continue; // a document of one cluster has no second piece
        }
        const std::uint64_t offset = (wanted[i].size - 1) % clusterSize + 1;
        auto group = std::find_if(endGroups.begin(), endGroups.end(), [&](const EndGroup& g) {
            return g.type == wanted[i].type && g.offsetInCluster == offset;
        });
        if (group == endGroups.end()) {
            endGroups.push_back({wanted[i].type, offset, {}});
            group = endGroups.end() - 1;
        }
        group->wanted.push_back(i);
        lookback = std::max(lookback, SecondPieceWindow(wanted[i].type));
    }
    std::vector<CarveType> types;
    for (std::size_t t = 0; t < kCarveTypeCount; ++t) {
        if (!byType[t].empty()) {
            types.push_back(static_cast<CarveType>(t));
        }
    }
    // The buffer keeps the run's last `lookback` bytes before the piece just read, so that an
    // end window that began in the previous piece is whole.
    std::vector<std::uint8_t> buffer(lookback + kFreeSpaceReadSize);
    std::priority_queue<Pending, std::vector<Pending>, std::greater<>> pending;

    for (std::uint64_t first = 0, end = 0; NextFreeRun(bitmap, clusters, end, first, end);) {
        const std::uint64_t runStart = first * clusterSize;
        const std::uint64_t runEnd = end * clusterSize;
        std::size_t kept = 0; // bytes of this run before the piece, at the buffer's front
        for (std::uint64_t offset = runStart; offset < runEnd;) {
            const auto length = static_cast<std::uint32_t>(
                std::min<std::uint64_t>(kFreeSpaceReadSize, runEnd - offset));
            std::uint8_t* piece = buffer.data() + kept;
            if (!volume.ReadVolumeBytes(offset, piece, length)) {
                // Unreadable free space breaks the run: nothing spans it.
                result.unreadBytes += length;
                pending = {};
                kept = 0;
                offset += length;
                continue;
            }
            for (std::uint32_t at = 0; at < length && !types.empty(); at += clusterSize) {
                const std::span<const std::uint8_t> head(piece + at, clusterSize);
                for (CarveType type : types) {
                    if (!StartsLike(type, head)) {
                        continue;
                    }
                    if (TwoPieceType(type)) {
                        if (result.starts.size() < kMaxKept) {
                            result.starts.push_back({type, (offset + at) / clusterSize});
                        } else {
                            result.startsDropped = true;
                        }
                    }
                    for (std::size_t w : byType[static_cast<std::size_t>(type)]) {
                        const std::uint64_t size = wanted[w].size;
                        if (size > runEnd - (offset + at) || !HeaderAllowsSize(type, head, size)) {
                            continue;
                        }
                        if (pending.size() >= kMaxPending) {
                            result.startsDropped = true;
                            continue;
                        }
                        pending.push({offset + at + size, (offset + at) / clusterSize, w});
                    }
                }
            }
            const std::uint64_t pieceEnd = offset + length;
            const std::uint64_t bufferStart = offset - kept;
            for (std::uint32_t at = 0; at < length && !endGroups.empty(); at += clusterSize) {
                for (const EndGroup& group : endGroups) {
                    const std::uint64_t end = offset + at + group.offsetInCluster;
                    const std::size_t window = SecondPieceWindow(group.type);
                    if (end < window + std::max(bufferStart, runStart)) {
                        continue;
                    }
                    const std::span<const std::uint8_t> tail(
                        buffer.data() + (end - window - bufferStart), window);
                    if (!SecondPieceEndsRight(group.type, tail)) {
                        continue;
                    }
                    for (std::size_t w : group.wanted) {
                        if (result.ends.size() < kMaxKept) {
                            result.ends.push_back({w, end});
                        } else {
                            result.startsDropped = true;
                        }
                    }
                }
            }
            while (!pending.empty() && pending.top().end <= pieceEnd) {
                const Pending p = pending.top();
                pending.pop();
                const CarveWanted& w = wanted[p.wanted];
                const std::uint64_t window = std::min<std::uint64_t>(EndWindow(w.type), w.size);
                const std::span<const std::uint8_t> tail(buffer.data() +
                                                             (p.end - window - bufferStart),
                                                         static_cast<std::size_t>(window));
                if (EndLooksRight(w.type, tail, w.size)) {
                    result.candidates.push_back({p.wanted, p.firstCluster});
                }
            }
            // Keep the last `lookback` bytes of the run for the next piece.
            const std::size_t inBuffer = kept + length;
            const std::size_t keep = std::min(lookback, inBuffer);
            std::memmove(buffer.data(), buffer.data() + inBuffer - keep, keep);
            kept = keep;
            offset = pieceEnd;
            result.bytesRead += length;
            if (progress && !progress(result.bytesRead + result.unreadBytes, result.freeBytes)) {
                result.stopped = true;
                break;
            }
        }
        // A start whose size runs past its free run is not whole in free space.
        pending = {};
        if (result.stopped) {
            break;
        }
    }
    std::sort(result.candidates.begin(), result.candidates.end(),
              [](const CarveCandidate& a, const CarveCandidate& b) {
                  return a.firstCluster != b.firstCluster ? a.firstCluster < b.firstCluster
                                                          : a.wanted < b.wanted;
              });
    return result;
}
