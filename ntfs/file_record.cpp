// File records: reading, the update sequence fix-up, and the attribute factory.
#include "ntfs/file_record.h"

#include <algorithm>

#include "ntfs/attr_attr_list.h"
#include "ntfs/attr_bitmap.h"
#include "ntfs/attr_data.h"
#include "ntfs/attr_file_name.h"
#include "ntfs/attr_header.h"
#include "ntfs/attr_index_alloc.h"
#include "ntfs/attr_index_root.h"
#include "ntfs/attr_std_info.h"
#include "ntfs/attr_vol_info.h"
#include "ntfs/attr_vol_name.h"
#include "ntfs/ntfs_volume.h"
#include "platform/le_reader.h"
#include "platform/raw_device.h"

#include <cstring>

namespace {

constexpr std::uint32_t kFileMagic = 0x454C4946; // "FILE"
constexpr std::size_t kMagicOffset = 0x00;
constexpr std::size_t kUpdateSequenceOffset = 0x04;
constexpr std::size_t kFirstAttributeOffset = 0x14;
constexpr std::size_t kUpdateSequenceCountOffset = 0x06;
constexpr std::size_t kFlagsOffset = 0x16;
constexpr std::size_t kBaseRecordOffset = 0x20;
constexpr std::uint16_t kInUseFlag = 0x0001;
constexpr std::uint64_t kRecordNumberMask = (std::uint64_t{1} << 48) - 1;
// The update sequence protects every 512-byte stride of a record, whatever the sector size.
constexpr std::size_t kUpdateSequenceStride = 512;

// Real volumes never nest attribute lists: an extension record holds no list of its own, and
// the gathering does not follow one. The depth is a second guard.
constexpr int kMaxAttributeListDepth = 1;
// Extension records one parse may load. Each is loaded once, and a list of the largest size
// NTFS allows (256 KB of entries of at least 32 bytes) names no more records than this.
constexpr std::uint32_t kMaxExtensionLoads = 8192;

} // namespace

CFileRecord::CFileRecord(const CNTFSVolume* volume) : m_volume(volume) {}

CFileRecord::~CFileRecord() {
    ClearAttributes();
}

std::uint16_t CFileRecord::Flags() const {
    return platform::LeReader(m_buffer).At<std::uint16_t>(kFlagsOffset).value_or(0);
}

std::unique_ptr<CFileRecord> CFileRecord::CreateExtensionRecord() {
    if (m_gatherDepth >= kMaxAttributeListDepth || m_root->m_extensionLoads >= kMaxExtensionLoads) {
        return nullptr;
    }
    ++m_root->m_extensionLoads;
    auto extension = std::make_unique<CFileRecord>(m_volume);
    extension->m_root = m_root;
    extension->m_gatherDepth = m_gatherDepth + 1;
    return extension;
}

bool CFileRecord::LoadRecord(std::uint64_t n) {
    ClearAttributes();
    m_buffer.clear();
    m_buffer.shrink_to_fit();
    std::vector<std::uint8_t> bytes;
    if (!ReadRawRecord(n, bytes)) {
        m_recordNumber = kNoRecord;
        return false;
    }
    return AcceptRawRecord(n, std::move(bytes));
}

bool CFileRecord::LoadRecordFrom(std::uint64_t n, std::span<const std::uint8_t> raw) {
    ClearAttributes();
    m_buffer.clear();
    if (m_volume == nullptr || raw.size() != m_volume->RecordSize()) {
        m_recordNumber = kNoRecord;
        return false;
    }
    // The buffer's storage is kept from record to record: a scan loads hundreds of thousands.
    std::vector<std::uint8_t> bytes = std::move(m_buffer);
    bytes.assign(raw.begin(), raw.end());
    if (AcceptRawRecord(n, std::move(bytes))) {
        return true;
    }
    if (m_buffer.empty()) { // refused: no record is loaded, but the storage stays for the next
        m_buffer = std::move(bytes);
        m_buffer.clear();
    }
    return false;
}

bool CFileRecord::MayBeDeleted(std::span<const std::uint8_t> raw) {
    const auto flags = platform::LeReader(raw).At<std::uint16_t>(kFlagsOffset);
    return !flags || (*flags & kInUseFlag) == 0;
}

