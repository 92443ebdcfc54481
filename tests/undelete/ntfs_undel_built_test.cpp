// The deleted-file engine on volumes written byte by byte: candidates that cannot be parsed
// or read must not stop the restore of the candidates after them.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "ntfs/file_name.h"
#include "ntfs/ntfs_volume.h"

#include "platform/message_box.h"
#include "tests/ntfs/image_builder.h"
#include "tests/support/temp_dir.h"
#include "undelete/ntfs_undel.h"

using namespace ntfs_test;

namespace {

// The type code of the unnamed data attribute that holds each file's contents in the records built
// below.
constexpr std::uint32_t kData = 0x80;
// Flag values placed in a record's standard information through StdInfo, with the values Windows
// gives these file attributes.
constexpr std::uint32_t kFileAttributeCompressed = 0x800;
constexpr std::uint32_t kFileAttributeEncrypted = 0x4000;

// Records each message text and always answers IDOK, so the engine never waits on a dialog and a
// test can check exactly which messages were raised.
class RecordedBoxes final : public platform::MessageBoxProvider {
public:
    int Show(const std::string& text, const std::string&, std::uint32_t) override {
        // Kept in the order shown, so an equality check on texts also checks that no other message
        // came first or later.
        texts.push_back(text);
        return platform::IDOK;
    }
    std::vector<std::string> texts;
};

// Copies the characters with no terminator, so the size is the string's length: "the document"
// gives the 12 bytes checked for record 20.
Bytes Text(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

// Six records share one name in different letter cases, and the name match ignores case. Each is a
// different kind of candidate, so one restore has to get past a parse refusal, a failed read and
// an encryption refusal and still write record 20.
TEST(NtfsUndelBuilt, UnreadableCandidatesAreSkippedAndTheSearchGoesOn) {
    ImageBuilder builder;
    // Record 16: a deleted file marked compressed whose data is resident. A resident value is
    // never compressed, so it restores as it stands.
    builder.SetRecord(
        16, RecordLayout(false, {StdInfo(kFileAttributeCompressed), FileName("report.docx"),
                                 ResidentAttribute(kData, Text("compressed"))}));
    // Record 17: its data runs point far past the end of the volume.
    builder.SetRecord(
        17, RecordLayout(
                false, {StdInfo(), FileName("REPORT.DOCX"),
                        NonResidentAttribute(kData, EncodeRuns({{100000, 1}}), 0, 0, 4096, 100)}));
    // Record 18: a torn sector, so it is not even a candidate.
    RecordLayout torn(false,
                      {StdInfo(), FileName("report.docx"), ResidentAttribute(kData, Text("torn"))});
    // Sector 1 of record 18 is written torn, so its load fails and 18 is absent from the
    // candidates expected below.
    torn.tornSector = 1;
    builder.SetRecord(18, torn);
    // Record 19: an encrypted one, then record 20: the one that restores.
    builder.SetRecord(
        19, RecordLayout(false, {StdInfo(kFileAttributeEncrypted), FileName("report.docx"),
                                 ResidentAttribute(kData, Text("encrypted"))}));
    builder.SetRecord(20, RecordLayout(false, {StdInfo(), FileName("Report.docx"),
                                               ResidentAttribute(kData, Text("the document"))}));
    // Record 21: in use, never a candidate.
    builder.SetRecord(21, RecordLayout(true, {StdInfo(), FileName("report.docx"),
                                              ResidentAttribute(kData, Text("in use"))}));
    MemoryImage image(builder.Build());

    // Installed before the scan so every message of the scan and the restore is recorded; cleared
    // right after the restore so no later test inherits this provider.
    auto boxes = std::make_shared<RecordedBoxes>();
    platform::SetMessageBoxProvider(boxes);
    CNtfsUndel engine;
    ASSERT_TRUE(engine.ScanVolume(image.Path()));
    // Candidates follow record order. The encrypted record 19 and the unreadable record 17 are
    // still candidates and are only refused at restore; the in-use record 21 is not.
    EXPECT_EQ(
        std::vector<std::uint64_t>(engine.DeletedRecords().begin(), engine.DeletedRecords().end()),
        (std::vector<std::uint64_t>{16, 17, 19, 20}));

    testsupport::TempDir out;
    RestoreReport report;
    EXPECT_TRUE(engine.RestoreByName(out.Path(), "report.docx", report));
    platform::SetMessageBoxProvider(nullptr);

    // Record 17's file was removed after its failed read; record 20's took the next free name.
    EXPECT_EQ(boxes->texts, std::vector<std::string>{"Read data error"});
    // Records 16 and 20 restore, and 17 and 19 do not.
    ASSERT_EQ(report.restored.size(), 2u);
    EXPECT_EQ(report.restored[0].path, out / "report.docx");
    EXPECT_EQ(report.restored[0].recordNumber, 16u);
    EXPECT_EQ(testsupport::ReadFile(report.restored[0].path), Text("compressed"));
    EXPECT_EQ(report.restored[1].path, out / "report(1).docx");
    EXPECT_EQ(report.restored[1].recordNumber, 20u);
    // 12 is the length of "the document".
    EXPECT_EQ(report.restored[1].size, 12u);
    EXPECT_EQ(report.restored[1].clusterCount, 0u) << "resident data lies in no cluster";
    EXPECT_EQ(testsupport::ReadFile(report.restored[1].path), Text("the document"));
    // Exactly two entries, so no partial file from record 17 and no file from record 19 remains in
    // the folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(out.Path()),
                            std::filesystem::directory_iterator()),
              2);
}

