// Registering documents, the pass, and checking and writing the candidates.
#include "undelete/carve/carver.h"

#include <algorithm>
#include <new>

#include "ntfs/ntfs_volume.h"
#include "run/output_naming.h"
#include "run/pending_output_file.h"
#include "undelete/restore_evidence.h"

namespace {

// Read in pieces: ReadVolumeBytes takes 32-bit lengths.
constexpr std::uint32_t kReadPiece = 1u << 24;

// Fills all of `bytes` from `offset` in pieces of at most 16 MiB, so a 40 MiB read takes pieces of
// 16, 16 and 8 MiB. It returns false at the first piece that fails, leaving `bytes` partly filled;
// an empty vector reads nothing and returns true.
bool ReadWhole(const CNTFSVolume& volume, std::uint64_t offset, std::vector<std::uint8_t>& bytes) {
    for (std::size_t done = 0; done < bytes.size();) {
        const auto length =
            static_cast<std::uint32_t>(std::min<std::size_t>(kReadPiece, bytes.size() - done));
        if (!volume.ReadVolumeBytes(offset + done, bytes.data() + done, length)) {
            return false;
        }
        done += length;
    }
    return true;
}

} // namespace

// Returns the new ticket's index. Documents of the same type and size share one wanted entry, so
// the pass looks for that shape once. NoCheck, Empty and TooLarge are settled here and kept on the
// ticket, and Recover returns them without reading.
std::size_t Carver::Want(const std::string& documentName, std::uint64_t size) {
    Ticket ticket;
    const CarveType type = CarveTypeForName(documentName);
    if (type == CarveType::None) {
        ticket.failure = CarveFailure::NoCheck;
    } else if (size == 0) {
        ticket.failure = CarveFailure::Empty;
    } else if (size > kMaxDocumentSize) {
        ticket.failure = CarveFailure::TooLarge;
    } else {
        const auto same = std::find_if(m_wanted.begin(), m_wanted.end(), [&](const CarveWanted& w) {
            return w.type == type && w.size == size;
        });
        // With no match, `same` is the end, so the index equals the old size, which is where the
        // new entry is pushed. For example, with two entries and no match the index is 2.
        ticket.wanted = static_cast<std::size_t>(same - m_wanted.begin());
        if (same == m_wanted.end()) {
            m_wanted.push_back({type, size});
        }
    }
    m_tickets.push_back(ticket);
    return m_tickets.size() - 1;
}

bool Carver::ReadFreeSpace(const FreeSpaceProgress& progress) {
    // The flag is set and the old results dropped before any early return, so after a failed read
    // Recover reports FreeSpaceUnread rather than using an earlier pass.
    m_passRun = true;
    m_pass = {};
    if (m_volume == nullptr || m_wanted.empty() || !ReadAllocationBitmap(*m_volume, m_bitmap)) {
        return false;
    }
    m_pass = ::ReadFreeSpace(*m_volume, m_bitmap, m_wanted, progress);
    // One rejection flag per candidate, kept across Recover calls, so tickets sharing a wanted
    // entry do not reread candidates already found bad.
    m_rejected.assign(m_pass.candidates.size(), false);
    return m_pass.read;
}

