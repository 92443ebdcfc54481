// The carving pass beside dd, on the same image in one run: ours reads every free cluster of a
// volume with about 1 GB of free space (the bitmap read, each cluster's start tested for the
// wanted types, the ends of the starts followed) for documents of every carved type; dd reads the
// whole image in 4 MiB blocks. The free space holds a deleted file of random bytes and deleted
// copies of real documents, so that starts are found and followed. The image is made on first
// use and kept in the build folder.
//
//   build/default/bench/carve_bench
#include "bench/bench_support.h"

#include <cstdio>
#include <string>
#include <vector>

#include "ntfs/ntfs_volume.h"
#include "undelete/carve/carver.h"

namespace {

const std::string kImage = bench::ImageDir() + "/carve-1g.img";

bool EnsureImage() {
    if (std::filesystem::exists(kImage)) {
        return true;
    }
    std::filesystem::create_directories(bench::ImageDir());
    std::fprintf(stderr, "making %s (once) ...\n", kImage.c_str());
    const std::string command =
        "nice -n 10 sh " +
        bench::Quote(std::string(DOCSALVE_SOURCE_DIR) + "/bench/make_carve_volume.sh") + " " +
        bench::Quote(NTFS_EDIT_PATH) + " " + bench::Quote(kImage) + " 1200M 900 10";
    return std::system(command.c_str()) == 0 && std::filesystem::exists(kImage);
}

// Documents of every type and of sizes like those the image holds, and some it does not.
const std::vector<std::pair<std::string, std::uint64_t>> kWanted = {
    {"a.docx", 34259},    {"b.xlsx", 6134},   {"c.zip", 2394},    {"d.pdf", 654},
    {"e.pdf", 733},       {"f.jpg", 3534},    {"g.jpg", 3142},    {"h.png", 26033},
    {"i.doc", 8704},      {"j.xls", 8456704}, {"k.docx", 123456}, {"l.pdf", 777777},
    {"m.jpg", 2'000'000},
};

void BM_CarvePass(benchmark::State& state) {
    CNTFSVolume volume(kImage);
    if (!volume.IsReady()) {
        state.SkipWithError("the image does not open");
        return;
    }
    std::uint64_t freeBytes = 0;
    std::size_t candidates = 0;
    for (auto _ : state) {
        Carver carver(&volume);
        for (const auto& [name, size] : kWanted) {
            carver.Want(name, size);
        }
        carver.ReadFreeSpace({});
        freeBytes = carver.Pass().bytesRead;
        candidates = carver.Pass().candidates.size();
    }
    state.counters["free_MiB"] = static_cast<double>(freeBytes) / (1 << 20);
    state.counters["candidates"] = static_cast<double>(candidates);
    state.SetBytesProcessed(static_cast<std::int64_t>(freeBytes * state.iterations()));
}

void BM_Dd(benchmark::State& state) {
    const std::vector<std::string> argv = {"/usr/bin/dd", "if=" + kImage, "of=/dev/null", "bs=4M"};
    for (auto _ : state) {
        bench::RunQuietly(argv);
    }
    state.SetBytesProcessed(
        static_cast<std::int64_t>(std::filesystem::file_size(kImage) * state.iterations()));
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (!EnsureImage()) {
        std::fprintf(stderr, "cannot make %s\n", kImage.c_str());
        return 1;
    }
    bench::RunQuietly({"/usr/bin/dd", "if=" + kImage, "of=/dev/null", "bs=4M"}); // warm the cache
    benchmark::RegisterBenchmark("carve/ours/free space pass", BM_CarvePass)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(5);
    benchmark::RegisterBenchmark("carve/dd/whole image", BM_Dd)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(5);
    bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\ncarving pass / dd, wall clock, same run:\n");
    reporter.PrintRatio("free space pass vs dd of the image", "carve/ours/free space pass",
                        "carve/dd/whole image");
    benchmark::Shutdown();
    return 0;
}
