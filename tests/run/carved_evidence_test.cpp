// The words of a carved result: the evidence that stands in for a file record, in the result
// line and the report log, for one piece and two; and the reason when nothing was carved.
#include <gtest/gtest.h>

#include "app/report_log.h"
#include "run/result_texts.h"

namespace {

// A firstPiece of 0 means one piece. Carved(100, 3, 0, 0) covers clusters 100 + 3 - 1 = 102.
// Carved(100, 3, 2, 500) splits into 100 to 101, plus the remaining 3 - 2 = 1 cluster, 500 to 500.
RecoveryResult Carved(std::uint64_t first, std::uint64_t count, std::uint64_t firstPiece,
                      std::uint64_t second) {
    RecoveryResult r;
    r.status = RestoredFromDisk;
    r.carved = true;
    r.carveTried = true;
    r.originalSizeKnown = true;
    // Setting both sizes to 9000 makes the line report the recovered size as the container's.
    r.originalSize = r.recoveredSize = 9000;
    r.firstCluster = first;
    r.clusterCount = count;
    r.firstPieceClusters = firstPiece;
    r.secondCluster = second;
    r.allocationKnown = true;
    return r;
}

TEST(CarvedEvidence, SaysWhereTheFileWasReadFromInsteadOfARecord) {
    struct Case {
        const char* label;
        RecoveryResult result;
        const char* where;
    };
    const Case cases[] = {
        {"one piece", Carved(100, 3, 0, 0), "clusters 100 to 102"},
        {"one cluster", Carved(7, 1, 0, 0), "clusters 7 to 7"},
        {"two pieces", Carved(100, 3, 2, 500), "in two pieces, clusters 100 to 101 and 500 to 500"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The result line must carry the size, the carve evidence and the cluster range, followed
        // by ", still free".
        const std::string line = RecoveredEvidence(c.result);
        EXPECT_NE(line.find("9000 bytes, the container's size"), std::string::npos) << line;
        EXPECT_NE(line.find(std::string("; carved: no file record; type structure and size "
                                        "verified; ") +
                            c.where + ", still free"),
                  std::string::npos)
            << line;
        // A carved result has no file record, so an empty record number must not appear as "record
        // 0".
        EXPECT_EQ(line.find("record 0"), std::string::npos) << line;
        // The report log repeats the evidence phrase and the same cluster range as the result
        // line.
        const std::string log = ReportCarvedText(c.result);
        EXPECT_NE(log.find("carved: no file record; type structure and size verified"),
                  std::string::npos);
        EXPECT_NE(log.find(c.where), std::string::npos) << log;
    }
}

// Three reasons are set here: decryption, restore and carve. The expected text joins them with ";
// " and puts the carve reason last.
TEST(CarvedEvidence, ANotCarvedContainerSaysWhyAfterTheOtherReasons) {
    RecoveryResult r;
    r.decryptFailure = DecryptFailure::KeyNotOpened;
    r.restoreTried = true;
    r.restoreFailure = RestoreFailure::NoDeletedRecord;
    r.carveTried = true;
    r.carveFailure = CarveFailure::NotFound;
    EXPECT_EQ(NotRecoveredReason(r, false),
              "not decrypted: no key opened it; not restored: no deleted file record of that "
              "name; not carved: no run of free clusters holds a whole document of its type and "
              "size");
    // The carve failure also has a short code form, separate from the sentence above.
    EXPECT_EQ(CarveFailureCode(r.carveFailure), std::string("not_in_free_space"));
    // The report log gives one text for this result, and that text holds the carve reason.
    const auto log = ReportReasonTexts(r);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_NE(log[0].find("空闲簇提取失败（空闲簇中没有该类型和大小的完整文件）"),
              std::string::npos)
        << log[0];
}

} // namespace
