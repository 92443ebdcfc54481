// A simulated attack for the carver's suites: real documents written to an NTFS image by
// ntfs-edit (libntfs-3g) and deleted, and then enough small files made to take their file
// records, so that only their clusters, free now, still hold them. A damaged copy of one
// document is written and deleted the same way, as a false start.
#pragma once

#include <filesystem>
#include <map>
#include <set>
#include <sstream>

#include "tests/undelete/carve/carve_documents.h"
#include "tests/undelete/undelete_scene.h"

namespace testsupport {

// A PNG cut short: its signature is right and so is its size as its container records it, but
// its chunks do not reach an IEND at that end.
inline constexpr const char* kBrokenPng = "broken.png";
// A document deleted after the others, whose record nothing takes: the restore by name gets it
// back intact, so carving must leave it alone.
inline constexpr const char* kKeptPng = "kept.png";

struct CarveScene {
    Scene scene;
    // The documents by name, as written to the volume.
    std::map<std::string, std::vector<std::uint8_t>> documents;
    // Their records before the deletion, by name (from The Sleuth Kit's ifind).
    std::map<std::string, std::uint64_t> records;
    // The documents small enough to be held in their record: gone with it, never in clusters.
    std::set<std::string> resident;
    bool ok = false;

    // With `keptAfter`, kept.png is written and deleted after the attack (it may take clusters
    // the others left free).
    CarveScene(unsigned sectorSize, unsigned clusterSize, bool keptAfter = false)
        : scene(sectorSize, clusterSize) {
        if (!scene.ok || CarveDocumentFolder().empty()) {
            return;
        }
        std::vector<std::string> put = {"mkdir", "/docs", "mkdir", "/fill"};
        for (const CarveDocument& doc : kCarveDocuments) {
            documents[doc.file] = CarveDocumentBytes(doc.file);
        }
        auto broken = documents["chart.png"];
        broken.resize(broken.size() - 1000);
        documents[kBrokenPng] = broken;
        for (const auto& [name, bytes] : documents) {
            put.insert(put.end(), {"put", scene.Original(name, bytes), "/docs/" + name});
        }
        if (!scene.Edit(put)) {
            return;
        }
        for (const auto& [name, bytes] : documents) {
            const std::string found =
                Capture("ifind -n '/docs/" + name + "' '" + scene.image + "' 2>/dev/null");
            if (found.empty()) {
                return;
            }
            records[name] = std::stoull(found);
            const std::string istat = Capture("istat '" + scene.image + "' " + found);
            const std::size_t data = istat.find("Type: $DATA");
            const std::string line =
                data == std::string::npos ? "" : istat.substr(data, istat.find('\n', data) - data);
            if (line.find("Resident") != std::string::npos &&
                line.find("Non-Resident") == std::string::npos) {
                resident.insert(name);
            }
        }
        // Deleted, and their records taken by new empty files: the clusters stay free.
        std::vector<std::string> attack;
        for (const auto& [name, bytes] : documents) {
            attack.insert(attack.end(), {"rm", "/docs/" + name});
        }
        const std::string empty = scene.dir / "host/empty";
        WriteFile(empty, std::string());
        for (std::size_t i = 0; i < documents.size() + 4; ++i) {
            attack.insert(attack.end(), {"put", empty, "/fill/n" + std::to_string(i)});
        }
        if (keptAfter) {
            attack.insert(attack.end(),
                          {"put", scene.Original(kKeptPng, CarveDocumentBytes(kKeptPng)),
                           "/docs/kept.png", "rm", "/docs/kept.png"});
        }
        ok = scene.Edit(attack);
    }

    // Whether The Sleuth Kit sees the document's old record in use by another file, and its
    // first cluster not allocated.
    bool RecordReusedAndClustersFree(const std::string& name, std::uint64_t firstCluster) const {
        const std::string istat =
            Capture("istat '" + scene.image + "' " + std::to_string(records.at(name)));
        const std::string blkstat =
            Capture("blkstat '" + scene.image + "' " + std::to_string(firstCluster));
        return istat.find("Allocated") != std::string::npos &&
               istat.find("Not Allocated") == std::string::npos &&
               istat.find("Name: n") != std::string::npos &&
               blkstat.find("Not Allocated") != std::string::npos;
    }
};

} // namespace testsupport