// Each case is one deleted record bearing the name, on its own volume: what the restore
// writes, or why it writes nothing (and then leaves nothing in the folder).
struct ReasonCase {
    const char* name;
    std::vector<std::pair<std::uint64_t, RecordLayout>> records;
    std::optional<Bytes> restored; // the file's bytes, or nothing when it is not restored
    // Why the restore wrote nothing; RestoreFailure::None when a file is written.
    RestoreFailure failure;
};

// A record not in use. A nonzero base makes it an extension record of that base, and the name
// search skips such records.
RecordLayout Deleted(std::vector<Attribute> attributes, std::uint64_t base = 0) {
    RecordLayout layout(false, std::move(attributes));
    layout.baseRecord = base;
    return layout;
}

// Overwrites eight little-endian bytes at offset 0x38 of the attribute, the initialized size of a
// non-resident attribute: 1000 is written as E8 03 followed by six zeros.
Attribute WithInitializedSize(Attribute a, std::uint64_t initialized) {
    for (int i = 0; i < 8; ++i) {
        a.bytes[0x38 + i] = static_cast<std::uint8_t>(initialized >> (8 * i));
    }
    return a;
}

Attribute ValueOutsideAttribute() {
    Attribute a = ResidentAttribute(kData, Text("0123456789"));
    // The low byte of the length at offset 0x10 becomes 0xFF, so a ten-byte value claims 255
    // bytes.
    a.bytes[0x10] = 0xFF; // a value length that runs far past the attribute
    return a;
}

// An extension record of record 20 whose own attribute list names more records.
RecordLayout Extension(std::uint64_t n) {
    // Both list entries name record n + 1, so records 21 to 60 form a chain of lists that the
    // engine must follow without repeating work.
    RecordLayout layout(false,
                        {ResidentAttribute(0x20, AttrListValue({{0x20, n + 1}, {0x30, n + 1}})),
                         FileName("ext" + std::to_string(n))});
    // Each link is an extension record of record 20, so it is never a candidate of its own.
    layout.baseRecord = 20;
    return layout;
}

// Installs a fresh recorder and clears it when the scope ends, even when an ASSERT leaves the
// block early.
struct BoxesInstalled {
    BoxesInstalled() { platform::SetMessageBoxProvider(std::make_shared<RecordedBoxes>()); }
    ~BoxesInstalled() { platform::SetMessageBoxProvider(nullptr); }
};

