// The master file table read for the scan in large sequential pieces through its own $DATA
// attribute, instead of one read per record.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

class CAttrBase;
class CNTFSVolume;

class MftBatchReader {
public:
    // Records of `volume`'s table from `firstRecord` up to (not including) `endRecord`, which
    // must lie within the table's data.
    MftBatchReader(const CNTFSVolume& volume, std::uint64_t firstRecord, std::uint64_t endRecord);
    ~MftBatchReader();
    MftBatchReader(const MftBatchReader&) = delete;
    MftBatchReader& operator=(const MftBatchReader&) = delete;

    // The raw bytes of record `n` (update sequence not yet undone), exactly as a read of that
    // one record through the table's $DATA gives them; empty when such a read would fail. Asked
    // in ascending order, every piece of the table is read once.
    std::span<const std::uint8_t> Record(std::uint64_t n);

    // How big the pieces are: at least kMinPieceBytes, and always whole clusters and whole
    // records, so that no cluster is read twice.
    [[nodiscard]] std::uint64_t PieceBytes() const { return m_pieceBytes; }

    // 1 MiB per read: few enough system calls that reading costs about what copying does.
    static constexpr std::uint64_t kMinPieceBytes = 1u << 20;

private:
    bool LoadPiece(std::uint64_t piece);

    CAttrBase* m_data;
    std::uint32_t m_recordSize;
    std::uint64_t m_firstRecord;
    std::uint64_t m_endRecord;
    std::uint64_t m_pieceBytes = 0;
    std::uint64_t m_recordsPerPiece = 0;
    std::unique_ptr<std::uint8_t[]> m_buffer;
    std::uint64_t m_loadedPiece = ~std::uint64_t{0};
    // Per record of the loaded piece: whether its bytes were read.
    std::vector<bool> m_readable;
};