CarveFailure Carver::Recover(std::size_t ticket, const std::string& folder, const std::string& name,
                             std::vector<RestoredFile>& written) {
    // An out-of-range ticket is reported as NoCheck.
    if (ticket >= m_tickets.size()) {
        return CarveFailure::NoCheck;
    }
    const Ticket& t = m_tickets[ticket];
    if (t.failure != CarveFailure::None) {
        return t.failure;
    }
    if (!m_passRun || !m_pass.read || m_volume == nullptr) {
        return CarveFailure::FreeSpaceUnread;
    }
    if (m_pass.stopped) {
        return CarveFailure::Stopped;
    }
    const CarveWanted& wanted = m_wanted[t.wanted];
    const std::uint64_t clusterSize = m_volume->ClusterSize();
    CarveFailure failure = CarveFailure::NotFound;
    const std::size_t before = written.size();
    std::vector<std::uint8_t> bytes;
    // Every unrejected candidate of this wanted entry is read, checked and written, so one ticket
    // may produce several files.
    for (std::size_t i = 0; i < m_pass.candidates.size(); ++i) {
        const CarveCandidate& candidate = m_pass.candidates[i];
        if (candidate.wanted != t.wanted || m_rejected[i]) {
            continue;
        }
        try {
            bytes.resize(static_cast<std::size_t>(wanted.size));
        } catch (const std::bad_alloc&) {
            // When the document's size cannot be allocated, the search stops and reports TooLarge.
            failure = CarveFailure::TooLarge;
            break;
        }
        // The bytes checked are the bytes written: free space on a live volume can change.
        if (!ReadWhole(*m_volume, candidate.firstCluster * clusterSize, bytes) ||
            !VerifyStructure(wanted.type, bytes)) {
            // Only read or check failures reject a candidate. A write failure leaves it open for
            // another ticket.
            m_rejected[i] = true;
            continue;
        }
        RestoredFile file;
        if (!Write(bytes, folder, name, file)) {
            failure = CarveFailure::WriteFailed;
            continue;
        }
        file.firstCluster = candidate.firstCluster;
        // Rounds up: 10000 bytes with 4096-byte clusters gives 3 clusters.
        file.clusterCount = (wanted.size + clusterSize - 1) / clusterSize;
        written.push_back(std::move(file));
    }
    // Joining two pieces is tried only when nothing was written and no write failed.
    if (written.size() == before && failure == CarveFailure::NotFound &&
        TwoPieceType(wanted.type)) {
        failure = RecoverTwoPieces(t.wanted, folder, name, written);
    }
    if (written.size() == before && failure == CarveFailure::NotFound &&
        (m_pass.unreadBytes != 0 || m_pass.startsDropped)) {
        failure = CarveFailure::PartlySearched;
    }
    // Any file written counts as success, even when another candidate's write failed.
    return written.size() > before ? CarveFailure::None : failure;
}

// The bytes go into a pending file in `folder`, which is then committed under `path`. When
// AnyOutputNameFree rejects the name, no pending file is opened and the result is false.
bool Carver::Write(const std::vector<std::uint8_t>& bytes, const std::string& folder,
                   const std::string& name, RestoredFile& file) {
    std::string path = JoinOutputPath(folder, name);
    PendingOutputFile pending;
    if (AnyOutputNameFree(path, kRestoredNameLimit)) {
        pending = PendingOutputFile::Create(folder);
    }
    bool whole = pending.IsOpen();
    for (std::size_t done = 0; whole && done < bytes.size();) {
        const auto length =
            static_cast<std::uint32_t>(std::min<std::size_t>(kReadPiece, bytes.size() - done));
        // `done` advances even after a failed write, but the loop then stops because `whole` is
        // false.
        whole = pending.File().Write(bytes.data() + done, length);
        done += length;
    }
    if (!whole || pending.Commit(path, kRestoredNameLimit) != CommitResult::Committed) {
        return false;
    }
    file.path = std::move(path);
    file.size = bytes.size();
    file.carved = true;
    // The pass took its clusters from the bitmap's free ones, and nothing else could hold them.
    file.clustersNowAllocated = 0;
    file.allocationKnown = true;
    return true;
}

// Counts clear bitmap bits from `cluster` itself, up to `limit`. Cluster c is bit c%8 of byte c/8;
// for example, cluster 10 is bit 2 of byte 1. A set bit or the bitmap's end stops the count.
std::uint64_t Carver::FreeRunForward(std::uint64_t cluster, std::uint64_t limit) const {
    std::uint64_t count = 0;
    for (std::uint64_t c = cluster; count < limit; ++c, ++count) {
        if (c / 8 >= m_bitmap.size() || ((m_bitmap[c / 8] >> (c % 8)) & 1) != 0) {
            break;
        }
    }
    return count;
}

// Counts the free clusters just before `cluster`, without checking `cluster` itself, stopping at
// cluster 0, at a set bit or at the bitmap's end.
std::uint64_t Carver::FreeRunBackward(std::uint64_t cluster, std::uint64_t limit) const {
    std::uint64_t count = 0;
    for (std::uint64_t c = cluster; c > 0 && count < limit; --c, ++count) {
        const std::uint64_t before = c - 1;
        if (before / 8 >= m_bitmap.size() || ((m_bitmap[before / 8] >> (before % 8)) & 1) != 0) {
            break;
        }
    }
    return count;
}

