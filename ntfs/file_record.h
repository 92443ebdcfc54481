// CFileRecord: one record of the master file table, read by number, fixed up and split into
// attribute objects, one list per attribute type.
#pragma once

#include "ntfs/attr_base.h"
#include "ntfs/slist.h"

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

class CNTFSVolume;
namespace platform {
class File;
}

class CFileRecord {
public:
    static constexpr std::uint64_t kNoRecord = ~std::uint64_t{0};
    static constexpr std::uint32_t kAttrListCount = 16;
    static constexpr std::uint32_t kAllAttributes = ~std::uint32_t{0};
    // Capacity, terminating zero included, of the buffer GetAnsiName fills.
    static constexpr std::size_t kAnsiNameCapacity = 260;

    explicit CFileRecord(const CNTFSVolume* volume);
    virtual ~CFileRecord();
    CFileRecord(const CFileRecord&) = delete;
    CFileRecord& operator=(const CFileRecord&) = delete;

    // Reads record `n`, checks its magic and undoes its update sequence. In deleted-only mode
    // only a deleted base record gives true: a record in use, or an extension record (part of
    // another file), gives false (its bytes are kept).
    bool LoadRecord(std::uint64_t n);
    // The same as LoadRecord, over bytes of record `n` that the caller has read already (a scan
    // reads the table in large pieces): the same checks, fix-up and result. `raw` must be one
    // record long.
    bool LoadRecordFrom(std::uint64_t n, std::span<const std::uint8_t> raw);
    // False when the raw bytes of a record show it in use, so that no load in deleted-only
    // mode can accept it: a scan passes such records over without copying them. The flag lies
    // in the first sector, away from every place the update sequence changes.
    static bool MayBeDeleted(std::span<const std::uint8_t> raw);
    // Builds the attribute objects of the types selected by the mask from the loaded record.
    // False for a selected type outside 0x10..0x100.
    bool ParseAttributes();

    // Undoes the update sequence of one record in place. The fix-up slots lie every 512 bytes
    // whatever the volume's sector size, so any buffer of a record's size (a multiple of 512)
    // can be fixed up on its own; the record's own count must agree with its size. False for a
    // torn write or an array that does not fit.
    static bool ApplyUpdateSequence(std::span<std::uint8_t> bytes);
    // Whether a fixed-up record is a deleted file of its own: "FILE", not in use, and no base
    // record reference (an extension record belongs to another file and is never one).
    static bool IsDeletedBaseRecord(std::span<const std::uint8_t> bytes);
    // The base record reference of a loaded record (its low 48 bits: a record number); 0 for a
    // base record.
    [[nodiscard]] std::uint64_t BaseRecord() const;

    // The first POSIX, Win32 or Win32-and-DOS name that converts to the ANSI code page, with
    // its length in bytes; 0 when there is none.
    std::int32_t GetAnsiName(std::array<char, kAnsiNameCapacity>& buffer);
    // Every POSIX, Win32 or Win32-and-DOS name that converts (a file with hard links has one per
    // link), each once, in attribute order. DOS 8.3 names are left out.
    std::vector<std::string> GetAnsiNames();
    // The names GetAnsiNames gives after a full parse, read straight from the loaded record's
    // bytes without building attribute objects: a scan reads the names of hundreds of thousands
    // of candidates. False when only the full parse can tell them: the record has an attribute
    // list (names may lie in other records), a non-resident name, or a type code the full parse
    // refuses.
    bool QuickAnsiNames(std::vector<std::string>& names) const;
    // The unnamed $DATA attribute, or null. When an attribute list split it over several
    // records, the piece that starts at VCN 0 is returned with the runs of the pieces that
    // continue it joined on, so that the whole stream reads through it.
    CAttrBase* FindUnnamedData();

