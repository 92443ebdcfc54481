// Writes the seed corpora of the NTFS fuzz targets: hand-built records and volumes, and, when
// they are at hand, records and boot sectors taken from real images (the Windows fixtures and
// the mkntfs image the real-image suite makes).
// Usage: fuzz_make_seeds OUT_DIR [IMAGE[@SECTOR_OFFSET]...]
#include "tests/ntfs/image_builder.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;
using ntfs_test::Bytes;

void Write(const fs::path& dir, const std::string& name, const Bytes& bytes) {
    fs::create_directories(dir);
    std::ofstream out(dir / name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

Bytes Slice(const Bytes& b, std::size_t from, std::size_t length) {
    if (from >= b.size()) {
        return {};
    }
    return Bytes(b.begin() + static_cast<std::ptrdiff_t>(from),
                 b.begin() + static_cast<std::ptrdiff_t>(std::min(b.size(), from + length)));
}

Bytes ReadAt(const std::string& path, std::uint64_t offset, std::size_t length) {
    std::ifstream in(path, std::ios::binary);
    Bytes out(length);
    in.seekg(static_cast<std::streamoff>(offset));
    in.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(length));
    out.resize(static_cast<std::size_t>(in.gcount()));
    return out;
}

std::uint64_t Le(const Bytes& b, std::size_t at, int bytes) {
    std::uint64_t v = 0;
    for (int i = bytes; i-- > 0;) {
        v = (v << 8) | (at + i < b.size() ? b[at + i] : 0);
    }
    return v;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s OUT_DIR [IMAGE[@SECTOR_OFFSET]...]\n", argv[0]);
        return 2;
    }
    const fs::path out = argv[1];
    using namespace ntfs_test;

    // Run lists: an 8-byte span, then mapping pairs.
    const Bytes spans[] = {
        {0x3F, 0, 0, 0, 0, 0, 0, 0, 0x31, 0x40, 0x00, 0x10, 0x00, 0x00},
        {0x2F, 0, 0, 0, 0, 0, 0, 0, 0x21, 0x10, 0x00, 0x10, 0x21, 0x20, 0x20, 0xF0, 0x00},
        {0x13, 0, 0, 0, 0, 0, 0, 0, 0x11, 0x08, 0x10, 0x01, 0x08, 0x11, 0x04, 0x05, 0x00},
        {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0x00, 0x00},
    };
    int i = 0;
    for (const Bytes& s : spans) {
        Write(out / "run_list", "layout" + std::to_string(i++), s);
    }

    // Records: a flag byte (1: the bytes are already fixed up) and records 20 to 23 of a
    // built volume: resident and non-resident data, names, an attribute list.
    ImageBuilder builder;
    builder.SetRecord(
        20,
        RecordLayout{true,
                     {StdInfo(), FileName("report.docx"),
                      ResidentAttribute(0x20, AttrListValue({{0x80, 21}, {0x30, 22}})),
                      NonResidentAttribute(0x80, EncodeRuns({{40, 2}, {std::nullopt, 3}, {42, 1}}),
                                           0, 5, 6 * 4096, 5 * 4096 + 7)}});
    builder.SetRecord(21, RecordLayout{true, {ResidentAttribute(0x80, Utf16("extension data"))}});
    builder.SetRecord(
        22, RecordLayout{false, {FileName("REPORT~1.DOC", 2), FileName("report.docx", 1)}});
    builder.SetRecord(23, RecordLayout{true, {ResidentAttribute(0x90, Bytes(0x40, 0x10), "$I30")}});
    const Bytes built = builder.Build();
    Bytes recordSeed = {1};
    const Bytes records = Slice(built, 4 * 4096 + 20 * 1024, 4 * 1024);
    recordSeed.insert(recordSeed.end(), records.begin(), records.end());
    Write(out / "file_record", "built", recordSeed);

    // Volumes: the first 80 KB of a built volume (boot sector and table), bare and in an MBR.
    Write(out / "volume_open", "built", Slice(built, 0, 80 * 1024));
    Geometry small;
    small.clusters = 64;
    Write(out / "volume_open", "built_mbr",
          Slice(WrapInMbr(ImageBuilder(small).Build(), 8), 0, 96 * 1024));

    // Partition tables: the first 64 KB of disks built around a small volume.
    const Bytes smallVolume = ImageBuilder(small).Build();
    Write(out / "partition_table", "mbr", Slice(WrapInMbr(smallVolume, 8), 0, 64 * 1024));
    Write(out / "partition_table", "gpt", Slice(WrapInGpt(smallVolume, 40), 0, 64 * 1024));
    Geometry small4k = small;
    small4k.sectorSize = 4096;
    small4k.sectorsPerClusterByte = 1;
    Write(out / "partition_table", "mbr_4096",
          Slice(WrapInMbr(ImageBuilder(small4k).Build(), 4, 0x07, 4096), 0, 64 * 1024));
    {
        // An extended partition whose chain holds one logical NTFS partition at sector 24.
        Bytes disk = WrapInMbr(smallVolume, 24);
        disk[0x1BE + 4] = 0x05;
        disk[0x1BE + 8] = 16; // the extended partition starts at sector 16
        Bytes ebr(512, 0);
        ebr[0x1BE + 4] = 0x07;
        ebr[0x1BE + 8] = 8; // relative to the extended partition
        ebr[0x1BE + 12] = 64;
        ebr[0x1FE] = 0x55;
        ebr[0x1FF] = 0xAA;
        std::copy(ebr.begin(), ebr.end(), disk.begin() + 16 * 512);
        Write(out / "partition_table", "ebr_chain", Slice(disk, 0, 64 * 1024));
    }

    // Restores: records 16 to 18 before their update sequence is applied, then clusters from
    // 40 on. Resident data; runs into the clusters; a piece in an extension record; and an
    // LZNT1 unit of 16 clusters compressed into one.
    {
        const auto plain = [](const Bytes& fixedUp) {
            Bytes r = fixedUp;
            const std::size_t usa = r[4] | (r[5] << 8);
            for (std::size_t i = 0; i < 2 && usa + 3 + 2 * i < r.size(); ++i) {
                r[(i + 1) * 512 - 2] = r[usa + 2 + 2 * i];
                r[(i + 1) * 512 - 1] = r[usa + 3 + 2 * i];
            }
            return r;
        };
        Bytes chunk = {0x00, 'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 0x01, 0x11, 0x70};
        chunk.insert(chunk.end(), {'i', 'j', 'k', 'l', 'm', 'n', 'o'});
        Bytes lznt1 = {static_cast<std::uint8_t>((chunk.size() - 1) & 0xFF),
                       static_cast<std::uint8_t>(0xB0 | ((chunk.size() - 1) >> 8))};
        lznt1.insert(lznt1.end(), chunk.begin(), chunk.end());
        lznt1.insert(lznt1.end(), {0, 0});
        Attribute compressed = NonResidentAttribute(0x80, EncodeRuns({{40, 1}, {std::nullopt, 15}}),
                                                    0, 15, 16 * 4096, 35);
        compressed.bytes[0x0C] = 0x01; // compressed
        compressed.bytes[0x22] = 4;    // units of 16 clusters
        const RecordLayout layouts[][3] = {
            {RecordLayout{false, {StdInfo(), FileName("a.doc"), ResidentAttribute(0x80, {1, 2})}},
             {},
             {}},
            {RecordLayout{false,
                          {StdInfo(), FileName("b.doc"),
                           NonResidentAttribute(0x80, EncodeRuns({{40, 2}, {std::nullopt, 1}}), 0,
                                                2, 3 * 4096, 2 * 4096 + 100)}},
             {},
             {}},
            {RecordLayout{
                 false,
                 {StdInfo(), ResidentAttribute(0x20, AttrListValue({{0x30, 16}, {0x80, 17}})),
                  FileName("c.doc"),
                  NonResidentAttribute(0x80, EncodeRuns({{40, 1}}), 0, 0, 2 * 4096, 5000)}},
             [] {
                 RecordLayout ext{false,
                                  {NonResidentAttribute(0x80, EncodeRuns({{41, 1}}), 1, 1, 0, 0)}};
                 ext.baseRecord = 16;
                 return ext;
             }(),
             {}},
            {RecordLayout{false, {StdInfo(0x800), FileName("d.txt"), compressed}}, {}, {}},
        };
        int k = 0;
        for (const auto& set : layouts) {
            ImageBuilder b;
            for (int r = 0; r < 3; ++r) {
                if (!set[r].attributes.empty()) {
                    b.SetRecord(16 + r, set[r]);
                }
            }
            b.WriteClusters(40, k == 3 ? lznt1 : Bytes(2 * 4096, static_cast<std::uint8_t>(k)));
            const Bytes v = b.Build();
            Bytes seed;
            for (int r = 0; r < 3; ++r) {
                const Bytes rec = plain(Slice(v, 4 * 4096 + (16 + r) * 1024, 1024));
                seed.insert(seed.end(), rec.begin(), rec.end());
            }
            const Bytes clusters = Slice(v, 40 * 4096, 2 * 4096);
            seed.insert(seed.end(), clusters.begin(), clusters.end());
            Write(out / "restore", "built" + std::to_string(k++), seed);
        }
    }

    // Real images: their first records as record seeds, and boot sector plus records 0-15
    // repacked with the table right after the boot sector's cluster.
    for (int a = 2; a < argc; ++a) {
        std::string path = argv[a];
        std::uint64_t sectorOffset = 0;
        if (const auto at = path.rfind('@'); at != std::string::npos) {
            sectorOffset = std::strtoull(path.c_str() + at + 1, nullptr, 10);
            path.resize(at);
        }
        const std::uint64_t start = sectorOffset * 512;
        Bytes boot = ReadAt(path, start, 512);
        if (boot.size() < 512) {
            continue;
        }
        const std::uint64_t sector = Le(boot, 0x0B, 2);
        std::uint64_t spc = Le(boot, 0x0D, 1);
        spc = spc > 0x80 ? (std::uint64_t{1} << (256 - spc)) : spc;
        const std::uint64_t cluster = sector * spc;
        const std::uint64_t mft = Le(boot, 0x30, 8) * cluster;
        if (cluster == 0 || cluster > (1u << 21)) {
            continue;
        }
        const std::string stem = fs::path(path).filename().string();
        for (std::uint64_t r = 0; r < 48; r += 4) {
            Bytes seed = {1};
            const Bytes recs = ReadAt(path, start + mft + (16 + r) * 1024, 4 * 1024);
            seed.insert(seed.end(), recs.begin(), recs.end());
            Write(out / "file_record", stem + "_" + std::to_string(16 + r), seed);
        }
        // Table right after the boot sector: cluster 1 when clusters are at least 4 KB.
        if (cluster >= 4096 && cluster <= 64 * 1024) {
            Bytes volume = boot;
            volume.resize(cluster, 0);
            for (int b = 0; b < 8; ++b) {
                volume[0x30 + b] = static_cast<std::uint8_t>(b == 0 ? 1 : 0);
            }
            const Bytes table = ReadAt(path, start + mft, 16 * 1024);
            volume.insert(volume.end(), table.begin(), table.end());
            Write(out / "volume_open", stem, volume);
        }
    }
    return 0;
}
