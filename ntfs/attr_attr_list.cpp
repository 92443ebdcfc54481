// Attribute lists: walking the entries and moving extension records' attributes to the base.
#include "ntfs/attr_attr_list.h"

#include "ntfs/file_record.h"
#include "platform/le_reader.h"

#include <algorithm>
#include <array>
#include <vector>

#include "ntfs/attr_header.h"

namespace {

// Every entry is read as a block of this many bytes; only the fields up to 0x15 are used.
constexpr std::uint32_t kEntryBlockSize = 32;
constexpr std::size_t kEntryTypeOffset = 0x00;
constexpr std::size_t kEntryLengthOffset = 0x04;
constexpr std::size_t kEntryRecordLowOffset = 0x10;
constexpr std::size_t kEntryRecordHighOffset = 0x14;

// A file record has one list per type code 0x10 to 0x100.
constexpr std::uint32_t kListCount = 16;
// NTFS keeps an attribute list below 256 KB; bytes beyond that are not a real list's.
constexpr std::uint64_t kMaxListBytes = 256 * 1024;

} // namespace

template <class T>
CAttr_AttrList<T>::CAttr_AttrList(std::span<const std::uint8_t> header, CFileRecord& record)
    : T(header, record) {
    CollectExtensionAttributes(record);
}

template <class T> CAttr_AttrList<T>::~CAttr_AttrList() {
    m_extensionRecords.Clear();
}

template <class T> void CAttr_AttrList<T>::CollectExtensionAttributes(CFileRecord& base) {
    if (base.RecordNumber() == CFileRecord::kNoRecord) {
        return;
    }
    // The whole list is read once: reading it entry by entry would read a cluster per entry.
    const std::uint64_t size = std::min(this->QueryDataLength(nullptr), kMaxListBytes);
    std::vector<std::uint8_t> value(static_cast<std::size_t>(size));
    std::uint32_t got = 0;
    if (!value.empty() &&
        !this->ReadValueAt(0, value.data(), static_cast<std::uint32_t>(value.size()), &got)) {
        return;
    }
    value.resize(got);

    // Which wanted types each extension record holds, records in the order the list first
    // names them: each is then loaded once, however many entries name it (two pieces of one
    // stream, a hundred names).
    struct Wanted {
        std::uint64_t recordNumber;
        std::uint32_t mask;
    };
    std::vector<Wanted> wanted;
    const platform::LeReader list(value);
    for (std::size_t offset = 0;;) {
        const auto entry = list.Bytes(offset, kEntryBlockSize);
        if (!entry) {
            break;
        }
        const platform::LeReader reader(*entry);
        const std::uint32_t type = *reader.At<std::uint32_t>(kEntryTypeOffset);
        const std::uint16_t length = *reader.At<std::uint16_t>(kEntryLengthOffset);
        const std::uint64_t recordNumber =
            *reader.At<std::uint32_t>(kEntryRecordLowOffset) |
            (std::uint64_t{*reader.At<std::uint16_t>(kEntryRecordHighOffset)} << 32);
        const std::uint32_t k = (type >> 4) - 1;
        if (k > kListCount) {
            break;
        }
        // An extension record never holds an attribute list of its own on a sound volume, so
        // lists are not followed from one: a damaged or hostile chain of lists ends here.
        const std::uint32_t bit = k < kListCount ? 1u << k : 0;
        const std::uint32_t attributeListBit = 1u << ((attr_header::kAttributeList >> 4) - 1);
        if (recordNumber != base.RecordNumber() && (base.AttrMask() & bit & ~attributeListBit)) {
            auto known = std::find_if(wanted.begin(), wanted.end(), [&](const Wanted& w) {
                return w.recordNumber == recordNumber;
            });
            if (known == wanted.end()) {
                wanted.push_back({recordNumber, bit});
            } else {
                known->mask |= bit;
            }
        }
        // An entry of length 0 would be read again and again; it ends the list.
        if (length == 0) {
            break;
        }
        offset += length;
    }

    for (const Wanted& w : wanted) {
        auto created = base.CreateExtensionRecord();
        if (!created) {
            return; // the record's budget of extension loads is spent
        }
        CFileRecord* extension = created.get();
        m_extensionRecords.Append(std::move(created));
        extension->SetAttrMask(w.mask);
        if (!extension->LoadRecord(w.recordNumber)) {
            return;
        }
        // A record that no longer belongs to this file (reused since the deletion, or a list
        // that names the wrong record) must not lend it another file's names or data.
        if (extension->BaseRecord() != base.RecordNumber()) {
            continue;
        }
        (void)extension->ParseAttributes();
        for (std::uint32_t k = 0; k < kListCount; ++k) {
            if ((w.mask & (1u << k)) != 0) {
                base.AttrList(k).TakeAllFrom(extension->AttrList(k));
            }
        }
    }
}

template class CAttr_AttrList<CAttrResident>;
template class CAttr_AttrList<CAttrNonResident>;
