// Attribute lists: which extension records are loaded, where their attributes land, and how
// damaged or hostile lists end.
#include "ntfs/attr_attr_list.h"
#include "ntfs/attr_resident.h"
#include "ntfs/file_name.h"
#include "tests/ntfs/test_volume.h"

#include <gtest/gtest.h>

namespace {

using namespace ntfs_test;

// Record numbers in the built image: kBase holds the attribute list under test and kExtension is
// the extension record most cases name.
constexpr std::uint64_t kBase = 20;
constexpr std::uint64_t kExtension = 25;
// Differs from the 0x07 mask in the second case only by 0x80, whose absence skips the $DATA entry;
// the check in ResidentTable expects $FILE_NAME attributes only when bit 0x4 is set.
constexpr std::uint32_t kRestoreMask = 0x87;

// First byte of each resident value in the record's $DATA list, in list order.
std::vector<int> DataTags(CFileRecord& record) {
    std::vector<int> tags;
    CSList<CAttrBase>& list = record.AttrList(ListOf(0x80));
    for (CAttrBase* a = list.First(); a != nullptr; a = list.Next()) {
        std::uint8_t b = 0;
        // A value that can't be read is tagged -1, so a gap shows in the comparison instead of
        // being dropped.
        tags.push_back(a->ReadValueAt(0, &b, 1, nullptr) ? b : -1);
    }
    return tags;
}

// Sums the extension records held by each attribute-list attribute, trying both the resident and
// non-resident forms since the list may be stored either way.
int ExtensionCount(CFileRecord& record) {
    CSList<CAttrBase>& lists = record.AttrList(ListOf(0x20));
    int total = 0;
    for (CAttrBase* a = lists.First(); a != nullptr; a = lists.Next()) {
        if (auto* r = dynamic_cast<CAttr_AttrList<CAttrResident>*>(a)) {
            total += r->ExtensionRecords().Count();
        } else if (auto* n = dynamic_cast<CAttr_AttrList<CAttrNonResident>*>(a)) {
            total += n->ExtensionRecords().Count();
        }
    }
    return total;
}

struct ListCase {
    const char* name;
    std::vector<AttrListEntry> entries;
    std::uint32_t mask;
    std::vector<int> wantData; // tags: 1 the base's own $DATA, 2 record 25's, 3 record 26's
    // Extension records the record keeps after gathering; this counts records that lent nothing,
    // as records 27 and 9999 show.
    int wantExtensions;
};

// Tags list extension data in entry order with the base's own value last: entries naming 26 then
// 25 give {3, 2, 1}. Record 27 belongs to file 99, so it adds no tag but is still counted, giving
// 2; an unreadable 9999 ends the walk yet is counted too.
const ListCase kCases[] = {
    {"extension data first, then the base's own",
     {{0x10, kBase}, {0x80, kExtension}},
     kRestoreMask,
     {2, 1},
     1},
    {"mask without $DATA skips the entry", {{0x80, kExtension}}, 0x07, {}, 0},
    {"entries naming the base itself gather nothing",
     {{0x10, kBase}, {0x80, kBase}},
     kRestoreMask,
     {1},
     0},
    {"type 0 ends the walk", {{0x00, kExtension}, {0x80, kExtension}}, kRestoreMask, {1}, 0},
    {"type 0x110 is skipped, not ended",
     {{0x110, kExtension}, {0x80, 26}},
     kRestoreMask,
     {3, 1},
     1},
    {"type 0x120 ends the walk", {{0x120, kExtension}, {0x80, 26}}, kRestoreMask, {1}, 0},
    {"unreadable record ends the walk but stays owned",
     {{0x80, 9999}, {0x80, kExtension}},
     kRestoreMask,
     {1},
     1},
    {"two entries naming one record load it once",
     {{0x80, kExtension}, {0x80, kExtension}},
     kRestoreMask,
     {2, 1},
     1},
    {"entry order across records", {{0x80, 26}, {0x80, kExtension}}, kRestoreMask, {3, 2, 1}, 2},
    {"entry of length 0 is used once and ends the walk",
     {{0x80, kExtension, 0}, {0x80, 26}},
     kRestoreMask,
     {2, 1},
     1},
    {"a record that belongs to another file lends nothing",
     {{0x80, 27}, {0x80, kExtension}},
     kRestoreMask,
     {2, 1},
     2},
    {"longer entry steps over its name",
     {{0x80, kExtension, 48}, {0x80, 26}},
     kRestoreMask,
     {2, 3, 1},
     2},
};

// Builds an extension record layout whose base record number defaults to kBase; passing another
// base makes a record that belongs elsewhere.
RecordLayout Extension(std::vector<Attribute> attributes, std::uint64_t base = kBase) {
    RecordLayout layout{true, std::move(attributes)};
    layout.baseRecord = base;
    return layout;
}

ImageBuilder WithExtensions() {
    ImageBuilder builder;
    builder.SetRecord(kExtension, Extension({ResidentAttribute(0x80, {2})}));
    // Record 26 also carries a file name, which stays behind since no case lists $FILE_NAME for
    // it.
    builder.SetRecord(26, Extension({ResidentAttribute(0x80, {3}), FileName("ignored")}));
    // Record 27 would hold data for the base, but belongs to another file now.
    builder.SetRecord(27, Extension({ResidentAttribute(0x80, {4})}, 99));
    return builder;
}

TEST(AttributeList, ResidentTable) {
    for (const ListCase& c : kCases) {
        SCOPED_TRACE(c.name);
        // The image is rebuilt for each case, so records loaded for one case can't affect the
        // next.
        ImageBuilder builder = WithExtensions();
        // The base holds the list, one file name and its own $DATA tagged 1.
        auto opened = OpenRecord(builder, kBase,
                                 {StdInfo(), ResidentAttribute(0x20, AttrListValue(c.entries)),
                                  FileName("base"), ResidentAttribute(0x80, {1})},
                                 c.mask);
        ASSERT_TRUE(opened.parsed);
        EXPECT_EQ(DataTags(*opened.record), c.wantData);
        EXPECT_EQ(ExtensionCount(*opened.record), c.wantExtensions);
        EXPECT_EQ(opened.record->AttrList(ListOf(0x30)).Count(), (c.mask & 0x4) ? 1 : 0)
            << "only the listed type moves from an extension record";
    }
}

TEST(AttributeList, NonResidentListInClusters) {
    ImageBuilder builder = WithExtensions();
    const Bytes value = AttrListValue({{0x80, 26}, {0x80, kExtension}});
    // The list is read from cluster 60 through its run rather than from the record, and gives the
    // same order as the resident case: 26's tag, then 25's, then the base's.
    builder.WriteClusters(60, value);
    auto opened = OpenRecord(
        builder, kBase,
        {StdInfo(), NonResidentAttribute(0x20, EncodeRuns({{60, 1}}), 0, 0, 4096, value.size()),
         ResidentAttribute(0x80, {1})},
        kRestoreMask);
    ASSERT_TRUE(opened.parsed);
    EXPECT_EQ(DataTags(*opened.record), (std::vector<int>{3, 2, 1}));
}

TEST(AttributeList, NonResidentListTooShortForOneEntry) {
    ImageBuilder builder = WithExtensions();
    builder.WriteClusters(60, AttrListValue({{0x80, kExtension}}));
    // Only 16 bytes of the list are declared, too few for one entry, so nothing is loaded and the
    // base keeps just its own value.
    auto opened =
        OpenRecord(builder, kBase,
                   {StdInfo(), NonResidentAttribute(0x20, EncodeRuns({{60, 1}}), 0, 0, 4096, 16),
                    ResidentAttribute(0x80, {1})},
                   kRestoreMask);
    ASSERT_TRUE(opened.parsed);
    EXPECT_EQ(DataTags(*opened.record), (std::vector<int>{1}));
    EXPECT_EQ(ExtensionCount(*opened.record), 0);
}

TEST(AttributeList, CyclesAndFanOutEnd) {
    // Records 20 and 21 list each other's attribute lists; record 22 lists itself many times
    // through 21. The gathering must end, and the base record must still parse.
    ImageBuilder builder;
    std::vector<AttrListEntry> fan;
    // i % 3 cycles 20, 21, 22, so the nine entries name each of those records three times, all as
    // attribute lists of type 0x20.
    for (int i = 0; i < 9; ++i) {
        fan.push_back({0x20, 20 + static_cast<std::uint64_t>(i % 3)});
    }
    builder.SetRecord(21, RecordLayout{true, {ResidentAttribute(0x20, AttrListValue(fan))}});
    builder.SetRecord(22, RecordLayout{true, {ResidentAttribute(0x20, AttrListValue(fan))}});
    auto opened = OpenRecord(
        builder, kBase,
        {StdInfo(), ResidentAttribute(0x20, AttrListValue(fan)), ResidentAttribute(0x80, {1})},
        kRestoreMask);
    ASSERT_TRUE(opened.loaded);
    EXPECT_TRUE(opened.parsed);
    // None of the records the walk can reach holds $DATA, so only the base's tag 1 remains.
    EXPECT_EQ(DataTags(*opened.record), (std::vector<int>{1}));
}

// A failed load after a successful one leaves the record with kNoRecord instead of the earlier
// number.
TEST(AttributeList, WithoutALoadedRecordNothingIsGathered) {
    ImageBuilder builder = WithExtensions();
    builder.SetRecord(
        kBase,
        RecordLayout{true,
                     {StdInfo(), ResidentAttribute(0x20, AttrListValue({{0x80, kExtension}})),
                      ResidentAttribute(0x80, {1})}});
    auto opened = OpenImage(builder.Build());
    CFileRecord record(opened.volume.get());
    record.SetAttrMask(kRestoreMask);
    ASSERT_TRUE(record.LoadRecord(kBase));
    ASSERT_FALSE(record.LoadRecord(1ull << 40)); // number forgotten, buffer released
    EXPECT_EQ(record.RecordNumber(), CFileRecord::kNoRecord);
}

TEST(AttributeList, MasterFileTableDataSplitIntoAnExtensionRecord) {
    // The table lies in two extents; record 0 holds the piece at VCN 0 and its attribute list
    // names extension record 18 (inside the first piece) for the piece at VCN 8. Record 40 lies
    // in the second extent and is reachable only through both pieces joined.
    ImageBuilder builder;
    builder.SetMftLayout({{4, 8}, {120, 8}});
    // 16 clusters of 4096 bytes over 64 records give 1024 bytes per record, so record 18 starts at
    // byte 18432, VCN 4 in the first extent, and record 40 at byte 40960, VCN 10, which the run at
    // cluster 120 maps to cluster 122.
    constexpr std::uint64_t kBytes = 16 * 4096;
    builder.SetRecord(
        0, RecordLayout{true,
                        {StdInfo(),
                         ResidentAttribute(0x20, AttrListValue({{0x10, 0}, {0x80, 0}, {0x80, 18}})),
                         FileName("$MFT"),
                         NonResidentAttribute(0x80, EncodeRuns({{4, 8}}), 0, 7, kBytes, kBytes)}});
    builder.SetRecord(
        18, Extension({NonResidentAttribute(0x80, EncodeRuns({{120, 8}}), 8, 15, 0, 0)}, 0));
    builder.SetRecord(40, RecordLayout{true, {StdInfo(), FileName("found")}});
    auto opened = OpenImage(builder.Build());
    ASSERT_TRUE(opened.volume->IsReady());
    ASSERT_NE(opened.volume->MftData(), nullptr);
    // The length comes from record 0's $DATA, while reading record 40 needs both runs joined.
    EXPECT_EQ(opened.volume->MftData()->QueryDataLength(nullptr), kBytes);
    EXPECT_EQ(opened.volume->MftRecordCount(), 64u);
    CFileRecord record(opened.volume.get());
    ASSERT_TRUE(record.LoadRecord(40));
    ASSERT_TRUE(record.ParseAttributes());
    std::array<char, CFileRecord::kAnsiNameCapacity> buffer{};
    ASSERT_GT(record.GetAnsiName(buffer), 0);
    EXPECT_STREQ(buffer.data(), "found");
}

} // namespace

namespace {

TEST(AttributeList, NamesFromAnExtensionRecordComeFirst) {
    // The long name lives in an extension record; the base keeps only its DOS name and a
    // POSIX name that follows the list. The extension's name is gathered first.
    ImageBuilder builder;
    // The long Win32 name lives only in record 27, reached through the single 0x30 entry.
    builder.SetRecord(27,
                      Extension({FileName("long document name.docx", CFileName::kWin32Namespace)}));
    auto opened = OpenRecord(builder, kBase,
                             {StdInfo(), ResidentAttribute(0x20, AttrListValue({{0x30, 27}})),
                              FileName("LONGDO~1.DOC", CFileName::kDosNamespace),
                              FileName("later", CFileName::kPosixNamespace)},
                             kRestoreMask);
    ASSERT_TRUE(opened.parsed);
    // The count 3 is the extension's name plus the base's DOS and POSIX names.
    EXPECT_EQ(opened.record->AttrList(ListOf(0x30)).Count(), 3);
    std::array<char, CFileRecord::kAnsiNameCapacity> buffer{};
    ASSERT_GT(opened.record->GetAnsiName(buffer), 0);
    EXPECT_STREQ(buffer.data(), "long document name.docx");
}

} // namespace
