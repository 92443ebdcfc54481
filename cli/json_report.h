// The JSON report of docsalve-cli: JSON Lines, one object per line, written and flushed as each
// result arrives, so that the file is valid line by line after a stop, a kill or a crash.
//
// Every result line has "type": "result"; the last line, written when the run ends (also after
// SIGINT or SIGTERM), has "type": "summary". Paths are given whole. A path that is not valid
// UTF-8 (names from a legacy code page) is written with U+FFFD in place of the bad bytes, and
// its exact bytes are added in hexadecimal under the same key plus "_hex".
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/file.h"
#include "run/messages.h"

class JsonReport {
public:
    // Creates `path` as a new file (never replacing one), or takes standard output for "-".
    // False, with `error` set, when it cannot be created.
    bool Open(const std::string& path, std::string& error);
    [[nodiscard]] bool IsOpen() const { return m_toStdout || m_file.IsOpen(); }
    [[nodiscard]] bool ToStdout() const { return m_toStdout; }

    void AddResult(const RecoveryResult& result, bool keepTree);
    void AddSummary(const nlohmann::json& summary);
    // False when a line could not be written whole.
    [[nodiscard]] bool Healthy() const { return m_healthy; }

private:
    void WriteLine(const nlohmann::json& object);

    platform::File m_file;
    bool m_toStdout = false;
    bool m_healthy = true;
};

// Sets `object[key]` to `text`, adding `key + "_hex"` with its bytes when it is not UTF-8.
void PutPath(nlohmann::json& object, const std::string& key, const std::string& text);
bool IsValidUtf8(const std::string& text);
