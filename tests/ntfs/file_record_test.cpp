// File records: loading with the update sequence, damaged headers, and the attribute walk.
#include "ntfs/attr_file_name.h"
#include "ntfs/attr_non_resident.h"
#include "ntfs/attr_resident.h"
#include "tests/ntfs/test_volume.h"

#include <gtest/gtest.h>

namespace {

using namespace ntfs_test;

// Drives CFileRecord against volume images that ImageBuilder builds byte by byte, so each test
// controls the exact bytes of the record it loads. The load tests cover the update sequence
// fix-up, header fields that point outside the record, the deleted-only filter and failed reads,
// and use RecordNumber and Buffer to show what a refused load leaves behind. The parse tests cover
// how the attribute mask selects lists, where the attribute walk stops and which type codes make
// ParseAttributes fail. The name tests compare GetAnsiName, GetAnsiNames and QuickAnsiNames, and
// the quick scan must agree with the full parse whenever it answers.
constexpr std::uint64_t kRecord = 20;

// One row of the load table. deletedOnly goes to SetDeletedOnly, loads is what LoadRecord must
// return, and keepsBuffer says whether Buffer keeps all 1024 bytes afterwards or ends up empty.
struct LoadCase {
    const char* name;
    RecordLayout layout;
    bool deletedOnly;
    bool loads;
    bool keepsBuffer;
};

// Every layout helper starts from this record, which holds only standard information and the name
// "a.txt", and changes one header field, so a failing row fails for that field alone.
RecordLayout Plain(bool inUse) {
    return RecordLayout{inUse, {StdInfo(), FileName("a.txt")}};
}
// tornSector makes the builder end that 512-byte stride with 0xBEEF instead of the key, so that
// stride no longer matches the update sequence.
RecordLayout Torn(std::size_t sector) {
    RecordLayout s = Plain(true);
    s.tornSector = sector;
    return s;
}
// Only the header field moves. The builder skips the whole fix-up when the array would not fit:
// with 1020, three slots need bytes 1020 to 1025 of a 1024-byte record.
RecordLayout WithUsa(std::uint16_t usa) {
    RecordLayout s = Plain(true);
    s.updateSequenceOffset = usa;
    return s;
}
// The attributes still go where the builder computes them, so the reader must reject this field by
// its value alone.
RecordLayout WithFirst(std::uint16_t first) {
    RecordLayout s = Plain(true);
    s.firstAttributeOffset = first;
    return s;
}
// A 1024-byte record carries a count of 3, which is the key slot plus one slot per 512-byte
// stride. A count of 2 fits a single-stride record.
RecordLayout WithUsaCount(std::uint16_t count) {
    RecordLayout s = Plain(true);
    s.updateSequenceCount = count;
    return s;
}
// The record is not in use, so it passes the deleted-only in-use test. Its non-zero base record is
// the only reason left to refuse it.
RecordLayout ExtensionOf(std::uint64_t base) {
    RecordLayout s = Plain(false);
    s.baseRecord = base;
    return s;
}
RecordLayout BadMagic() {
    RecordLayout s = Plain(true);
    s.badMagic = true;
    return s;
}

TEST(FileRecordLoad, Table) {
    const LoadCase cases[] = {
        {"in use", Plain(true), false, true, true},
        {"deleted-only refuses a record in use but keeps its bytes", Plain(true), true, false,
         true},
        {"deleted-only accepts a record not in use", Plain(false), true, true, true},
        {"torn first sector", Torn(0), false, false, false},
        {"torn last sector", Torn(1), false, false, false},
        {"wrong magic", BadMagic(), false, false, false},
        {"update sequence array runs past the record", WithUsa(1020), false, false, false},
        {"update sequence offset far outside", WithUsa(0xFFF0), false, false, false},
        {"update sequence count of another geometry", WithUsaCount(2), false, false, false},
        {"deleted-only refuses an extension record", ExtensionOf(30), true, false, true},
        {"first attribute offset outside", WithFirst(0xFFFF), false, false, false},
        {"first attribute offset leaves no room for a type code", WithFirst(1022), false, false,
         false},
    };
    for (const LoadCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row gets a fresh builder and image, so no row's record can carry over into the next
        // one.
        ImageBuilder builder;
        builder.SetRecord(kRecord, c.layout);
        auto opened = OpenImage(builder.Build());
        ASSERT_TRUE(opened.volume->IsReady());
        CFileRecord record(opened.volume.get());
        record.SetDeletedOnly(c.deletedOnly);
        EXPECT_EQ(record.LoadRecord(kRecord), c.loads);
        // Even when the header is refused, the record number stays the one requested, and only a
        // failed read resets it. The deleted-only refusals keep the fixed-up bytes, while the
        // header rejections leave Buffer empty.
        EXPECT_EQ(record.RecordNumber(), kRecord);
        EXPECT_EQ(record.Buffer().size(), c.keepsBuffer ? 1024u : 0u);
        if (c.keepsBuffer) {
            // The fix-up put the saved bytes back: the end of sector 0 is the record's own.
            EXPECT_NE(record.Buffer()[510] | (record.Buffer()[511] << 8), 0x0001);
        }
    }
}

// Builds the fix-up by hand with the key 0x0004 rather than the builder's 0x0001. For 2048 bytes
// there are 4 strides and a count of 5, and slots 0x32 to 0x39 hold the bytes saved from offsets
// 510, 1022, 1534 and 2046.
TEST(FileRecordUpdateSequence, SlotsEvery512BytesWhateverTheRecordSize) {
    for (const std::size_t size : {512u, 1024u, 2048u, 4096u}) {
        SCOPED_TRACE(size);
        const std::size_t strides = size / 512;
        Bytes record(size);
        for (std::size_t i = 0; i < size; ++i) {
            record[i] = static_cast<std::uint8_t>(i * 7 + 3);
        }
        // The copy is taken before the header and the stride tails are overwritten, so it holds
        // exactly the bytes the fix-up must restore.
        const Bytes original = record;
        const std::size_t usa = 0x30;
        // Bytes 4 to 7 are the array's offset and its slot count, both little-endian.
        record[4] = usa;
        record[5] = 0;
        record[6] = static_cast<std::uint8_t>(strides + 1);
        record[7] = 0;
        record[usa] = 0x04;
        record[usa + 1] = 0x00;
        for (std::size_t i = 0; i < strides; ++i) {
            const std::size_t tail = (i + 1) * 512 - 2;
            record[usa + 2 + 2 * i] = original[tail];
            record[usa + 3 + 2 * i] = original[tail + 1];
            record[tail] = 0x04;
            record[tail + 1] = 0x00;
        }
        // The fix-up runs on a copy, so record stays unfixed for the failure cases below.
        Bytes fixed = record;
        ASSERT_TRUE(CFileRecord::ApplyUpdateSequence(fixed));
        for (std::size_t i = 0; i < strides; ++i) {
            const std::size_t tail = (i + 1) * 512 - 2;
            EXPECT_EQ(fixed[tail], original[tail]) << "stride " << i;
            EXPECT_EQ(fixed[tail + 1], original[tail + 1]) << "stride " << i;
        }
        // With a single stride a count of 2 is the correct one, so both failure cases run only
        // from 1024 bytes up. For 4096 bytes, a count of 2 leaves 7 of the 8 strides without a
        // slot.
        if (strides > 1) {
            Bytes torn = record;
            torn[size - 2] = 0x05;
            EXPECT_FALSE(CFileRecord::ApplyUpdateSequence(torn)) << "the last stride is torn";
            Bytes sectorCount = record;
            sectorCount[6] = 2; // one slot per 4096-byte sector
            EXPECT_FALSE(CFileRecord::ApplyUpdateSequence(sectorCount));
        }
    }
    Bytes odd(1000, 0);
    EXPECT_FALSE(CFileRecord::ApplyUpdateSequence(odd)) << "not a whole number of strides";
}

// Unlike a refused header, a read that fails resets the record number to kNoRecord and empties the
// buffer.
TEST(FileRecordLoad, ReadFailureForgetsTheNumber) {
    ImageBuilder builder;
    auto opened = OpenImage(builder.Build());
    CFileRecord record(opened.volume.get());
    EXPECT_FALSE(record.LoadRecord(1ull << 40)); // beyond the table's data
    EXPECT_EQ(record.RecordNumber(), CFileRecord::kNoRecord);
    EXPECT_TRUE(record.Buffer().empty());
    // ~0ull times the record size wraps around 64 bits, so the load must fail instead of reading
    // at the wrapped offset.
    EXPECT_FALSE(record.LoadRecord(~0ull)); // the byte offset overflows
    EXPECT_EQ(record.RecordNumber(), CFileRecord::kNoRecord);
}

TEST(FileRecordLoad, LowRecordsFromTheDeviceHigherOnesThroughTheTablesRuns) {
    // The table's first extent holds records 0-7; the rest lies at cluster 100. Where a
    // contiguous table would have records 15 and 16, decoys are written.
    ImageBuilder builder;
    // With 4096-byte clusters, the 8 KB extent at cluster 4 holds records 0 to 7. Record 16 starts
    // 16384 bytes into the table, which is 8192 bytes into the second extent, at cluster 102.
    builder.SetMftLayout({{4, 2}, {100, 14}});
    builder.SetRecord(15, RecordLayout{true, {StdInfo(), FileName("table15")}});
    builder.SetRecord(16, RecordLayout{true, {StdInfo(), FileName("table16")}});
    // The decoy image lays the table out contiguously from cluster 4, so its records 15 and 16
    // fall in clusters 7 and 8, and only those two clusters are copied into the real image.
    ImageBuilder decoys;
    decoys.SetMftLayout({{4, 16}});
    decoys.SetRecord(15, RecordLayout{true, {StdInfo(), FileName("device15")}});
    decoys.SetRecord(16, RecordLayout{true, {StdInfo(), FileName("device16")}});
    const Bytes decoyImage = decoys.Build();
    builder.WriteClusters(7, Bytes(decoyImage.begin() + 7 * 4096, decoyImage.begin() + 9 * 4096));
    auto opened = OpenImage(builder.Build());
    ASSERT_TRUE(opened.volume->IsReady());
    ASSERT_NE(opened.volume->MftData(), nullptr);
    // Record 15 is expected at the device position that a contiguous table would give it, and
    // record 16 through the runs in record 0, so the switch to the runs lies between the two.
    const std::pair<std::uint64_t, const char*> want[] = {{15, "device15"}, {16, "table16"}};
    for (const auto& [n, name] : want) {
        CFileRecord record(opened.volume.get());
        ASSERT_TRUE(record.LoadRecord(n));
        ASSERT_TRUE(record.ParseAttributes());
        std::array<char, CFileRecord::kAnsiNameCapacity> buffer{};
        ASSERT_GT(record.GetAnsiName(buffer), 0);
        EXPECT_STREQ(buffer.data(), name);
    }
}

// One row of the parse table; mask goes to SetAttrMask. In these rows, types 0x10, 0x30, 0x40 and
// 0x80 land in lists 0, 2, 3 and 7, and mask bit i selects list i, so 0x87 keeps lists 0, 1, 2 and
// 7.
struct ParseCase {
    const char* name;
    std::vector<Attribute> attributes;
    std::uint32_t mask;
    bool noEndMarker;
    bool parses;
    std::vector<std::pair<std::uint32_t, int>> counts; // list index, elements
};

// A resident attribute of 0x20 bytes with eight value bytes of 1, used where the content does not
// matter.
Attribute Generic(std::uint32_t type) {
    return ResidentAttribute(type, Bytes(8, 1));
}
Attribute ZeroLength() {
    // Bytes 4 to 7 hold the attribute's total length.
    Attribute a = Generic(0x40);
    a.bytes[4] = a.bytes[5] = a.bytes[6] = a.bytes[7] = 0;
    return a;
}
Attribute TooLong() {
    // The low length byte stays 0x20, so the length becomes 0x1020.
    Attribute a = Generic(0x40);
    a.bytes[5] = 0x10; // 4 KB: past the 1 KB record
    return a;
}

TEST(FileRecordParse, Table) {
    const ParseCase cases[] = {
        {"all lists",
         {StdInfo(), FileName("x"), Generic(0x40), ResidentAttribute(0x80, {1})},
         ~0u,
         false,
         true,
         {{0, 1}, {2, 1}, {3, 1}, {7, 1}}},
        {"type 0x40 skipped without its mask bit",
         {StdInfo(), Generic(0x40)},
         0x87,
         false,
         true,
         {{0, 1}, {3, 0}}},
        {"attribute running past the record ends the walk",
         {StdInfo(), FileName("x"), TooLong(), FileName("y")},
         ~0u,
         false,
         true,
         {{0, 1}, {2, 1}, {3, 0}}},
        {"attribute of length 0 ends the walk",
         {StdInfo(), ZeroLength(), FileName("y")},
         ~0u,
         false,
         true,
         {{0, 1}, {2, 0}}},
        // The file's flags do not stop the parse: the restore decides what it can read.
        {"compressed file parses", {StdInfo(0x0800), FileName("x")}, 0x87, false, true, {{0, 1}}},
        {"encrypted file parses", {StdInfo(0x4000), FileName("x")}, 0x87, false, true, {{0, 1}}},
        {"compressed flag unseen without 0x10 in the mask",
         {StdInfo(0x0800), FileName("x")},
         0x04,
         false,
         true,
         {{0, 0}, {2, 1}}},
        {"type code 0 selected by an all-ones mask fails",
         {StdInfo(), Generic(0x00)},
         ~0u,
         false,
         false,
         {{0, 1}}},
        {"type code 0x110 selected fails", {StdInfo(), Generic(0x110)}, ~0u, false, false, {}},
        {"type 0x11 shares the standard information list but is not read as one",
         {Generic(0x11), StdInfo(0x4000)},
         ~0u,
         false,
         true,
         {{0, 2}}},
        {"no end marker: the walk stops at the record's end",
         {StdInfo(), FileName("x")},
         ~0u,
         true,
         true,
         {{0, 1}, {2, 1}}},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.name);
        ImageBuilder builder;
        // noEndMarker is set separately because the layout's brace initialiser fills only the
        // in-use flag and the attributes.
        RecordLayout layout{true, c.attributes};
        layout.noEndMarker = c.noEndMarker;
        builder.SetRecord(kRecord, layout);
        auto opened = OpenImage(builder.Build());
        CFileRecord record(opened.volume.get());
        record.SetAttrMask(c.mask);
        ASSERT_TRUE(record.LoadRecord(kRecord));
        // Attributes read before the walk stopped or failed stay in their lists, as the counts in
        // the failing rows show.
        EXPECT_EQ(record.ParseAttributes(), c.parses);
        for (const auto& [list, count] : c.counts) {
            EXPECT_EQ(record.AttrList(list).Count(), count) << "list " << list;
        }
    }
}

