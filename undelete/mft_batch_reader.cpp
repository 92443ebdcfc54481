// Pieces of the master file table: one read through the table's data runs for a whole piece,
// and record by record only where that read fails.
#include "undelete/mft_batch_reader.h"

#include <algorithm>
#include <new>

#include "ntfs/attr_base.h"
#include "ntfs/ntfs_volume.h"

MftBatchReader::MftBatchReader(const CNTFSVolume& volume, std::uint64_t firstRecord,
                               std::uint64_t endRecord)
    : m_data(volume.MftData()), m_recordSize(volume.RecordSize()), m_firstRecord(firstRecord),
      m_endRecord(endRecord) {
    if (m_data == nullptr || m_recordSize == 0 || volume.ClusterSize() == 0) {
        m_endRecord = m_firstRecord; // nothing to read
        return;
    }
    // Cluster and record sizes are powers of two, so the largest of the three is a multiple of
    // both: pieces start and end on cluster and record boundaries.
    m_pieceBytes = std::max<std::uint64_t>(
        {kMinPieceBytes, std::uint64_t{volume.ClusterSize()}, std::uint64_t{m_recordSize}});
    m_recordsPerPiece = m_pieceBytes / m_recordSize;
    m_buffer.reset(new (std::nothrow) std::uint8_t[m_pieceBytes]);
}

MftBatchReader::~MftBatchReader() = default;

std::span<const std::uint8_t> MftBatchReader::Record(std::uint64_t n) {
    if (n < m_firstRecord || n >= m_endRecord || m_recordsPerPiece == 0) {
        return {};
    }
    const std::uint64_t piece = n / m_recordsPerPiece;
    if (piece != m_loadedPiece && !LoadPiece(piece)) {
        return {};
    }
    const std::uint64_t index = n - piece * m_recordsPerPiece;
    if (!m_readable[index]) {
        return {};
    }
    return {m_buffer.get() + index * m_recordSize, m_recordSize};
}

bool MftBatchReader::LoadPiece(std::uint64_t piece) {
    m_loadedPiece = piece;
    if (!m_buffer) {
        m_readable.assign(m_recordsPerPiece, false);
        return false;
    }
    // Only the records asked for are read: the part of the first piece before `firstRecord` and
    // of the last after `endRecord` stays unread.
    const std::uint64_t firstInPiece = piece * m_recordsPerPiece;
    const std::uint64_t begin = std::max(firstInPiece, m_firstRecord);
    const std::uint64_t end = std::min(firstInPiece + m_recordsPerPiece, m_endRecord);
    m_readable.assign(m_recordsPerPiece, false);
    std::uint8_t* out = m_buffer.get() + (begin - firstInPiece) * m_recordSize;
    const auto length = static_cast<std::uint32_t>((end - begin) * m_recordSize);
    std::uint32_t got = 0;
    if (m_data->ReadValueAt(begin * m_recordSize, out, length, &got) && got == length) {
        std::fill(m_readable.begin() + static_cast<std::ptrdiff_t>(begin - firstInPiece),
                  m_readable.begin() + static_cast<std::ptrdiff_t>(end - firstInPiece), true);
        return true;
    }
    // A hole in the run list, a run beyond the volume or a failing device: read the records of
    // this piece one by one, so that each gives what a read of it alone would.
    for (std::uint64_t n = begin; n < end; ++n) {
        std::uint8_t* slot = m_buffer.get() + (n - firstInPiece) * m_recordSize;
        got = 0;
        m_readable[n - firstInPiece] =
            m_data->ReadValueAt(n * m_recordSize, slot, m_recordSize, &got) && got == m_recordSize;
    }
    return true;
}
