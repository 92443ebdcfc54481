// The temporary sandbox shared by the diagnostic-log and report-log tests.
#include "tests/diaglog/diaglog_fixture.h"

#include "platform/debug_output.h"
#include "platform/profile_ini.h"
#include "platform/registry_store.h"
#include "platform/user_paths.h"
#include "platform/viewer_socket.h"

#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

// Points every platform lookup the log uses into a fresh temporary root and captures debugger
// output; the log state is reset only once the overrides and sink are in place, and the fake clock
// is installed after that.
void DiagLogSandbox::SetUp() {
    m_rootDir = std::make_unique<testsupport::TempDir>();
    // An empty root would make every derived path relative to the working directory, so SetUp
    // stops here instead.
    ASSERT_FALSE(m_rootDir->Path().empty());
    m_root = m_rootDir->Path();
    m_windowsDir = m_root / "windows";
    m_programDir = m_root / "bin";
    m_programPath = m_programDir / "undo.exe";
    m_registryFile = m_root / "registry.ini";
    m_socketPath = m_root / "viewer.sock";
    m_reportDir = m_root / "state" / "docsalve";
    fs::create_directories(m_windowsDir);
    fs::create_directories(m_programDir);

    platform::SetWindowsDirectoryOverride(m_windowsDir.string());
#ifndef _WIN32
    platform::SetRegistryFileOverride(m_registryFile.string());
#endif
    platform::SetModuleFileNameOverride(m_programPath.string());
    platform::SetViewerSocketPathOverride(m_socketPath.string());
    platform::SetReportLogDirectoryOverride(m_reportDir.string());
    // The sink appends under the same mutex DebuggerLines takes, so a copy is never made while a
    // line is being added.
    platform::SetDebugOutputSink([this](std::string_view text) {
        std::lock_guard<std::mutex> lock(m_debugMutex);
        m_debugLines.emplace_back(text);
    });
    DebugLogResetState();
    DebugLogSetClock(&m_clock);
}

// Undoes SetUp in reverse order; the clock is detached before the state reset and the temporary
// root goes last.
void DiagLogSandbox::TearDown() {
    DebugLogSetClock(nullptr);
    DebugLogResetState();
    platform::SetDebugOutputSink({});
    platform::SetReportLogDirectoryOverride("");
    platform::SetViewerSocketPathOverride("");
    platform::SetModuleFileNameOverride("");
#ifndef _WIN32
    platform::SetRegistryFileOverride("");
#endif
    platform::SetWindowsDirectoryOverride("");
    m_rootDir.reset();
}

// "OUTPUT=4\n" becomes "[DEBUG]\nOUTPUT=4\n", replacing any earlier VEXO.INI.
void DiagLogSandbox::WriteSettings(const std::string& debugSection) const {
    WriteFile(m_windowsDir / "VEXO.INI", "[DEBUG]\n" + debugSection);
}

void DiagLogSandbox::WriteFile(const fs::path& path, const std::string& bytes) {
    // Binary mode keeps "\n" as written; a failure to open or write is not reported.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

std::string DiagLogSandbox::ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> DiagLogSandbox::DebuggerLines() {
    std::lock_guard<std::mutex> lock(m_debugMutex);
    return m_debugLines;
}
