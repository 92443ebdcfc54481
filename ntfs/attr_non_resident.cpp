// Data runs: decoding the mapping pairs and reading a byte range through them.
#include "ntfs/attr_non_resident.h"

#include "ntfs/attr_header.h"
#include "ntfs/lznt1.h"
#include "ntfs/ntfs_volume.h"
#include "platform/le_reader.h"

#include <algorithm>
#include <cstring>

namespace {

// A run header's nibbles give the byte counts of its length and offset fields.
constexpr unsigned kMaxRunFieldBytes = 8;
// A compression unit is 16 clusters of at most 4 KB on volumes Windows writes; this leaves
// room for larger geometry while keeping a damaged header from asking for a huge buffer.
constexpr std::uint64_t kMaxUnitBytes = 4u * 1024 * 1024;

struct MappingPair {
    std::uint64_t length = 0;
    std::int64_t offset = 0;
};

// One run at `pos` (its header byte). False for a malformed run or one cut off by the end of
// the attribute; `pos` then stays where it was.
bool DecodeMappingPair(const platform::LeReader& reader, std::size_t& pos, MappingPair& pair) {
    const auto header = reader.At<std::uint8_t>(pos);
    if (!header) {
        return false;
    }
    const unsigned lengthBytes = *header & 0x0F;
    const unsigned offsetBytes = *header >> 4;
    if (lengthBytes > kMaxRunFieldBytes || offsetBytes > kMaxRunFieldBytes) {
        return false;
    }
    const auto fields = reader.Bytes(pos + 1, lengthBytes + offsetBytes);
    if (!fields) {
        return false;
    }
    std::uint64_t length = 0;
    for (unsigned i = lengthBytes; i-- > 0;) {
        length = (length << 8) | (*fields)[i];
    }
    if (static_cast<std::int64_t>(length) < 0) {
        return false;
    }
    std::uint64_t offset = 0;
    if (offsetBytes != 0) {
        const bool negative = ((*fields)[lengthBytes + offsetBytes - 1] & 0x80) != 0;
        offset = negative ? ~std::uint64_t{0} : 0;
        for (unsigned i = offsetBytes; i-- > 0;) {
            offset = (offset << 8) | (*fields)[lengthBytes + i];
        }
    }
    pos += 1 + lengthBytes + offsetBytes;
    pair.length = length;
    pair.offset = static_cast<std::int64_t>(offset);
    return true;
}

} // namespace

CAttrNonResident::CAttrNonResident(std::span<const std::uint8_t> header, const CFileRecord& record)
    : CAttrBase(header, record) {
    const platform::LeReader reader(header);
    m_startingVcn = reader.At<std::uint64_t>(attr_header::kStartingVcn).value_or(0);
    m_lastVcn = reader.At<std::uint64_t>(attr_header::kLastVcn).value_or(0);
    m_allocatedSize = reader.At<std::uint64_t>(attr_header::kAllocatedSize).value_or(0);
    m_dataSize = reader.At<std::uint64_t>(attr_header::kDataSize).value_or(0);
    m_initializedSize = reader.At<std::uint64_t>(attr_header::kInitializedSize).value_or(0);
    m_flags = reader.At<std::uint16_t>(attr_header::kAttributeFlags).value_or(0);
    m_compressionUnitExponent = reader.At<std::uint8_t>(attr_header::kCompressionUnit).value_or(0);
    m_runsValid = DecodeRunList(header, m_lastVcn - m_startingVcn, m_runList);
}

bool CAttrNonResident::DecodeRunList(std::span<const std::uint8_t> header, std::uint64_t vcnSpan,
                                     CSList<tagDataRun_Entry>& runs) {
    const platform::LeReader reader(header);
    const auto runsOffset = reader.At<std::uint16_t>(attr_header::kRunsOffset);
    if (!runsOffset) {
        return false; // too short to be a non-resident header at all
    }
    std::size_t pos = *runsOffset;
    // A run list that lacks its zero byte ends where the attribute ends.
    auto atEnd = [&] { return reader.At<std::uint8_t>(pos).value_or(0) == 0; };
    if (atEnd()) {
        return true;
    }
    std::uint64_t vcn = 0;
    std::int64_t lcn = 0;
    for (;;) {
        MappingPair pair;
        if (!DecodeMappingPair(reader, pos, pair)) {
            return true;
        }
        // Signed overflow is undefined; the sum wraps the way the disk format means it.
        lcn = static_cast<std::int64_t>(static_cast<std::uint64_t>(lcn) +
                                        static_cast<std::uint64_t>(pair.offset));
        if (lcn < 0) {
            return false;
        }
        auto entry = std::make_unique<tagDataRun_Entry>();
        entry->lcn = pair.offset == 0 ? tagDataRun_Entry::kSparseLcn : lcn;
        entry->clusters = pair.length;
        entry->startVcn = vcn;
        entry->lastVcn = vcn + pair.length - 1;
        vcn += pair.length;
        if (entry->lastVcn > vcnSpan) {
            runs.Clear();
            return false;
        }
        runs.Append(std::move(entry));
        if (atEnd()) {
            return true;
        }
    }
}