TEST(FileRecordParse, FixedClassesIgnoreAWrongResidencyClaim) {
    // Standard information, file name, volume name and information and index root claim to be
    // non-resident; index allocation claims to be resident. Each is built into its fixed class
    // and reads only inside the record.
    std::vector<Attribute> attributes;
    for (std::uint32_t type : {0x10u, 0x30u, 0x60u, 0x70u, 0x90u}) {
        // Every attribute claims 4096 bytes at cluster 60, data that lies outside the record and
        // must never be fetched for these types.
        attributes.push_back(NonResidentAttribute(type, EncodeRuns({{60, 1}}), 0, 0, 4096, 4096));
    }
    Attribute alloc = ResidentAttribute(0xA0, Bytes(0x30, 0xFF));
    attributes.push_back(alloc);
    // An empty resident value, so the fixed class finds no bytes of its own to read inside the
    // value.
    Attribute shortAlloc = ResidentAttribute(0xA0, {});
    attributes.push_back(shortAlloc);
    ImageBuilder builder;
    auto opened = OpenRecord(builder, kRecord, attributes);
    ASSERT_TRUE(opened.loaded);
    EXPECT_TRUE(opened.parsed);
    EXPECT_EQ(opened.record->AttrList(ListOf(0xA0)).Count(), 2);
    std::array<char, CFileRecord::kAnsiNameCapacity> buffer{};
    // The file name built from a non-resident claim gives no usable name, so the result is 0
    // characters.
    EXPECT_EQ(opened.record->GetAnsiName(buffer), 0);
    for (CAttrBase* a = opened.record->AttrList(ListOf(0xA0)).First(); a != nullptr;
         a = opened.record->AttrList(ListOf(0xA0)).Next()) {
        std::uint8_t b[64];
        std::uint32_t n = 0;
        (void)a->ReadValueAt(0, b, sizeof b, &n);
        EXPECT_LE(n, sizeof b);
    }
}