bool CFileRecord::AcceptRawRecord(std::uint64_t n, std::vector<std::uint8_t>&& bytes) {
    m_recordNumber = n;
    const platform::LeReader reader(bytes);
    const auto firstAttribute = reader.At<std::uint16_t>(kFirstAttributeOffset);
    // The walk reads a type code at the first attribute; an offset that leaves no room for it
    // refuses the record here rather than later.
    if (reader.At<std::uint32_t>(kMagicOffset) != kFileMagic || !firstAttribute ||
        !reader.At<std::uint32_t>(*firstAttribute) || !ApplyUpdateSequence(bytes)) {
        return false;
    }
    m_buffer = std::move(bytes);
    if (m_deletedOnly) {
        return IsDeletedBaseRecord(m_buffer);
    }
    return true;
}

bool CFileRecord::IsDeletedBaseRecord(std::span<const std::uint8_t> bytes) {
    const platform::LeReader reader(bytes);
    const auto flags = reader.At<std::uint16_t>(kFlagsOffset);
    const auto baseRecord = reader.At<std::uint64_t>(kBaseRecordOffset);
    return reader.At<std::uint32_t>(kMagicOffset) == kFileMagic && flags && baseRecord &&
           (*flags & kInUseFlag) == 0 && (*baseRecord & kRecordNumberMask) == 0;
}

std::uint64_t CFileRecord::BaseRecord() const {
    return platform::LeReader(m_buffer).At<std::uint64_t>(kBaseRecordOffset).value_or(0) &
           kRecordNumberMask;
}

bool CFileRecord::ReadRawRecord(std::uint64_t n, std::vector<std::uint8_t>& bytes) const {
    if (m_volume == nullptr || m_volume->RecordSize() == 0) {
        return false;
    }
    const std::uint32_t recordSize = m_volume->RecordSize();
    if (n > UINT64_MAX / recordSize) {
        return false;
    }
    const std::uint64_t position = n * recordSize;
    constexpr std::uint64_t kFirstRecordThroughMftData = 16;
    CAttrBase* mftData = m_volume->MftData();
    if (n >= kFirstRecordThroughMftData && mftData != nullptr) {
        bytes.assign(recordSize, 0);
        std::uint32_t got = 0;
        if (!mftData->ReadValueAt(position, bytes.data(), recordSize, &got) || got != recordSize) {
            bytes.clear();
            return false;
        }
        return true;
    }
    if (position > UINT64_MAX - m_volume->MftOffset()) {
        return false;
    }
    bytes.assign(recordSize, 0);
    if (!m_volume->ReadVolumeBytes(m_volume->MftOffset() + position, bytes.data(), recordSize)) {
        bytes.clear();
        return false;
    }
    return true;
}

bool CFileRecord::ApplyUpdateSequence(std::span<std::uint8_t> bytes) {
    if (bytes.empty() || bytes.size() % kUpdateSequenceStride != 0) {
        return false;
    }
    const std::size_t strides = bytes.size() / kUpdateSequenceStride;
    const platform::LeReader reader(bytes);
    const auto usaOffset = reader.At<std::uint16_t>(kUpdateSequenceOffset);
    const auto usaCount = reader.At<std::uint16_t>(kUpdateSequenceCountOffset);
    // The key and one saved value per stride must all lie inside the record, and the record's
    // own count must say so: a count from another geometry means the slots are elsewhere.
    if (!usaOffset || !usaCount || *usaCount != strides + 1 ||
        !reader.Bytes(*usaOffset, 2 + 2 * strides)) {
        return false;
    }
    const std::uint16_t key = *reader.At<std::uint16_t>(*usaOffset);
    for (std::size_t i = 0; i < strides; ++i) {
        const std::size_t tail = (i + 1) * kUpdateSequenceStride - 2;
        if (*reader.At<std::uint16_t>(tail) != key) {
            return false; // a torn write: this stride is not from the same update as the first
        }
        const std::size_t saved = *usaOffset + 2 + 2 * i;
        bytes[tail] = bytes[saved];
        bytes[tail + 1] = bytes[saved + 1];
    }
    return true;
}

template <class Visit> bool CFileRecord::ForEachAttributeHeader(Visit visit) const {
    const platform::LeReader reader(m_buffer);
    const auto first = reader.At<std::uint16_t>(kFirstAttributeOffset);
    if (!first) {
        return false;
    }
    const std::size_t recordSize = m_buffer.size();
    std::size_t offset = *first;
    for (;;) {
        const auto type = reader.At<std::uint32_t>(offset + attr_header::kTypeCode);
        const auto length = reader.At<std::uint32_t>(offset + attr_header::kLength);
        if (!type || *type == attr_header::kEndMarker) {
            break;
        }
        // An attribute running past the record, or one whose length would not move the walk
        // on, ends the walk; what was built before it stands.
        if (!length || *length == 0 || *length > recordSize - offset) {
            break;
        }
        if (!visit(*type, std::span<const std::uint8_t>(m_buffer).subspan(offset, *length))) {
            return false;
        }
        offset += *length;
    }
    return true;
}

