// The structure checks on real documents of every type: each is accepted whole and exactly,
// and refused when its extent is wrong by a byte or a cluster, when damage its format protects
// is done to it, and when it is taken for another type.
#include <random>

#include "tests/undelete/carve/carve_documents.h"

using namespace testsupport;

namespace {

class StructureChecks : public ::testing::Test {
protected:
    void SetUp() override {
        if (CarveDocumentFolder().empty()) {
            GTEST_SKIP() << "the document tools (python3, qpdf, cjpeg, gsf) are not installed";
        }
    }
};

std::span<const std::uint8_t> Tail(const std::vector<std::uint8_t>& bytes, CarveType type) {
    const std::size_t window = std::min(EndWindow(type), bytes.size());
    return std::span<const std::uint8_t>(bytes).subspan(bytes.size() - window);
}

TEST_F(StructureChecks, AcceptsWholeDocumentsOfEveryTypeAndOnlyAsThatType) {
    for (const CarveDocument& doc : kCarveDocuments) {
        SCOPED_TRACE(doc.file);
        const auto bytes = CarveDocumentBytes(doc.file);
        ASSERT_FALSE(bytes.empty());
        EXPECT_EQ(CarveTypeForName(doc.file), doc.type);
        EXPECT_TRUE(StartsLike(doc.type, bytes));
        EXPECT_TRUE(HeaderAllowsSize(doc.type, bytes, bytes.size()));
        EXPECT_TRUE(EndLooksRight(doc.type, Tail(bytes, doc.type), bytes.size()));
        EXPECT_TRUE(VerifyStructure(doc.type, bytes));
        for (CarveType other :
             {CarveType::Zip, CarveType::Pdf, CarveType::Jpeg, CarveType::Png, CarveType::Cfb}) {
            if (other != doc.type) {
                EXPECT_FALSE(VerifyStructure(other, bytes)) << CarveTypeName(other);
            }
        }
    }
}

// A candidate of the wrong size is what carving meets most: a shorter or longer document of the
// same type at the same start, or the right start with foreign clusters after it.
TEST_F(StructureChecks, RefusesEveryWrongExtent) {
    std::mt19937 rng(15);
    std::vector<std::uint8_t> foreign(4096);
    for (auto& b : foreign) {
        b = static_cast<std::uint8_t>(rng());
    }
    struct Extent {
        const char* label;
        std::function<std::vector<std::uint8_t>(std::vector<std::uint8_t>)> make;
    };
    const Extent extents[] = {
        {"one byte short",
         [](auto b) {
             b.pop_back();
             return b;
         }},
        {"one cluster short",
         [](auto b) {
             b.resize(b.size() > 8192 ? b.size() - 4096 : b.size() / 2);
             return b;
         }},
        {"first cluster only",
         [](auto b) {
             b.resize(std::min<std::size_t>(b.size() - 1, 4096));
             return b;
         }},
        {"one zero byte more",
         [](auto b) {
             b.push_back(0);
             return b;
         }},
        {"slack of zeros",
         [](auto b) {
             b.resize(b.size() + 300, 0);
             return b;
         }},
        {"a foreign cluster more",
         [&](auto b) {
             b.insert(b.end(), foreign.begin(), foreign.end());
             return b;
         }},
    };
    for (const CarveDocument& doc : kCarveDocuments) {
        const auto whole = CarveDocumentBytes(doc.file);
        for (const Extent& extent : extents) {
            SCOPED_TRACE(std::string(doc.file) + ": " + extent.label);
            const auto bytes = extent.make(whole);
            // The end of line after a PDF's %%EOF is optional: a PDF without its last byte is
            // still a whole PDF, and nothing in it can tell.
            if (doc.type == CarveType::Pdf && bytes.size() + 1 == whole.size()) {
                continue;
            }
            EXPECT_FALSE(VerifyStructure(doc.type, bytes));
            // The cheap end test of the pass already tells longer candidates apart, except for
            // compound files, whose end carries no marker.
            if (bytes.size() > whole.size() && doc.type != CarveType::Cfb) {
                EXPECT_FALSE(EndLooksRight(doc.type, Tail(bytes, doc.type), bytes.size()));
            }
        }
    }
}

// Damage inside the document that its own structure records: a CRC, a segment length, a
// cross-reference offset, a stream length, a FAT entry.
TEST_F(StructureChecks, RefusesDamageTheFormatRecords) {
    struct Damage {
        const char* file;
        const char* label;
        std::function<void(std::vector<std::uint8_t>&)> apply;
    };
    const auto find = [](const std::vector<std::uint8_t>& b, std::string_view what) {
        const std::string_view text(reinterpret_cast<const char*>(b.data()), b.size());
        const std::size_t at = text.find(what);
        EXPECT_NE(at, std::string_view::npos) << what;
        return at == std::string_view::npos ? 0 : at;
    };
    const Damage damages[] = {
        {"report.docx", "a byte of a deflated entry", [](auto& b) { b[100] ^= 0x20; }},
        {"report.docx", "a byte of the stored entry", [](auto& b) { b[b.size() / 2] ^= 1; }},
        {"report.docx", "the directory's entry count", [](auto& b) { b[b.size() - 22 + 10] += 1; }},
        {"chart.png", "a byte of the picture data", [](auto& b) { b[200] ^= 0x01; }},
        {"photo.jpg", "the first segment's length", [](auto& b) { b[5] += 1; }},
        {"progressive.jpg", "a marker in the scan data",
         [&](auto& b) { b[b.size() - 40] = 0xFF, b[b.size() - 39] = 0x02; }},
        {"table.pdf", "an offset in the table",
         [&](auto& b) { b[find(b, " 00000 n") - 10] = '9'; }},
        {"table.pdf", "startxref", [&](auto& b) { b[find(b, "startxref") + 10] ^= 0x01; }},
        {"stream.pdf", "the stream's length",
         [&](auto& b) { b[find(b, "/XRef /Length ") + 14] += 1; }},
        {"stream.pdf", "the stream's length two bytes long",
         [&](auto& b) { b[find(b, "/XRef /Length ") + 15] += 2; }},
        {"memo.doc", "a FAT entry pointing past the end",
         [](auto& b) {
             const std::size_t fat = (b[0x4C] + 1u) * 512u;
             b[fat + 4 * 2] = 0x00, b[fat + 4 * 2 + 1] = 0x10;
         }},
        {"memo.doc", "the FAT sector count", [](auto& b) { b[0x2C] += 1; }},
    };
    for (const Damage& damage : damages) {
        SCOPED_TRACE(std::string(damage.file) + ": " + damage.label);
        auto bytes = CarveDocumentBytes(damage.file);
        const CarveType type = CarveTypeForName(damage.file);
        ASSERT_TRUE(VerifyStructure(type, bytes));
        damage.apply(bytes);
        EXPECT_FALSE(VerifyStructure(type, bytes));
    }
}

TEST(CarveTypes, ComeFromTheDocumentsExtension) {
    const std::pair<const char*, CarveType> cases[] = {
        {"Report.DOCX", CarveType::Zip},   {"sheet.xlsx", CarveType::Zip},
        {"talk.odp", CarveType::Zip},      {"scan.PDF", CarveType::Pdf},
        {"IMG_0001.JPG", CarveType::Jpeg}, {"a.b.jpeg", CarveType::Jpeg},
        {"chart.png", CarveType::Png},     {"old.doc", CarveType::Cfb},
        {"old.xls", CarveType::Cfb},       {"old.ppt", CarveType::Cfb},
        {"notes.txt", CarveType::None},    {"Makefile", CarveType::None},
        {"docx", CarveType::None},         {"archive.7z", CarveType::None},
    };
    for (const auto& [name, type] : cases) {
        EXPECT_EQ(CarveTypeForName(name), type) << name;
    }
}

} // namespace