bool CAttrNonResident::AppendExtent(CAttrNonResident& extent) {
    if (!m_runsValid || !extent.m_runsValid || m_lastVcn == UINT64_MAX ||
        extent.m_startingVcn != m_lastVcn + 1 || extent.m_lastVcn < extent.m_startingVcn) {
        return false;
    }
    // Runs count their VCNs from the start of their own piece; here they continue this one's.
    const std::uint64_t shift = extent.m_startingVcn - m_startingVcn;
    for (const tagDataRun_Entry* run = extent.m_runList.First(); run != nullptr;
         run = extent.m_runList.Next()) {
        auto copy = std::make_unique<tagDataRun_Entry>(*run);
        copy->startVcn += shift;
        copy->lastVcn += shift;
        m_runList.Append(std::move(copy));
    }
    m_lastVcn = extent.m_lastVcn;
    return true;
}

std::uint64_t CAttrNonResident::QueryDataLength(std::uint64_t* allocatedSize) const {
    if (allocatedSize != nullptr) {
        *allocatedSize = m_allocatedSize;
    }
    return m_dataSize;
}

bool CAttrNonResident::ReadByLcn(std::int64_t lcn, std::uint64_t count, std::uint8_t* buffer) {
    const std::uint64_t bytes = count * m_clusterSize; // callers keep this within their buffer
    if (lcn == tagDataRun_Entry::kSparseLcn) {
        std::memset(buffer, 0, bytes);
        return true;
    }
    const auto cluster = static_cast<std::uint64_t>(lcn);
    if (m_volume == nullptr || m_clusterSize == 0 || bytes > UINT32_MAX ||
        cluster > UINT64_MAX / m_clusterSize) {
        return false;
    }
    // The volume refuses bytes beyond its end: a run that points there is a failed read, not
    // a way into the next partition.
    return m_volume->ReadVolumeBytes(cluster * m_clusterSize, buffer,
                                     static_cast<std::uint32_t>(bytes));
}

bool CAttrNonResident::ReadByVcn(std::uint64_t vcn, std::uint64_t count, std::uint8_t* buffer,
                                 std::uint64_t bufferSize, std::uint64_t* bytesRead) {
    *bytesRead = 0;
    const std::uint64_t span = m_lastVcn - m_startingVcn + 1;
    if (count > span || vcn > span - count || m_clusterSize == 0 ||
        count > bufferSize / m_clusterSize) {
        return false;
    }
    std::uint64_t clustersRead = 0;
    for (tagDataRun_Entry* run = m_runList.First(); run != nullptr && count != 0;
         run = m_runList.Next()) {
        if (vcn < run->startVcn || vcn > run->lastVcn) {
            continue; // a gap between runs is skipped; the caller sees a short result
        }
        const std::uint64_t n = std::min(count, run->lastVcn - vcn + 1);
        const std::int64_t lcn =
            run->lcn == tagDataRun_Entry::kSparseLcn
                ? tagDataRun_Entry::kSparseLcn
                : static_cast<std::int64_t>(static_cast<std::uint64_t>(run->lcn) +
                                            (vcn - run->startVcn));
        if (lcn < 0 && lcn != tagDataRun_Entry::kSparseLcn) {
            break;
        }
        if (!ReadByLcn(lcn, n, buffer)) {
            break;
        }
        clustersRead += n;
        buffer += n * m_clusterSize;
        count -= n;
        vcn += n;
    }
    *bytesRead = clustersRead * m_clusterSize;
    return true;
}

bool CAttrNonResident::ReadOneCluster(std::uint64_t vcn) {
    if (!m_clusterBuffer) {
        m_clusterBuffer = std::make_unique<std::uint8_t[]>(m_clusterSize);
    }
    std::uint64_t got = 0;
    return ReadByVcn(vcn, 1, m_clusterBuffer.get(), m_clusterSize, &got) && got == m_clusterSize;
}

std::uint64_t CAttrNonResident::CompressionUnitClusters() const {
    // Windows writes 4 (16 clusters); larger exponents only ever come from damage.
    constexpr std::uint8_t kMaxExponent = 8;
    if (m_compressionUnitExponent == 0 || m_compressionUnitExponent > kMaxExponent) {
        return 0;
    }
    return std::uint64_t{1} << m_compressionUnitExponent;
}