bool CFileRecord::ParseAttributes() {
    ClearAttributes();
    if (m_root == this) {
        m_extensionLoads = 0;
    }
    return ForEachAttributeHeader([this](std::uint32_t type, std::span<const std::uint8_t> header) {
        const std::uint32_t bit = ((type >> 4) - 1) % 32;
        return (m_attrMask & (1u << bit)) == 0 || AddAttribute(header);
    });
}

bool CFileRecord::ReadResidentNames(std::vector<std::span<const std::uint8_t>>& values) const {
    values.clear();
    return ForEachAttributeHeader(
        [&values](std::uint32_t type, std::span<const std::uint8_t> header) {
            const platform::LeReader reader(header);
            // A list can put names in other records, and a type code beyond the lists' range makes
            // the full parse refuse the record: both are the full parse's to decide.
            if (type == attr_header::kAttributeList || ((type >> 4) - 1) >= kAttrListCount) {
                return false;
            }
            if (type != attr_header::kFileName) {
                return true;
            }
            if (reader.At<std::uint8_t>(attr_header::kNonResidentFlag).value_or(0) != 0) {
                return false;
            }
            // The value as a resident attribute object finds it: absent unless wholly inside.
            const auto length = reader.At<std::uint32_t>(attr_header::kValueLength);
            const auto offset = reader.At<std::uint16_t>(attr_header::kValueOffset);
            std::span<const std::uint8_t> value;
            if (length && offset) {
                value = reader.Bytes(*offset, *length).value_or(std::span<const std::uint8_t>());
            }
            values.push_back(value);
            return true;
        });
}

bool CFileRecord::AddAttribute(std::span<const std::uint8_t> header) {
    const std::uint32_t type = platform::LeReader(header).At<std::uint32_t>(0).value_or(0);
    const std::uint32_t k = (type >> 4) - 1;
    if (k >= kAttrListCount) {
        return false;
    }
    auto attribute = CreateAttribute(header);
    if (!attribute) {
        return false;
    }
    return m_attrLists[k].Append(std::move(attribute));
}

std::unique_ptr<CAttrBase> CFileRecord::CreateAttribute(std::span<const std::uint8_t> header) {
    const platform::LeReader reader(header);
    const std::uint32_t type = reader.At<std::uint32_t>(attr_header::kTypeCode).value_or(0);
    const bool nonResident =
        reader.At<std::uint8_t>(attr_header::kNonResidentFlag).value_or(0) != 0;
    switch (type) {
    case attr_header::kStandardInformation:
        return std::make_unique<CAttr_StdInfo>(header, *this);
    case attr_header::kAttributeList:
        if (nonResident) {
            return std::make_unique<CAttr_AttrList<CAttrNonResident>>(header, *this);
        }
        return std::make_unique<CAttr_AttrList<CAttrResident>>(header, *this);
    case attr_header::kFileName:
        return std::make_unique<CAttr_FileName>(header, *this);
    case attr_header::kVolumeName:
        return std::make_unique<CAttr_VolName>(header, *this);
    case attr_header::kVolumeInformation:
        return std::make_unique<CAttr_VolInfo>(header, *this);
    case attr_header::kData:
        if (nonResident) {
            return std::make_unique<CAttr_Data<CAttrNonResident>>(header, *this);
        }
        return std::make_unique<CAttr_Data<CAttrResident>>(header, *this);
    case attr_header::kIndexRoot:
        return std::make_unique<CAttr_IndexRoot>(header, *this);
    case attr_header::kIndexAllocation:
        return std::make_unique<CAttr_IndexAlloc>(header, *this);
    case attr_header::kBitmap:
        if (nonResident) {
            return std::make_unique<CAttr_Bitmap<CAttrNonResident>>(header, *this);
        }
        return std::make_unique<CAttr_Bitmap<CAttrResident>>(header, *this);
    default:
        if (nonResident) {
            return std::make_unique<CAttrNonResident>(header, *this);
        }
        return std::make_unique<CAttrResident>(header, *this);
    }
}

