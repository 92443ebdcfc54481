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
        ticket.wanted = static_cast<std::size_t>(same - m_wanted.begin());
        if (same == m_wanted.end()) {
            m_wanted.push_back({type, size});
        }
    }
    m_tickets.push_back(ticket);
    return m_tickets.size() - 1;
}

bool Carver::ReadFreeSpace(const FreeSpaceProgress& progress) {
    m_passRun = true;
    m_pass = {};
    std::vector<std::uint8_t> bitmap;
    if (m_volume == nullptr || m_wanted.empty() || !ReadAllocationBitmap(*m_volume, bitmap)) {
        return false;
    }
    m_pass = ::ReadFreeSpace(*m_volume, bitmap, m_wanted, progress);
    m_rejected.assign(m_pass.candidates.size(), false);
    return m_pass.read;
}

CarveFailure Carver::Recover(std::size_t ticket, const std::string& folder, const std::string& name,
                             std::vector<RestoredFile>& written) {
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
    for (std::size_t i = 0; i < m_pass.candidates.size(); ++i) {
        const CarveCandidate& candidate = m_pass.candidates[i];
        if (candidate.wanted != t.wanted || m_rejected[i]) {
            continue;
        }
        try {
            bytes.resize(static_cast<std::size_t>(wanted.size));
        } catch (const std::bad_alloc&) {
            failure = CarveFailure::TooLarge;
            break;
        }
        // The bytes checked are the bytes written: free space on a live volume can change.
        if (!ReadWhole(*m_volume, candidate.firstCluster * clusterSize, bytes) ||
            !VerifyStructure(wanted.type, bytes)) {
            m_rejected[i] = true;
            continue;
        }
        std::string path = JoinOutputPath(folder, name);
        PendingOutputFile pending;
        if (AnyOutputNameFree(path, kRestoredNameLimit)) {
            pending = PendingOutputFile::Create(folder);
        }
        bool whole = pending.IsOpen();
        for (std::size_t done = 0; whole && done < bytes.size();) {
            const auto length =
                static_cast<std::uint32_t>(std::min<std::size_t>(kReadPiece, bytes.size() - done));
            whole = pending.File().Write(bytes.data() + done, length);
            done += length;
        }
        if (!whole || pending.Commit(path, kRestoredNameLimit) != CommitResult::Committed) {
            failure = CarveFailure::WriteFailed;
            continue;
        }
        RestoredFile file;
        file.path = std::move(path);
        file.size = wanted.size;
        file.carved = true;
        file.firstCluster = candidate.firstCluster;
        file.clusterCount = (wanted.size + clusterSize - 1) / clusterSize;
        // The pass took them from the bitmap's free clusters, and nothing else could hold them.
        file.clustersNowAllocated = 0;
        file.allocationKnown = true;
        written.push_back(std::move(file));
    }
    return written.size() > before ? CarveFailure::None : failure;
}