TEST(FileRecordNames, FirstUsableNameAndUnnamedData) {
    ImageBuilder builder;
    auto opened =
        OpenRecord(builder, kRecord,
                   {StdInfo(), FileName("REPORT~1.DOC", CFileName::kDosNamespace),
                    FileName("report.docx", CFileName::kWin32Namespace),
                    FileName("other", CFileName::kPosixNamespace),
                    ResidentAttribute(0x80, {1, 2}, "stream"), ResidentAttribute(0x80, {3, 4, 5})});
    ASSERT_TRUE(opened.parsed);
    std::array<char, CFileRecord::kAnsiNameCapacity> buffer{};
    // The DOS name is passed over in favour of the Win32 name, and 11 is that name's length in
    // characters.
    EXPECT_EQ(opened.record->GetAnsiName(buffer), 11);
    EXPECT_STREQ(buffer.data(), "report.docx");
    CAttrBase* data = opened.record->FindUnnamedData();
    ASSERT_NE(data, nullptr);
    // FindUnnamedData skips the stream named "stream" and returns the 3-byte unnamed one.
    EXPECT_EQ(data->QueryDataLength(nullptr), 3u);

    ImageBuilder dosOnly;
    auto onlyDos = OpenRecord(dosOnly, kRecord,
                              {StdInfo(), FileName("REPORT~1.DOC", CFileName::kDosNamespace),
                               ResidentAttribute(0x80, {1}, "named")});
    ASSERT_TRUE(onlyDos.parsed);
    // A DOS name alone gives 0 characters, and a named data stream alone gives no unnamed data.
    EXPECT_EQ(onlyDos.record->GetAnsiName(buffer), 0);
    EXPECT_EQ(onlyDos.record->FindUnnamedData(), nullptr);
}

