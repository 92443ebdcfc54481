// The walk over an unmounted volume beside The Sleuth Kit's `fls -rp`, on the same image in one
// run: ours lists every folder from its index through the walk's own directory enumeration (a
// fresh drive each pass, so nothing is remembered between passes), fls lists the same tree.
// The image holds 200,000 files in folders of a thousand, half of them deleted: 100,000 in use.
// It is made on first use and kept in the build folder.
//
//   build/default/bench/walk_bench [--benchmark_filter=...]
#include "bench/bench_support.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "ntfs/ntfs_drive.h"
#include "platform/directory.h"
#include "platform/foreign_drive.h"

namespace {

const std::string kPrefix = "bench.img:";

// Files below `folder`, as the walk meets them.
std::uint64_t CountFiles(const std::string& folder) {
    platform::DirectoryEnumeration listing;
    if (!listing.Open(folder)) {
        return 0;
    }
    std::uint64_t files = 0;
    platform::DirectoryEntry entry;
    while (listing.Next(entry)) {
        if (entry.name == "." || entry.name == "..") {
            continue;
        }
        if (entry.isDirectory) {
            files += CountFiles(folder + '/' + entry.name);
        } else {
            ++files;
        }
    }
    return files;
}

void BM_OurWalk(benchmark::State& state, const std::string& image) {
    std::uint64_t files = 0;
    for (auto _ : state) {
        auto drive = std::make_shared<CNtfsDrive>(image, 0);
        if (!drive->IsReady()) {
            state.SkipWithError("the image does not open");
            return;
        }
        const platform::ForeignDriveAttachment attached(kPrefix, drive);
        files = CountFiles(kPrefix);
    }
    state.counters["files"] = static_cast<double>(files);
}

void BM_FlsRp(benchmark::State& state, const std::string& image) {
    const std::vector<std::string> argv = {"/usr/bin/fls", "-r", "-p", image};
    if (!bench::RunQuietly(argv)) {
        state.SkipWithError("fls failed");
        return;
    }
    for (auto _ : state) {
        bench::RunQuietly(argv);
    }
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    const std::string image = bench::ImageDir() + "/scan-4k-200000.img";
    if (!bench::EnsureVolume(image, "1G", 4096, 200000)) {
        std::fprintf(stderr, "cannot make %s\n", image.c_str());
        return 1;
    }
    benchmark::RegisterBenchmark("walk/ours", BM_OurWalk, image)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(5);
    benchmark::RegisterBenchmark("walk/fls -rp", BM_FlsRp, image)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(5);
    bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nwalk / fls -rp, wall clock, same run:\n");
    reporter.PrintRatio("100,000 files in use", "walk/ours", "walk/fls -rp");
    benchmark::Shutdown();
    return 0;
}
