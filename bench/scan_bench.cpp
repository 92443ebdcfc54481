// The master file table scan beside The Sleuth Kit's ils, on the same images in one run: ours
// is the engine's whole scan (the volume opened, every record tested, the names of the
// candidates indexed), ils lists the same deleted records. Images of 200,000 files, half of them
// deleted, with 4 KiB and 64 KiB clusters, and an empty one with 2 MiB clusters, for which the
// bytes read show whether the table is read once. Images are made on first use and kept in the
// build folder.
//
//   build/default/bench/scan_bench [--benchmark_filter=...]
#include "bench/bench_support.h"

#include <cstdio>
#include <string>
#include <vector>

#include "ntfs/attr_base.h"
#include "ntfs/file_record.h"
#include "ntfs/ntfs_volume.h"
#include "undelete/ntfs_undel.h"

namespace {

struct ScanImage {
    std::string label;
    std::string path;
    std::string size;
    std::uint32_t cluster;
    long files;
};

void BM_OurScan(benchmark::State& state, const ScanImage& image) {
    std::size_t candidates = 0;
    std::uint64_t tableBytes = 0;
    {
        CNtfsUndel warm; // the page cache holds the table before the first timed pass
        if (!warm.ScanVolume(image.path)) {
            state.SkipWithError("the image does not open");
            return;
        }
        tableBytes = warm.Volume()->MftData()->QueryDataLength(nullptr);
    }
    std::uint64_t bytesRead = 0;
    double processor = 0;
    for (auto _ : state) {
        const std::uint64_t before = bench::BytesReadSoFar();
        const double processorBefore = bench::ProcessorSecondsOfSelf();
        CNtfsUndel engine;
        engine.ScanVolume(image.path);
        candidates = engine.DeletedRecords().size();
        processor += bench::ProcessorSecondsOfSelf() - processorBefore;
        bytesRead = bench::BytesReadSoFar() - before;
    }
    state.counters[bench::RatioReporter::kProcessorMs] =
        processor * 1e3 / static_cast<double>(state.iterations());
    state.counters["candidates"] = static_cast<double>(candidates);
    state.counters["table_MiB"] = static_cast<double>(tableBytes) / (1 << 20);
    state.counters["read_MiB"] = static_cast<double>(bytesRead) / (1 << 20);
}

// The scan as it was before the table was read in pieces, for reference: one load per record,
// each through the table's $DATA (a whole cluster per record), and no names read.
void BM_RecordByRecord(benchmark::State& state, const ScanImage& image) {
    CNTFSVolume volume(image.path);
    if (!volume.IsReady() || volume.MftData() == nullptr) {
        state.SkipWithError("the image does not open");
        return;
    }
    const std::uint64_t total = volume.MftData()->QueryDataLength(nullptr) / volume.RecordSize();
    std::size_t candidates = 0;
    std::uint64_t bytesRead = 0;
    for (auto _ : state) {
        const std::uint64_t before = bench::BytesReadSoFar();
        candidates = 0;
        for (std::uint64_t n = 16; n < total; ++n) {
            CFileRecord record(&volume);
            record.SetDeletedOnly(true);
            candidates += record.LoadRecord(n) ? 1 : 0;
        }
        bytesRead = bench::BytesReadSoFar() - before;
    }
    state.counters["candidates"] = static_cast<double>(candidates);
    state.counters["read_MiB"] = static_cast<double>(bytesRead) / (1 << 20);
}

void BM_Ils(benchmark::State& state, const ScanImage& image) {
    const std::vector<std::string> argv = {"/usr/bin/ils", image.path};
    if (!bench::RunQuietly(argv)) {
        state.SkipWithError("ils failed");
        return;
    }
    double processor = 0;
    for (auto _ : state) {
        bench::RunQuietly(argv, &processor);
    }
    state.counters[bench::RatioReporter::kProcessorMs] =
        processor * 1e3 / static_cast<double>(state.iterations());
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    const std::string dir = bench::ImageDir();
    const std::vector<ScanImage> images = {
        {"4KiB clusters, 200000 files", dir + "/scan-4k-200000.img", "1G", 4096, 200000},
        {"64KiB clusters, 200000 files", dir + "/scan-64k-200000.img", "1G", 65536, 200000},
        {"2MiB clusters, empty volume", dir + "/scan-2m.img", "8G", 2u << 20, 0},
    };
    std::vector<const ScanImage*> ready;
    for (const ScanImage& image : images) {
        if (!bench::EnsureVolume(image.path, image.size, image.cluster, image.files)) {
            std::fprintf(stderr, "cannot make %s\n", image.path.c_str());
            continue;
        }
        ready.push_back(&image);
        benchmark::RegisterBenchmark(("scan/ours/" + image.label).c_str(), BM_OurScan, image)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->Iterations(5);
        benchmark::RegisterBenchmark(("scan/record-by-record/" + image.label).c_str(),
                                     BM_RecordByRecord, image)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->Iterations(image.cluster >= (2u << 20) ? 1 : 3);
        benchmark::RegisterBenchmark(("scan/ils/" + image.label).c_str(), BM_Ils, image)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->Iterations(5);
    }
    bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nscan / ils, wall clock (and processor time), same run:\n");
    for (const ScanImage* image : ready) {
        reporter.PrintRatio("ours, " + image->label, "scan/ours/" + image->label,
                            "scan/ils/" + image->label);
        reporter.PrintRatio("record by record, " + image->label,
                            "scan/record-by-record/" + image->label, "scan/ils/" + image->label);
    }
    benchmark::Shutdown();
    return 0;
}
