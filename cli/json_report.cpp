// Writing the JSON Lines report.
#include "cli/json_report.h"

#include "platform/system_text.h"
#include "run/result_texts.h"

// Walks the string one encoded character at a time; an empty string is valid. Rejects a stray
// continuation byte, a lead byte from 0xF8 up, a sequence cut short by the end, an overlong form,
// a surrogate and anything above U+10FFFF.
bool IsValidUtf8(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        std::size_t length = 0;
        std::uint32_t min = 0;
        std::uint32_t value = 0;
        if (c < 0x80) {
            ++i;
            continue;
        }
        // The lead byte gives the length and the bits it contributes: 110xxxxx for two bytes,
        // 1110xxxx for three, 11110xxx for four.
        if ((c & 0xE0) == 0xC0) {
            length = 2, min = 0x80, value = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            length = 3, min = 0x800, value = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            length = 4, min = 0x10000, value = c & 0x07;
        } else {
            return false;
        }
        if (text.size() - i < length) {
            return false;
        }
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) {
                return false;
            }
            // Each continuation byte adds six bits: C3 A9 gives (0x03 << 6) | 0x29 = 0xE9.
            value = (value << 6) | (next & 0x3F);
        }
        // `min` rejects overlong forms: C0 80 decodes to 0, below the two-byte minimum 0x80.
        if (value < min || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
            return false;
        }
        i += length;
    }
    return true;
}

void PutPath(nlohmann::json& object, const std::string& key, const std::string& text) {
    // JSON is UTF-8; a name that is not, even after conversion from the system's encoding,
    // also goes as its bytes in hexadecimal, so that the file can still be found.
    const std::string utf8 = platform::SystemTextToUtf8(text);
    // The converted text is stored even when invalid; the replace handler in WriteLine turns its
    // bad bytes into U+FFFD.
    object[key] = utf8;
    if (!IsValidUtf8(utf8)) {
        static const char kDigits[] = "0123456789abcdef";
        std::string hex;
        hex.reserve(text.size() * 2);
        // The hexadecimal is of the bytes before conversion, two digits per byte, so 0xE9 gives
        // "e9".
        for (unsigned char c : text) {
            hex += kDigits[c >> 4];
            hex += kDigits[c & 15];
        }
        object[key + "_hex"] = hex;
    }
}

bool JsonReport::Open(const std::string& path, std::string& error) {
    if (path == "-") {
        m_toStdout = true;
        return true;
    }
    platform::CreateNewResult result = platform::CreateNewResult::Failed;
    m_file = platform::File::CreateNew(path, &result);
    if (!m_file.IsOpen()) {
        // Only a NameExists result gets its own message; any other failure is reported as a plain
        // failure to create.
        error = result == platform::CreateNewResult::NameExists
                    ? path + " exists; the JSON report never replaces a file"
                    : "cannot create " + path;
        return false;
    }
    return true;
}

void JsonReport::WriteLine(const nlohmann::json& object) {
    // Indent -1 gives a compact dump with no line break inside, so each object is exactly one
    // line; the replace handler substitutes invalid UTF-8 instead of throwing.
    const std::string line =
        object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    if (m_toStdout) {
        // The earlier health comes last in the &&, so a past failure never skips later writes, yet
        // once false it stays false; standard output is flushed after each line so a stop leaves
        // only whole lines.
        m_healthy = std::fwrite(line.data(), 1, line.size(), stdout) == line.size() &&
                    std::fflush(stdout) == 0 && m_healthy;
    } else if (m_file.IsOpen()) {
        m_healthy = m_file.Write(line.data(), static_cast<std::uint32_t>(line.size())) && m_healthy;
    }
}