TEST(NtfsUndelBuilt, RestoresWholeOrSaysWhyNot) {
    // Every volume below gets these bytes at cluster 100. A run there reads 0xAB, and only the
    // initialized-size rule can turn bytes past 1000 into zeros: 1000 bytes of 0xAB followed by
    // 2000 zeros make halfWritten's 3000.
    Bytes stale(4096, 0xAB);
    Bytes halfWritten(1000, 0xAB);
    halfWritten.resize(3000, 0);
    const ReasonCase cases[] = {
        {"a hard link's second name finds the file",
         {{16, Deleted({StdInfo(), FileName("first.txt"), FileName("report.docx"),
                        ResidentAttribute(kData, Text("linked"))})}},
         Text("linked"),
         RestoreFailure::None},
        {"a DOS 8.3 name never matches",
         {{16,
           Deleted({StdInfo(), FileName("report.docx", CFileName::kDosNamespace),
                    FileName("a longer report name.docx"), ResidentAttribute(kData, Text("x"))})}},
         std::nullopt,
         RestoreFailure::NoDeletedRecord},
        {"an extension record holding the name is no file of its own",
         {{16, Deleted({FileName("report.docx")}, 30)}},
         std::nullopt,
         RestoreFailure::NoDeletedRecord},
        {"a resident value outside its attribute is damage, not an empty file",
         {{16, Deleted({StdInfo(), FileName("report.docx"), ValueOutsideAttribute()})}},
         std::nullopt,
         RestoreFailure::Damaged},
        {"a record without unnamed data gives nothing",
         {{16, Deleted({StdInfo(), FileName("report.docx")})}},
         std::nullopt,
         RestoreFailure::Damaged},
        {"bytes past the initialized size read as zeros",
         {{16, Deleted({StdInfo(), FileName("report.docx"),
                        WithInitializedSize(
                            NonResidentAttribute(kData, EncodeRuns({{100, 1}}), 0, 0, 4096, 3000),
                            1000)})}},
         halfWritten,
         RestoreFailure::None},
        {"runs that stop short of the data size are damage",
         {{16, Deleted({StdInfo(), FileName("report.docx"),
                        NonResidentAttribute(kData, EncodeRuns({{100, 1}}), 0, 1, 8192, 8000)})}},
         std::nullopt,
         RestoreFailure::Damaged},
        {"a run past the volume's end is outside the volume",
         {{16, Deleted({StdInfo(), FileName("report.docx"),
                        NonResidentAttribute(kData, EncodeRuns({{255, 2}}), 0, 1, 8192, 8000)})}},
         std::nullopt,
         RestoreFailure::OutsideVolume},
        {"an encrypted file is refused",
         {{16, Deleted({StdInfo(kFileAttributeEncrypted), FileName("report.docx"),
                        NonResidentAttribute(kData, EncodeRuns({{100, 1}}), 0, 0, 4096, 10)})}},
         std::nullopt,
         RestoreFailure::Encrypted},
    };
    for (const ReasonCase& c : cases) {
        SCOPED_TRACE(c.name);
        ImageBuilder builder;
        // Stale bytes are present even in cases that never read cluster 100, so each volume
        // differs only in its records.
        builder.WriteClusters(100, stale);
        for (const auto& [n, layout] : c.records) {
            builder.SetRecord(n, layout);
        }
        MemoryImage image(builder.Build());
        // A fresh recorder per case, so a message from one case neither blocks nor carries into
        // the next.
        platform::SetMessageBoxProvider(std::make_shared<RecordedBoxes>());
        CNtfsUndel engine;
        ASSERT_TRUE(engine.ScanVolume(image.Path()));
        testsupport::TempDir out;
        RestoreReport report;
        // True only when a file was written, which is compared with whether the case expects
        // bytes.
        const bool any = engine.RestoreByName(out.Path(), "report.docx", report);
        platform::SetMessageBoxProvider(nullptr);
        EXPECT_EQ(any, c.restored.has_value());
        EXPECT_EQ(report.failure, c.failure);
        if (c.restored) {
            ASSERT_EQ(report.restored.size(), 1u);
            EXPECT_EQ(report.restored[0].size, c.restored->size());
            EXPECT_EQ(testsupport::ReadFile(report.restored[0].path), *c.restored);
        } else {
            EXPECT_TRUE(report.restored.empty());
            // A refused or failed restore must remove any file it began, not leave an empty or
            // partial one.
            EXPECT_TRUE(std::filesystem::is_empty(out.Path())) << "nothing is left behind";
        }
    }
}

// A deleted file whose run list an attribute list split over two records: the piece in the
// extension record is gathered first, yet the restore must read the stream from VCN 0 through
// both pieces, not copy the later piece's empty view of it.
TEST(NtfsUndelBuilt, DataSplitOverRecordsIsRestoredWhole) {
    constexpr std::uint64_t kBase = 16;
    constexpr std::uint64_t kExtension = 17;
    constexpr std::uint64_t kDataSize = 10000;
    ImageBuilder builder;
    const std::uint32_t cluster = builder.ClusterSize();
    // Two patterns of different step, cut to a byte, so a swapped or missing piece changes the
    // compared bytes.
    Bytes first(2 * cluster), second(cluster);
    for (std::size_t i = 0; i < first.size(); ++i) {
        first[i] = static_cast<std::uint8_t>(i * 7 + 1);
    }
    for (std::size_t i = 0; i < second.size(); ++i) {
        second[i] = static_cast<std::uint8_t>(i * 13 + 5);
    }
    builder.WriteClusters(100, first);
    builder.WriteClusters(200, second);
    // The extension record holds only the piece for VCN 2 at cluster 200. Its zero allocated and
    // data sizes are the later piece's empty view, and they must not be taken as the file's sizes.
    builder.SetRecord(kExtension, [] {
        RecordLayout extension(false,
                               {NonResidentAttribute(kData, EncodeRuns({{200, 1}}), 2, 2, 0, 0)});
        extension.baseRecord = kBase;
        return extension;
    }());
    // The attribute list names the data piece in record 17 before the one in record 16, so the
    // pieces are gathered out of VCN order. Record 16's piece covers VCNs 0 and 1 at cluster 100
    // and carries the sizes: three clusters allocated and 10000 bytes of data.
    builder.SetRecord(
        kBase,
        RecordLayout(
            false,
            {StdInfo(),
             ResidentAttribute(
                 0x20, AttrListValue(
                           {{0x10, kBase}, {0x30, kBase}, {kData, kExtension}, {kData, kBase}})),
             FileName("split.bin"),
             NonResidentAttribute(kData, EncodeRuns({{100, 2}}), 0, 1, 3 * cluster, kDataSize)}));
    MemoryImage image(builder.Build());

    CNtfsUndel engine;
    ASSERT_TRUE(engine.ScanVolume(image.Path()));
    testsupport::TempDir out;
    std::vector<std::string> restored;
    ASSERT_TRUE(engine.RestoreByName(out.Path(), "split.bin", restored));
    ASSERT_EQ(restored.size(), 1u);
    Bytes want = first;
    // With 4096-byte clusters this is 8192 bytes from the first run and 1808 from the second,
    // 10000 in all.
    want.insert(want.end(), second.begin(), second.begin() + (kDataSize - first.size()));
    EXPECT_EQ(testsupport::ReadFile(restored[0]), want);
}