    // How a copy of the unnamed data stream ended.
    enum class CopyOutcome : std::uint8_t {
        Copied,        // every byte of the stream was written
        NoFile,        // the output file is not open
        Encrypted,     // NTFS encrypted the file: its data needs its owner's key
        Damaged,       // no unnamed data, a value outside its attribute, runs that do not
                       // decode or do not cover the data, a compression that cannot be read
        OutsideVolume, // a run of the data lies beyond the end of the volume
        ReadFailed,    // reading the device failed or came up short
        WriteFailed,   // the output file could not be written whole
        Declined,      // the user declined to copy a file over 100 MB
    };
    // Copies the unnamed data stream into `file` in 64 KB pieces, asking first when it is over
    // 100 MB; compressed streams are decompressed. Anything but Copied leaves a file the
    // caller must remove. "File creation failed" is shown for NoFile and "Read data error" for
    // a data stream that cannot be read whole.
    CopyOutcome CopyUnnamedData(platform::File& file);
    // The same, true only for Copied.
    bool CopyDataToFile(platform::File& file) {
        return CopyUnnamedData(file) == CopyOutcome::Copied;
    }

    [[nodiscard]] CSList<CAttrBase>& AttrList(std::uint32_t k) { return m_attrLists[k]; }
    [[nodiscard]] const CNTFSVolume* Volume() const { return m_volume; }
    [[nodiscard]] std::uint64_t RecordNumber() const { return m_recordNumber; }
    [[nodiscard]] std::uint32_t AttrMask() const { return m_attrMask; }
    void SetAttrMask(std::uint32_t mask) { m_attrMask = mask; }
    [[nodiscard]] bool DeletedOnly() const { return m_deletedOnly; }
    void SetDeletedOnly(bool deletedOnly) { m_deletedOnly = deletedOnly; }
    // The loaded record after the update sequence fix-up; empty when none is loaded.
    [[nodiscard]] std::span<const std::uint8_t> Buffer() const { return m_buffer; }
    // The 16-bit flags of the record header (bit 0: in use); 0 when none is loaded.
    [[nodiscard]] std::uint16_t Flags() const;

    // A record for an attribute list to load an extension record into: it shares this record's
    // budget of extension loads and sits one level deeper. Null when the nesting is too deep
    // or the budget is spent, which is how hostile or cyclic attribute lists end.
    std::unique_ptr<CFileRecord> CreateExtensionRecord();

private:
    bool ReadRawRecord(std::uint64_t n, std::vector<std::uint8_t>& bytes) const;
    // Everything LoadRecord does after the read: magic, fix-up, keeping the bytes, the in-use test.
    bool AcceptRawRecord(std::uint64_t n, std::vector<std::uint8_t>&& bytes);
    // Calls visit(type, header bytes) for each attribute of the loaded record in order, the one
    // walk every reader of the attributes shares; false when there is no record or a visit
    // says false.
    template <class Visit> bool ForEachAttributeHeader(Visit visit) const;
    // The values of the record's file name attributes in attribute order, for QuickAnsiNames.
    bool ReadResidentNames(std::vector<std::span<const std::uint8_t>>& values) const;
    bool AddAttribute(std::span<const std::uint8_t> header);
    std::unique_ptr<CAttrBase> CreateAttribute(std::span<const std::uint8_t> header);
    void ClearAttributes();

    const CNTFSVolume* m_volume;
    std::vector<std::uint8_t> m_buffer;
    std::uint64_t m_recordNumber = kNoRecord;
    std::uint32_t m_attrMask = kAllAttributes;
    std::array<CSList<CAttrBase>, kAttrListCount> m_attrLists;
    bool m_unnamedDataJoined = false; // FindUnnamedData has joined the pieces of this parse
    bool m_deletedOnly = false;

    // Attribute-list gathering: the record whose parse started it, and how deep this one is.
    CFileRecord* m_root = this;
    int m_gatherDepth = 0;
    std::uint32_t m_extensionLoads = 0; // counted on the root only
};