bool CAttrNonResident::ReadValueAt(std::uint64_t offset, void* buffer, std::uint32_t length,
                                   std::uint32_t* bytesRead) {
    if (bytesRead != nullptr) {
        *bytesRead = 0;
    }
    if (length == 0) {
        return true;
    }
    if (offset > m_dataSize || m_clusterSize == 0) {
        return false;
    }
    if (length > m_dataSize - offset) {
        length = static_cast<std::uint32_t>(m_dataSize - offset);
    }
    auto* out = static_cast<std::uint8_t*>(buffer);
    // Past the initialized size the clusters hold whatever was there before: NTFS reads zeros.
    const std::uint64_t initialized = std::min(m_initializedSize, m_dataSize);
    const std::uint32_t stored =
        offset >= initialized
            ? 0
            : static_cast<std::uint32_t>(std::min<std::uint64_t>(length, initialized - offset));
    if (stored != 0 && !ReadStored(offset, out, stored)) {
        return false;
    }
    std::memset(out + stored, 0, length - stored);
    if (bytesRead != nullptr) {
        *bytesRead = length;
    }
    return true;
}

bool CAttrNonResident::ReadStored(std::uint64_t offset, std::uint8_t* out, std::uint32_t length) {
    if (IsCompressed()) {
        return ReadCompressed(offset, out, length);
    }
    return ReadPlain(offset, out, length);
}

bool CAttrNonResident::ReadCompressed(std::uint64_t offset, std::uint8_t* out,
                                      std::uint32_t length) {
    const std::uint64_t unitClusters = CompressionUnitClusters();
    if (unitClusters == 0 || m_clusterSize > kMaxUnitBytes / unitClusters) {
        return false;
    }
    const std::uint64_t unitBytes = unitClusters * m_clusterSize;
    while (length != 0) {
        const std::uint64_t unit = offset / unitBytes;
        const std::uint64_t within = offset % unitBytes;
        if (!LoadUnit(unit)) {
            return false;
        }
        const auto n =
            static_cast<std::uint32_t>(std::min<std::uint64_t>(length, unitBytes - within));
        std::memcpy(out, m_unit.data() + within, n);
        out += n;
        offset += n;
        length -= n;
    }
    return true;
}

bool CAttrNonResident::LoadUnit(std::uint64_t unit) {
    if (unit == m_unitIndex) {
        return true;
    }
    m_unitIndex = ~std::uint64_t{0};
    const std::uint64_t unitClusters = CompressionUnitClusters();
    const std::uint64_t unitBytes = unitClusters * m_clusterSize;
    if (unit > UINT64_MAX / unitClusters) {
        return false;
    }
    const std::uint64_t firstVcn = unit * unitClusters;
    // The unit's clusters in VCN order: the ones holding data come first, a sparse tail says
    // the unit is compressed into them; no sparse cluster means it is stored as it is.
    std::vector<std::uint8_t> packed;
    std::uint64_t sparse = 0;
    std::uint64_t vcn = firstVcn;
    const std::uint64_t endVcn = firstVcn + unitClusters;
    for (tagDataRun_Entry* run = m_runList.First(); run != nullptr && vcn < endVcn;
         run = m_runList.Next()) {
        if (vcn < run->startVcn || vcn > run->lastVcn) {
            continue;
        }
        const std::uint64_t n = std::min(endVcn - vcn, run->lastVcn - vcn + 1);
        if (run->lcn == tagDataRun_Entry::kSparseLcn) {
            sparse += n;
        } else {
            const std::size_t at = packed.size();
            packed.resize(at + n * m_clusterSize);
            const auto lcn = static_cast<std::int64_t>(static_cast<std::uint64_t>(run->lcn) +
                                                       (vcn - run->startVcn));
            if (lcn < 0 || !ReadByLcn(lcn, n, packed.data() + at)) {
                return false;
            }
        }
        vcn += n;
    }
    if (vcn != endVcn) {
        return false; // a gap in the runs: the unit cannot be placed
    }
    m_unit.assign(unitBytes, 0);
    if (sparse == 0) {
        m_unit = std::move(packed);
    } else if (!packed.empty() && !lznt1::Decompress(packed, m_unit)) {
        return false;
    }
    m_unitIndex = unit;
    return true;
}

bool CAttrNonResident::ReadPlain(std::uint64_t offset, std::uint8_t* out, std::uint32_t length) {
    std::uint64_t vcn = offset / m_clusterSize;
    const std::uint64_t r = offset % m_clusterSize;
    if (r != 0) {
        if (!ReadOneCluster(vcn)) {
            return false;
        }
        const auto n =
            static_cast<std::uint32_t>(std::min<std::uint64_t>(m_clusterSize - r, length));
        std::memcpy(out, m_clusterBuffer.get() + r, n);
        out += n;
        length -= n;
        ++vcn;
    }
    if (length == 0) {
        return true;
    }
    const std::uint64_t k = length / m_clusterSize;
    if (k != 0) {
        std::uint64_t got = 0;
        if (!ReadByVcn(vcn, k, out, k * m_clusterSize, &got) || got != k * m_clusterSize) {
            return false;
        }
        out += got;
        vcn += k;
        length %= m_clusterSize;
        if (length == 0) {
            return true;
        }
    }
    if (!ReadOneCluster(vcn)) {
        return false;
    }
    std::memcpy(out, m_clusterBuffer.get(), length);
    return true;
}