// Volumes made to cost time: the work must stay bounded by what the volume really holds.
TEST(NtfsUndelBuilt, HostileSizesAndListsCostBoundedWork) {
    {
        SCOPED_TRACE("a master file table claiming 2^40 bytes behind 16 clusters");
        ImageBuilder builder;
        // Record 0's run covers 16 clusters at cluster 4, while its last VCN and its sizes claim
        // 2^40 bytes.
        builder.SetRecord(
            0, RecordLayout{true,
                            {StdInfo(), FileName("$MFT"),
                             NonResidentAttribute(kData, EncodeRuns({{4, 16}}), 0, (1ull << 28) - 1,
                                                  1ull << 40, 1ull << 40)}});
        builder.SetRecord(20, Deleted({StdInfo(), FileName("report.docx"),
                                       ResidentAttribute(kData, Text("found"))}));
        MemoryImage image(builder.Build());
        CNtfsUndel engine;
        ASSERT_TRUE(engine.ScanVolume(image.Path()));
        ASSERT_NE(engine.Volume(), nullptr);
        // 64 is what the 16 clusters hold at four records per cluster, not what the claimed 2^40
        // bytes would give.
        EXPECT_EQ(engine.Volume()->MftRecordCount(), 64u) << "what the runs cover";
        // Only the one deleted record is found, and the scan ends without walking the claimed
        // size.
        EXPECT_EQ(engine.DeletedRecords(), std::vector<std::uint64_t>{20});
    }
    {
        SCOPED_TRACE("an attribute list naming thousands of records, each a list again");
        ImageBuilder builder;
        std::vector<AttrListEntry> entries;
        // 8000 entries cycle through the 40 extension records, so the same records are named 200
        // times over.
        for (std::uint64_t n = 0; n < 4000; ++n) {
            entries.push_back({0x20, 21 + n % 40});
            entries.push_back({0x30, 21 + n % 40});
        }
        const Bytes list = AttrListValue(entries);
        builder.WriteClusters(100, list);
        // Rounds up to whole 4096-byte clusters so the list's run covers all of its bytes.
        const std::uint64_t clusters = (list.size() + 4095) / 4096;
        for (std::uint64_t n = 21; n < 61; ++n) {
            builder.SetRecord(n, Extension(n));
        }
        // Record 20's own attribute list is non-resident, at cluster 100, with a last VCN of
        // clusters - 1 and a data size of exactly the list's length.
        builder.SetRecord(
            20, Deleted({StdInfo(),
                         NonResidentAttribute(0x20, EncodeRuns({{100, clusters}}), 0, clusters - 1,
                                              clusters * 4096, list.size()),
                         FileName("report.docx"), ResidentAttribute(kData, Text("found"))}));
        MemoryImage image(builder.Build());
        // Installed so that any message raised while reading the lists is recorded and does not
        // block.
        BoxesInstalled boxes;
        CNtfsUndel engine;
        ASSERT_TRUE(engine.ScanVolume(image.Path()));
        testsupport::TempDir out;
        RestoreReport report;
        // Ending at all, with the right bytes, is the bound being tested: the repeated and nested
        // lists must not multiply the work.
        ASSERT_TRUE(engine.RestoreByName(out.Path(), "report.docx", report));
        ASSERT_EQ(report.restored.size(), 1u);
        EXPECT_EQ(testsupport::ReadFile(report.restored[0].path), Text("found"));
    }
}

} // namespace