TEST(FileRecordParse, ReloadClearsAndRebuilds) {
    ImageBuilder builder;
    builder.SetRecord(21, RecordLayout{true, {StdInfo(), FileName("second")}});
    auto opened = OpenRecord(builder, kRecord, {StdInfo(), FileName("first"), FileName("again")});
    ASSERT_TRUE(opened.parsed);
    EXPECT_EQ(opened.record->AttrList(ListOf(0x30)).Count(), 2);
    ASSERT_TRUE(opened.record->ParseAttributes());
    // Parsing the same buffer again empties the lists first, so the count stays at the two names.
    EXPECT_EQ(opened.record->AttrList(ListOf(0x30)).Count(), 2) << "a second parse must not add";
    ASSERT_TRUE(opened.record->LoadRecord(21));
    // Loading another record empties the lists before any parse runs.
    EXPECT_EQ(opened.record->AttrList(ListOf(0x30)).Count(), 0);
    ASSERT_TRUE(opened.record->ParseAttributes());
    std::array<char, CFileRecord::kAnsiNameCapacity> buffer{};
    opened.record->GetAnsiName(buffer);
    EXPECT_STREQ(buffer.data(), "second");
}

} // namespace

namespace {

// A file name attribute whose name is the given UTF-16 units, which need not be ASCII.
Attribute WideFileName(const std::u16string& units, std::uint8_t nameSpace = 1) {
    // A placeholder of the same length gives the same sizes, so only the name units need to be
    // replaced. The value offset is read from bytes 0x14 and 0x15, and the name starts 0x42 bytes
    // into the value; for u"été" the placeholder is "xxx".
    Attribute a = FileName(std::string(units.size(), 'x'), nameSpace);
    const std::size_t value = a.bytes[0x14] | (a.bytes[0x15] << 8);
    for (std::size_t i = 0; i < units.size(); ++i) {
        a.bytes[value + 0x42 + 2 * i] = static_cast<std::uint8_t>(units[i] & 0xFF);
        a.bytes[value + 0x42 + 2 * i + 1] = static_cast<std::uint8_t>(units[i] >> 8);
    }
    return a;
}

// A name value that claims more bytes than its attribute holds.
Attribute FileNamePastItsAttribute() {
    Attribute a = FileName("cut.doc");
    // For "cut.doc" the value is 0x50 bytes inside a 0x68-byte attribute, so a claim of 0xF0 (240)
    // runs past the attribute.
    a.bytes[0x10] = 0xF0; // value length
    return a;
}

Attribute NonResidentFileName() {
    // 100 bytes of name value that lie at cluster 100 rather than in the record.
    return NonResidentAttribute(0x30, EncodeRuns({{100, 1}}), 0, 0, 4096, 100);
}

struct QuickNamesCase {
    const char* label;
    std::vector<Attribute> attributes;
    bool quick; // whether the names can be read without the full parse
};

} // namespace

