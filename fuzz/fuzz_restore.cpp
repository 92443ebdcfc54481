// Fuzz target: the restore of a deleted file through an in-memory volume. The input gives
// records 16 to 18 of the master file table (before their update sequence is applied: the
// target writes it, so that the fuzzer spends its time on the attributes, not on the check)
// and the bytes of the volume's clusters from 40 on, where data runs, attribute lists and
// LZNT1 streams point. Every name of record 16 is restored into a scratch folder.
#include "fuzz/reusable_image.h"
#include "fuzz/write_update_sequence.h"
#include "ntfs/file_record.h"
#include "platform/message_box.h"
#include "tests/ntfs/image_builder.h"
#include "undelete/ntfs_undel.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <unistd.h>

namespace {

constexpr std::size_t kRecordSize = 1024;
constexpr std::size_t kClusterSize = 4096;
constexpr std::size_t kMftOffset = 4 * kClusterSize;
constexpr std::uint64_t kFirstRecord = 16;
constexpr std::size_t kRecords = 3;
constexpr std::size_t kDataOffset = 40 * kClusterSize;
constexpr std::size_t kMaxNames = 2;

// Answers every question with Cancel, so a claimed size over 100 MB costs nothing.
class Declining final : public platform::MessageBoxProvider {
public:
    int Show(const std::string&, const std::string&, std::uint32_t) override {
        return platform::IDCANCEL;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const ntfs_test::Bytes kVolume = ntfs_test::ImageBuilder().Build();
    static ReusableImage image;
    static const std::filesystem::path out = std::filesystem::temp_directory_path() /
                                             ("docsalve-fuzz-restore-" + std::to_string(getpid()));
    static const bool boxes = [] {
        platform::SetMessageBoxProvider(std::make_shared<Declining>());
        return true;
    }();
    (void)boxes;

    image.Reset(kVolume.size());
    image.Write(0, kVolume.data(), kVolume.size());
    std::uint8_t record[kRecordSize];
    for (std::size_t r = 0; r < kRecords; ++r) {
        const std::size_t from = r * kRecordSize;
        if (from >= size) {
            break;
        }
        std::fill(std::begin(record), std::end(record), std::uint8_t{0});
        std::copy(data + from, data + std::min(size, from + kRecordSize), record);
        WriteUpdateSequence(record, kRecordSize);
        image.Write(kMftOffset + (kFirstRecord + r) * kRecordSize, record, kRecordSize);
    }
    const std::size_t clustersAt = kRecords * kRecordSize;
    if (size > clustersAt) {
        image.Write(kDataOffset, data + clustersAt,
                    std::min(size - clustersAt, kVolume.size() - kDataOffset));
    }

    CNtfsUndel engine;
    if (!engine.ScanVolume(image.Path()) || engine.Volume() == nullptr) {
        return 0;
    }
    std::vector<std::string> names;
    {
        CFileRecord candidate(engine.Volume());
        candidate.SetAttrMask(0x87);
        if (candidate.LoadRecord(kFirstRecord) && candidate.ParseAttributes()) {
            names = candidate.GetAnsiNames();
        }
    }
    std::error_code ignored;
    std::filesystem::create_directories(out, ignored);
    for (std::size_t i = 0; i < std::min(names.size(), kMaxNames); ++i) {
        // Only plain names: a name with a separator would point the output elsewhere, which
        // the walk's callers never ask for.
        if (names[i].find_first_of("/\\") != std::string::npos || names[i] == "." ||
            names[i] == "..") {
            continue;
        }
        RestoreReport report;
        (void)engine.RestoreByName(out.string(), names[i], report);
    }
    std::filesystem::remove_all(out, ignored);
    return 0;
}