// A not-recovered result ends early with its failure codes, reason and partial file. A recovered
// one gets its size and size check, and for disk restores the evidence: carved pieces, or the
// record with its cluster allocation.
void JsonReport::AddResult(const RecoveryResult& result, bool keepTree) {
    nlohmann::json line = nlohmann::json::object();
    line["type"] = "result";
    PutPath(line, "container", result.infectedPathWhole);
    line["status"] = result.status == Decrypted          ? "decrypted"
                     : result.status == RestoredFromDisk ? "restored"
                                                         : "not_recovered";
    if (result.status != NotRecovered) {
        PutPath(line, "output", result.recoveredPathWhole);
    } else {
        line["output"] = nullptr;
    }
    line["original_size"] =
        result.originalSizeKnown ? nlohmann::json(result.originalSize) : nlohmann::json(nullptr);
    line["decrypt_failure"] = result.decryptFailure == DecryptFailure::None
                                  ? nlohmann::json(nullptr)
                                  : nlohmann::json(DecryptFailureCode(result.decryptFailure));
    // A restore failure is reported only when a restore was tried.
    line["restore_failure"] = result.restoreTried && result.restoreFailure != RestoreFailure::None
                                  ? nlohmann::json(RestoreFailureCode(result.restoreFailure))
                                  : nlohmann::json(nullptr);
    line["carved"] = result.carved;
    if (result.status == NotRecovered) {
        line["carve_failure"] = result.carveTried && result.carveFailure != CarveFailure::None
                                    ? nlohmann::json(CarveFailureCode(result.carveFailure))
                                    : nlohmann::json(nullptr);
        line["reason"] = NotRecoveredReason(result, keepTree);
        if (!result.partialPath.empty()) {
            PutPath(line, "partial", result.partialPath);
            line["partial_size"] = result.partialBytes;
        } else {
            line["partial"] = nullptr;
        }
        return WriteLine(line);
    }
    line["size"] = result.recoveredSize;
    const SizeCheck check = CompareWithOriginalSize(result);
    line["size_matches_original"] = check == SizeCheck::Unknown
                                        ? nlohmann::json(nullptr)
                                        : nlohmann::json(check == SizeCheck::Matches);
    if (result.status == RestoredFromDisk && result.carved) {
        // No record: the evidence is the structure check, the size and the free clusters.
        line["record"] = nullptr;
        line["evidence"] = kCarvedEvidence;
        line["first_cluster"] = result.firstCluster;
        line["clusters"] = result.clusterCount;
        if (result.firstPieceClusters != 0) {
            // Two pieces: firstPieceClusters from firstCluster and the rest from secondCluster;
            // with 10 clusters and a first piece of 4, the second holds 6.
            line["pieces"] = nlohmann::json::array(
                {{{"first_cluster", result.firstCluster}, {"clusters", result.firstPieceClusters}},
                 {{"first_cluster", result.secondCluster},
                  {"clusters", result.clusterCount - result.firstPieceClusters}}});
        }
        // The carved file comes from free clusters, so none is counted as allocated and the file
        // is marked intact.
        line["clusters_now_allocated"] = 0;
        line["overwritten_share"] = 0.0;
        line["intact"] = true;
    } else if (result.status == RestoredFromDisk) {
        line["record"] = result.recordNumber;
        line["clusters"] = result.clusterCount;
        if (result.allocationKnown) {
            line["clusters_now_allocated"] = result.clustersNowAllocated;
            // Share of the file's clusters now allocated: 3 of 12 gives 0.25; no clusters gives
            // 0.0 rather than a division by zero.
            line["overwritten_share"] = result.clusterCount == 0
                                            ? 0.0
                                            : static_cast<double>(result.clustersNowAllocated) /
                                                  static_cast<double>(result.clusterCount);
            line["intact"] = result.clustersNowAllocated == 0;
        } else {
            // The allocation bitmap could not be read: nothing is claimed either way.
            line["clusters_now_allocated"] = nullptr;
            line["overwritten_share"] = nullptr;
            line["intact"] = nullptr;
        }
    }
    WriteLine(line);
}

void JsonReport::AddSummary(const nlohmann::json& summary) {
    nlohmann::json line = summary;
    // Set after the copy, so it replaces any "type" key in the caller's object.
    line["type"] = "summary";
    WriteLine(line);
}