// The scan reads names straight from the record's bytes; whenever it does, it must find exactly
// the names the full parse gives, and it must leave every record it cannot read alone to the
// full parse.
TEST(FileRecordNames, QuickReadGivesTheFullParsesNames) {
    const std::u16string longName(200, u'\u6587'); // 600 bytes in UTF-8: does not convert
    const QuickNamesCase cases[] = {
        {"DOS, Win32 and POSIX names",
         {StdInfo(), FileName("REPORT~1.DOC", CFileName::kDosNamespace),
          FileName("report.docx", CFileName::kWin32Namespace),
          FileName("other", CFileName::kPosixNamespace)},
         true},
        {"hard links, one of them twice",
         {StdInfo(), FileName("a.doc"), FileName("b.doc"), FileName("a.doc"),
          FileName("A.DOC", CFileName::kWin32AndDosNamespace)},
         true},
        {"Chinese and accented names",
         {StdInfo(), WideFileName(u"报告.docx"), WideFileName(u"été")},
         true},
        {"an unpaired surrogate",
         {StdInfo(), WideFileName(u"a\xD800"
                                  u"b.doc")},
         true},
        {"a name too long to convert, then a short one",
         {StdInfo(), WideFileName(longName), FileName("short.doc")},
         true},
        {"a name value past its attribute", {StdInfo(), FileNamePastItsAttribute()}, true},
        {"no name at all", {StdInfo(), ResidentAttribute(0x80, {1, 2, 3})}, true},
        {"an attribute list",
         {StdInfo(), ResidentAttribute(0x20, AttrListValue({})), FileName("x")},
         false},
        {"a non-resident name", {StdInfo(), NonResidentFileName(), FileName("x")}, false},
        {"a type code beyond the lists",
         {StdInfo(), FileName("x"), ResidentAttribute(0x210, {1})},
         false},
    };
    for (const QuickNamesCase& c : cases) {
        SCOPED_TRACE(c.label);
        ImageBuilder builder;
        // Mask 0x87 selects the lists for types 0x10, 0x20, 0x30 and 0x80, so attribute lists and
        // file names are parsed.
        auto opened = OpenRecord(builder, kRecord, c.attributes, 0x87);
        ASSERT_TRUE(opened.loaded);
        std::vector<std::string> quick;
        // When the quick scan declines, it must leave the vector empty and leave the record to the
        // full parse.
        EXPECT_EQ(opened.record->QuickAnsiNames(quick), c.quick);
        if (c.quick) {
            ASSERT_TRUE(opened.parsed);
            EXPECT_EQ(quick, opened.record->GetAnsiNames());
        } else {
            EXPECT_TRUE(quick.empty());
        }
    }
}