void CFileRecord::ClearAttributes() {
    for (auto& list : m_attrLists) {
        list.Clear();
    }
    m_unnamedDataJoined = false;
}

std::int32_t CFileRecord::GetAnsiName(std::array<char, kAnsiNameCapacity>& buffer) {
    CSList<CAttrBase>& names = m_attrLists[(attr_header::kFileName >> 4) - 1];
    for (CAttrBase* attribute = names.First(); attribute != nullptr; attribute = names.Next()) {
        const auto* name = dynamic_cast<const CAttr_FileName*>(attribute);
        if (name == nullptr || name->FileNameLength() == 0 ||
            name->GetNamespace() == CFileName::kDosNamespace) {
            continue;
        }
        const std::int32_t n =
            name->CopyNameAnsi(buffer.data(), static_cast<std::int32_t>(buffer.size()));
        if (n != 0) {
            return n;
        }
    }
    return 0;
}

std::vector<std::string> CFileRecord::GetAnsiNames() {
    std::vector<std::string> out;
    CSList<CAttrBase>& names = m_attrLists[(attr_header::kFileName >> 4) - 1];
    std::array<char, kAnsiNameCapacity> buffer{};
    for (CAttrBase* attribute = names.First(); attribute != nullptr; attribute = names.Next()) {
        const auto* name = dynamic_cast<const CAttr_FileName*>(attribute);
        if (name == nullptr || name->FileNameLength() == 0 ||
            name->GetNamespace() == CFileName::kDosNamespace) {
            continue;
        }
        buffer.fill('\0');
        const std::int32_t n =
            name->CopyNameAnsi(buffer.data(), static_cast<std::int32_t>(buffer.size()));
        if (n <= 0) {
            continue;
        }
        std::string text(buffer.data(), static_cast<std::size_t>(n));
        if (std::find(out.begin(), out.end(), text) == out.end()) {
            out.push_back(std::move(text));
        }
    }
    return out;
}

bool CFileRecord::QuickAnsiNames(std::vector<std::string>& names) const {
    names.clear();
    std::vector<std::span<const std::uint8_t>> values;
    if (!ReadResidentNames(values)) {
        return false;
    }
    std::array<char, kAnsiNameCapacity> buffer{};
    for (const std::span<const std::uint8_t> value : values) {
        const CFileName name(value);
        if (name.GetNamespace() == CFileName::kDosNamespace) {
            continue;
        }
        const std::int32_t n =
            name.CopyNameAnsi(buffer.data(), static_cast<std::int32_t>(buffer.size()));
        if (n <= 0) {
            continue;
        }
        std::string text(buffer.data(), static_cast<std::size_t>(n));
        if (std::find(names.begin(), names.end(), text) == names.end()) {
            names.push_back(std::move(text));
        }
    }
    return true;
}

CAttrBase* CFileRecord::FindUnnamedData() {
    CSList<CAttrBase>& data = m_attrLists[(attr_header::kData >> 4) - 1];
    CAttrBase* first = nullptr;
    std::vector<CAttrNonResident*> pieces;
    for (CAttrBase* attribute = data.First(); attribute != nullptr; attribute = data.Next()) {
        if (attribute->NameLength() != 0) {
            continue;
        }
        if (first == nullptr) {
            first = attribute;
        }
        if (auto* piece = dynamic_cast<CAttrNonResident*>(attribute)) {
            pieces.push_back(piece);
        }
    }
    // The gathering of an attribute list may put a later piece first; the stream starts with
    // the piece at VCN 0, and the others continue it in VCN order.
    std::sort(pieces.begin(), pieces.end(),
              [](const CAttrNonResident* a, const CAttrNonResident* b) {
                  return a->StartingVcn() < b->StartingVcn();
              });
    if (pieces.size() < 2 || pieces.front()->StartingVcn() != 0) {
        return first;
    }
    if (!m_unnamedDataJoined) {
        m_unnamedDataJoined = true;
        // A piece already covered (the same piece listed twice) is dropped. A gap or a partial
        // overlap ends the joining: what follows cannot be placed, and a read beyond the joined
        // pieces then fails rather than invent bytes.
        CAttrNonResident& stream = *pieces.front();
        for (std::size_t i = 1; i < pieces.size(); ++i) {
            if (pieces[i]->StartingVcn() <= stream.LastVcn() &&
                pieces[i]->LastVcn() <= stream.LastVcn()) {
                continue;
            }
            if (!stream.AppendExtent(*pieces[i])) {
                break;
            }
        }
    }
    return pieces.front();
}