// For each end found for this wanted entry, the code joins a start of the same type, taken as a
// first piece of k clusters, with a second piece that runs up to that end. Each join that passes
// the structure check is written.
CarveFailure Carver::RecoverTwoPieces(std::size_t wanted, const std::string& folder,
                                      const std::string& name, std::vector<RestoredFile>& written) {
    const CarveWanted& w = m_wanted[wanted];
    const std::uint64_t cs = m_volume->ClusterSize();
    const std::uint64_t clusters = (w.size + cs - 1) / cs;
    CarveFailure failure = CarveFailure::NotFound;
    std::size_t tried = 0;
    std::vector<std::uint8_t> bytes;
    for (const CarveEnd& end : m_pass.ends) {
        if (end.wanted != wanted) {
            continue;
        }
        // The second piece ends at `end`; its clusters are free back to its run's start.
        const std::uint64_t lastCluster = (end.end - 1) / cs;
        // The tail run holds the last cluster plus at most clusters-1 free clusters before it.
        const std::uint64_t tailClusters = 1 + FreeRunBackward(lastCluster, clusters - 1);
        // Nearest first: a document written in two pieces usually has its first piece just
        // before its second, over a few clusters another file took.
        std::vector<std::uint64_t> starts;
        for (const CarveStart& start : m_pass.starts) {
            if (start.type == w.type) {
                starts.push_back(start.cluster);
            }
        }
        // Only the distance to lastCluster matters, so starts on either side are tried alike.
        std::sort(starts.begin(), starts.end(), [&](std::uint64_t a, std::uint64_t b) {
            const auto distance = [&](std::uint64_t c) {
                return c > lastCluster ? c - lastCluster : lastCluster - c;
            };
            return distance(a) < distance(b);
        });
        for (std::uint64_t start : starts) {
            const std::uint64_t headClusters = FreeRunForward(start, clusters - 1);
            // k clusters in the first piece, the rest in the second; both within their runs.
            const std::uint64_t kLeast = clusters > tailClusters ? clusters - tailClusters : 1;
            for (std::uint64_t k = std::max<std::uint64_t>(kLeast, 1); k <= headClusters; ++k) {
                const std::uint64_t secondBytes = w.size - k * cs;
                const std::uint64_t second = end.end - secondBytes; // cluster-aligned by size
                const std::uint64_t firstEnd = (start + k) * cs;
                // Contiguous candidates were tried already; pieces must not share clusters.
                if (second == firstEnd || (second < firstEnd && end.end > start * cs)) {
                    continue;
                }
                // One budget covers all ends and starts together. Past it, the function returns
                // the failure so far, which is None when a join was already written.
                if (tried++ == kMaxJoinsTried) {
                    return failure;
                }
                try {
                    bytes.resize(static_cast<std::size_t>(w.size));
                } catch (const std::bad_alloc&) {
                    return CarveFailure::TooLarge;
                }
                const std::size_t firstBytes = static_cast<std::size_t>(k * cs);
                std::vector<std::uint8_t> part(static_cast<std::size_t>(secondBytes));
                std::vector<std::uint8_t> head(firstBytes);
                // A failed read skips just this join.
                if (!ReadWhole(*m_volume, start * cs, head) ||
                    !ReadWhole(*m_volume, second, part)) {
                    continue;
                }
                std::copy(head.begin(), head.end(), bytes.begin());
                std::copy(part.begin(), part.end(),
                          bytes.begin() + static_cast<std::ptrdiff_t>(firstBytes));
                if (!VerifyStructure(w.type, bytes)) {
                    continue;
                }
                RestoredFile file;
                if (!Write(bytes, folder, name, file)) {
                    failure = CarveFailure::WriteFailed;
                    continue;
                }
                file.firstCluster = start;
                file.clusterCount = clusters;
                file.firstPieceClusters = k;
                file.secondCluster = second / cs;
                written.push_back(std::move(file));
                // The search goes on after a success, so further joins may be written as well.
                failure = CarveFailure::None;
            }
        }
    }
    return failure;
}
