// The diagnostic log: number rule, line format and cuts, file target and rotation, settings
// and their refresh timing.
#include "tests/diaglog/diaglog_fixture.h"

#include "diaglog/debug_log.h"
#include "platform/file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

// The 26-character stamp for 2021-03-03 14:05:09.007; line checks split at byte 26 to separate it
// from the message.
constexpr const char* kPrefix = "[2021-03-03][14:05:09:007]";

// A path written with '/' in the system's own separator.
std::string Native(std::string path) {
    // Cases are written with '/'; on Windows each becomes '\\'.
    std::replace(path.begin(), path.end(), '/', platform::kPathSeparator);
    return path;
}

} // namespace

// --- The number rule of "OUTPUT" ---------------------------------------------------------

struct NumberCase {
    const char* name;
    const char* settings; // the [DEBUG] lines, or null for no settings file
    std::int32_t want;
};

// A zero in any form gives the default 3; "010" reads as octal 8, while "08" has no octal digit
// after its leading 0 and reads as decimal 8; "0x1f" reads 31; "12abc" stops at the first
// non-digit; -1 is kept.
TEST_F(DiagLogSandbox, ReadNumberFollowsOctalHexDecimalOrder) {
    const NumberCase cases[] = {
        {"no settings file", nullptr, 3},
        {"key missing", "LOGSIZE=4\n", 3},
        {"empty value", "OUTPUT=\n", 3},
        {"zero means the default", "OUTPUT=0\n", 3},
        {"double zero means the default", "OUTPUT=00\n", 3},
        {"hex zero means the default", "OUTPUT=0x0\n", 3},
        {"hex after 0x, lower case", "OUTPUT=0x5\n", 5},
        {"hex digits upper-cased", "OUTPUT=0x1f\n", 31},
        {"octal after a leading 0", "OUTPUT=010\n", 8},
        {"leading 0 without octal digits reads decimal", "OUTPUT=08\n", 8},
        {"plain decimal", "OUTPUT=6\n", 6},
        {"negative decimal kept", "OUTPUT=-1\n", -1},
        {"trailing text ignored", "OUTPUT=12abc\n", 12},
        {"key name without regard to case", "output=4\n", 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::error_code ignored;
        // Removed before each case so that one case's settings file cannot leak into the next; the
        // error_code form does not throw when it is absent.
        fs::remove(m_windowsDir / "VEXO.INI", ignored);
        if (c.settings != nullptr) {
            WriteSettings(c.settings);
        }
        EXPECT_EQ(DebugLogReadNumber("OUTPUT", 3), c.want);
    }
}

// --- Line format and its cuts ------------------------------------------------------------

struct LineCase {
    const char* name;
    std::size_t messageLength;
    std::size_t wantLength;
    const char* wantEnd; // the line's last bytes after the message part
    std::size_t wantMessageBytes;
};

TEST(DebugLogLine, CutsAtTheBufferLimit) {
    const platform::LogTime t{2021, 3, 3, 14, 5, 9, 7};
    // A line is capped at 2047 bytes: 26 stamp bytes plus 2019 message bytes plus CR LF fill it
    // exactly; 2020 bytes leave room for CR only; 2021 leave none; longer messages are cut to
    // 2021.
    const LineCase cases[] = {
        {"empty message", 0, 28, "\r\n", 0},
        {"short message", 5, 33, "\r\n", 5},
        {"2019 bytes keep the whole line end", 2019, 2047, "\r\n", 2019},
        {"2020 bytes keep only the CR", 2020, 2047, "\r", 2020},
        {"2021 bytes lose the line end", 2021, 2047, "", 2021},
        {"longer messages are cut to 2021 bytes", 2046, 2047, "", 2021},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string message(c.messageLength, 'm');
        const std::string line = DebugLogBuildLine(t, message);
        ASSERT_EQ(line.size(), c.wantLength);
        EXPECT_EQ(line.substr(0, 26), kPrefix);
        const std::string end = c.wantEnd;
        EXPECT_EQ(line.substr(26), std::string(c.wantMessageBytes, 'm') + end);
    }
}

TEST(DebugLogLine, ZeroPadsEveryTimeField) {
    // The year 987 is padded to four digits and 6 ms to three.
    EXPECT_EQ(DebugLogBuildLine({987, 1, 2, 3, 4, 5, 6}, "x"), "[0987-01-02][03:04:05:006]x\r\n");
    EXPECT_EQ(DebugLogBuildLine({2024, 12, 31, 23, 59, 58, 999}, ""),
              "[2024-12-31][23:59:58:999]\r\n");
}

TEST_F(DiagLogSandbox, PrintCutsFormattedTextAt2046Bytes) {
    const fs::path log = m_root / "long.log";
    const std::string big(5000, 'b');
    // 5000 formatted bytes are cut, and the line still ends at 2047 bytes, with 2021 message bytes
    // and no line end.
    DebugLogPrint(log.string().c_str(), "%s", big.c_str());
    const std::string text = ReadFile(log);
    EXPECT_EQ(text.size(), 2047u);
    EXPECT_EQ(text.substr(26), std::string(2021, 'b'));
}

TEST_F(DiagLogSandbox, PrintFormatsArguments) {
    const fs::path log = m_root / "fmt.log";
    DebugLogPrint(log.string().c_str(), "%s=%d", "count", 42);
    EXPECT_EQ(ReadFile(log), std::string(kPrefix) + "count=42\r\n");
}

// --- Target and rotation paths -----------------------------------------------------------

struct PathCase {
    const char* name;
    const char* in;
    const char* want;
};

// Everything from the last '.' anywhere in the path is replaced by "2.log", or "2.log" is appended
// when there is none; a dot in a folder name cuts the path there, so "/var/lo.g/report" becomes
// "/var/lo2.log".
TEST(DebugLogRotation, CutsAtTheLastDotAnywhere) {
    const PathCase cases[] = {
        {"extension replaced", "/var/log/report.log", "/var/log/report2.log"},
        {"only the last extension", "/var/log/a.b.log", "/var/log/a.b2.log"},
        {"no dot: appended to the whole path", "/var/log/report", "/var/log/report2.log"},
        {"dot in a folder name", "/var/lo.g/report", "/var/lo2.log"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DebugLogRotationPath(c.in), c.want);
    }
}

TEST_F(DiagLogSandbox, TargetPathPlacesBareNamesBesideTheProgram) {
    // A null or empty name gives the program's own log name; a bare name goes beside the program;
    // a name holding a separator is kept as given.
    const std::string dir = m_programDir.string() + platform::kPathSeparator;
    EXPECT_EQ(DebugLogTargetPath(nullptr), dir + "undo.exe.log");
    EXPECT_EQ(DebugLogTargetPath(""), dir + "undo.exe.log");
    EXPECT_EQ(DebugLogTargetPath("trace.txt"), dir + "trace.txt");
    const std::string elsewhere = Native("/elsewhere/trace.txt");
    EXPECT_EQ(DebugLogTargetPath(elsewhere.c_str()), elsewhere);
    const std::string sub = Native("sub/trace.txt");
    EXPECT_EQ(DebugLogTargetPath(sub.c_str()), sub);
#ifdef _WIN32
    // Only a backslash makes a name more than bare, as the Windows program always did.
    EXPECT_EQ(DebugLogTargetPath("sub/trace.txt"), dir + "sub/trace.txt");
#endif
}

// --- Size limit and rotation of real files -----------------------------------------------

TEST_F(DiagLogSandbox, LogSizeZeroKeepsOnlyTheLatestLine) {
    // LOGSIZE=0 makes any non-empty file too large; the first line goes to a new, empty file, so
    // nothing is rotated, and each later line moves the previous file to run2.log, replacing the
    // older rotation.
    WriteSettings("LOGSIZE=0\n");
    const fs::path log = m_root / "run.log";
    DebugLogPrint(log.string().c_str(), "first");
    EXPECT_FALSE(fs::exists(m_root / "run2.log")) << "a new file is not rotated";
    DebugLogPrint(log.string().c_str(), "second");
    DebugLogPrint(log.string().c_str(), "third");
    EXPECT_EQ(ReadFile(log), std::string(kPrefix) + "third\r\n");
    EXPECT_EQ(ReadFile(m_root / "run2.log"), std::string(kPrefix) + "second\r\n");
}

struct SizeCase {
    const char* name;
    std::size_t existingBytes;
    bool wantRotation;
};

TEST_F(DiagLogSandbox, RotatesOnlyFilesLargerThanTheLimit) {
    // A limit of 1 KB, 1024 bytes; only a file strictly larger is rotated, so 1024 bytes stay.
    WriteSettings("LOGSIZE=1\n");
    const SizeCase cases[] = {
        {"empty file", 0, false},
        {"one byte under", 1023, false},
        {"exactly the limit", 1024, false},
        {"one byte over", 1025, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path log = m_root / "sized.log";
        const fs::path rotation = m_root / "sized2.log";
        std::error_code ignored;
        // Removed so that a rotation from the previous case cannot pass for this one.
        fs::remove(rotation, ignored);
        const std::string before(c.existingBytes, 'x');
        WriteFile(log, before);
        DebugLogPrint(log.string().c_str(), "line");
        const std::string line = std::string(kPrefix) + "line\r\n";
        if (c.wantRotation) {
            EXPECT_EQ(ReadFile(log), line);
            EXPECT_EQ(ReadFile(rotation), before);
        } else {
            EXPECT_EQ(ReadFile(log), before + line);
            EXPECT_FALSE(fs::exists(rotation));
        }
    }
}

TEST_F(DiagLogSandbox, RotationReplacesAnOlderRotationFile) {
    WriteSettings("LOGSIZE=0\n");
    const fs::path log = m_root / "r.log";
    // The rotation file exists already and must be replaced, not kept.
    WriteFile(m_root / "r2.log", "old rotation");
    WriteFile(log, "current");
    DebugLogPrint(log.string().c_str(), "new");
    EXPECT_EQ(ReadFile(m_root / "r2.log"), "current");
}

TEST_F(DiagLogSandbox, RotatesAPathWithoutAnyDot) {
    // A dot in the folder path would be taken as the cut point, and the rotation file would land
    // somewhere else.
    if (m_root.string().find('.') != std::string::npos) {
        GTEST_SKIP() << "the temporary folder's path has a '.'";
    }
    WriteSettings("LOGSIZE=0\n");
    const fs::path log = m_root / "nodot";
    WriteFile(log, "before");
    DebugLogPrint(log.string().c_str(), "after");
    EXPECT_EQ(ReadFile(m_root.string() + "/nodot2.log"), "before");
    EXPECT_EQ(ReadFile(log), std::string(kPrefix) + "after\r\n");
}

TEST_F(DiagLogSandbox, UnwritableTargetLosesTheLineButNotTheOtherOutputs) {
    // The folder is not created for the log; the line is lost for the file alone and still reaches
    // the debugger output.
    DebugLogPrint((m_root / "missing-folder" / "x.log").string().c_str(), "lost");
    EXPECT_FALSE(fs::exists(m_root / "missing-folder"));
    ASSERT_EQ(DebuggerLines().size(), 1u);
    EXPECT_EQ(DebuggerLines()[0], std::string(kPrefix) + "lost\r\n");
}

// --- Settings: outputs, default file, data path ------------------------------------------

struct OutputCase {
    const char* name;
    const char* settings; // null: no settings file
    bool wantFile;
    bool wantDebugger;
};

TEST_F(DiagLogSandbox, OutputFlagsSelectTheOutputs) {
    // From these cases, 1 selects the file, 2 the debugger and 4 the viewer; 0 acts as 3, octal
    // 010 is 8, which selects none of them, and -1 sets every bit.
    const OutputCase cases[] = {
        {"no settings file: file and debugger", nullptr, true, true},
        {"0 behaves as 3", "OUTPUT=0\n", true, true},
        {"010 is octal 8, used by no output", "OUTPUT=010\n", false, false},
        {"0x5 is file and viewer", "OUTPUT=0x5\n", true, false},
        {"6 is debugger and viewer", "OUTPUT=6\n", false, true},
        {"4 is the viewer alone", "OUTPUT=4\n", false, false},
        {"-1 sets every output", "OUTPUT=-1\n", true, true},
        {"1 is the file alone", "OUTPUT=1\n", true, false},
    };
    std::uint32_t tick = 20000;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::error_code ignored;
        fs::remove(m_windowsDir / "VEXO.INI", ignored);
        if (c.settings != nullptr) {
            WriteSettings(c.settings);
        }
        // Each case moves the clock past the refresh interval, so the next line reads the settings
        // again.
        tick += kDebugRefreshIntervalMs + 1;
        m_clock.tick = tick;
        const fs::path log = m_root / "out.log";
        fs::remove(log, ignored);
        const std::size_t debugBefore = DebuggerLines().size();
        DebugLogPrint(log.string().c_str(), "entry");
        EXPECT_EQ(fs::exists(log), c.wantFile);
        EXPECT_EQ(DebuggerLines().size() - debugBefore, c.wantDebugger ? 1u : 0u);
    }
}

TEST_F(DiagLogSandbox, DefaultsBeforeTheFirstRefreshAreFileOnly) {
    // At the interval itself no refresh has happened yet, so OUTPUT=2 is not read and the built-in
    // defaults apply: file only, 512 KB and a refresh tick of 0.
    m_clock.tick = kDebugRefreshIntervalMs; // the system started at most 10 s ago
    WriteSettings("OUTPUT=2\n");
    const fs::path log = m_root / "early.log";
    DebugLogPrint(log.string().c_str(), "early");
    EXPECT_TRUE(fs::exists(log));
    EXPECT_TRUE(DebuggerLines().empty());
    const auto s = DebugLogCurrentSettings();
    EXPECT_EQ(s.output, DEBUG_OUTPUT_FILE);
    EXPECT_EQ(s.logSizeKb, 512u);
    EXPECT_EQ(s.lastRefreshTick, 0u);
}

TEST_F(DiagLogSandbox, NullFileWritesTheDefaultLog) {
    DebugLogPrint(nullptr, "to the default");
    // With no LOGNAME, the default log is the program's path with ".log" added.
    EXPECT_EQ(DebugLogCurrentSettings().defaultPath, m_programPath.string() + ".log");
    EXPECT_EQ(ReadFile(m_programPath.string() + ".log"),
              std::string(kPrefix) + "to the default\r\n");
}

TEST_F(DiagLogSandbox, DefaultLogGoesToAnExistingLogfilesFolder) {
    fs::create_directories(m_programDir / "logfiles");
    DebugLogPrint(nullptr, "kept apart");
    const fs::path want = m_programDir / "logfiles" / "undo.exe.log";
    EXPECT_EQ(DebugLogCurrentSettings().defaultPath, want.string());
    EXPECT_EQ(ReadFile(want), std::string(kPrefix) + "kept apart\r\n");
}

TEST_F(DiagLogSandbox, LogfilesAsAPlainFileIsNotAFolder) {
    // A plain file named logfiles is not a folder, so the default path stays beside the program.
    WriteFile(m_programDir / "logfiles", "");
    DebugLogRefreshSettings();
    EXPECT_EQ(DebugLogCurrentSettings().defaultPath, m_programPath.string() + ".log");
}

TEST_F(DiagLogSandbox, BareLogNameLandsBesideTheProgramWithoutExtension) {
    // A bare LOGNAME is stored as given and placed beside the program only when written; no ".log"
    // is added.
    WriteSettings("LOGNAME=trace.txt\n");
    DebugLogPrint(nullptr, "traced");
    EXPECT_EQ(DebugLogCurrentSettings().defaultPath, "trace.txt");
    EXPECT_EQ(ReadFile(m_programDir / "trace.txt"), std::string(kPrefix) + "traced\r\n");
    EXPECT_FALSE(fs::exists(m_programDir / "trace.txt.log"));
}

// Windows reads the machine's registry, not a store file (win32_platform_test covers it).
#ifndef _WIN32
TEST_F(DiagLogSandbox, DataPathFromTheRegistryLocatesTheSettings) {
    const fs::path data = m_root / "data";
    fs::create_directories(data);
    // Section and key names are matched here without regard to case.
    WriteFile(data / "VEXO.INI", "[debug]\nOutput = 2\n");
    WriteSettings("OUTPUT=1\n"); // the bare name must not be used any more
    // The registry is emulated by a file; the key path is matched without regard to case, as the
    // next test's spelling shows.
    WriteFile(m_registryFile,
              "[HKEY_LOCAL_MACHINE\\software\\halvorn\\VEXO]\nDataPath=" + data.string() + "\n");
    EXPECT_EQ(DebugLogReadDataPath(), data.string() + "/");
    EXPECT_EQ(DebugLogSettingsFilePath(), data.string() + "/VEXO.INI");
    EXPECT_EQ(DebugLogReadNumber("OUTPUT", 3), 2);
}

TEST_F(DiagLogSandbox, DataPathGetsItsSeparatorEvenWhenItHasOne) {
    WriteFile(m_registryFile,
              "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Halvorn\\Vexo]\ndatapath=/srv/vexo/\n");
    // A separator is appended even when the value already ends in one.
    EXPECT_EQ(DebugLogReadDataPath(), "/srv/vexo//");
    WriteFile(m_registryFile, "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Halvorn\\Vexo]\nother=1\n");
    EXPECT_EQ(DebugLogReadDataPath(), "");
    EXPECT_EQ(DebugLogSettingsFilePath(), "VEXO.INI");
}
#endif

// --- Refresh timing ----------------------------------------------------------------------

struct TickStep {
    const char* name;
    const char* settings; // written before the step, or null to keep the file
    std::uint32_t tick;
    std::uint32_t wantOutput; // the flags in force after the step's line
};

TEST_F(DiagLogSandbox, SettingsAreReadAgainOnlyAfterTenSeconds) {
    // A refresh happens only when more than 10 s have passed since the last one, counted in
    // unsigned 32-bit ticks: 10000 since the start is not enough, 10001 is. After the refresh at
    // 0xFFFFFFF0, tick 9000 is 9016 later, not enough; 10000 is 10016 later, so it refreshes.
    const TickStep steps[] = {
        {"within 10 s of start-up: no refresh", "OUTPUT=2\n", 10000, DEBUG_OUTPUT_FILE},
        {"first line after 10 s refreshes", nullptr, 10001, DEBUG_OUTPUT_DEBUGGER},
        {"exactly 10 s later: not yet", "OUTPUT=1\n", 20001, DEBUG_OUTPUT_DEBUGGER},
        {"more than 10 s later: refreshed", nullptr, 20002, DEBUG_OUTPUT_FILE},
        {"near the wrap", "OUTPUT=2\n", 0xFFFFFFF0u, DEBUG_OUTPUT_DEBUGGER},
        {"after the wrap, under 10 s", "OUTPUT=1\n", 9000, DEBUG_OUTPUT_DEBUGGER},
        {"after the wrap, over 10 s", nullptr, 10000, DEBUG_OUTPUT_FILE},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.name);
        if (s.settings != nullptr) {
            WriteSettings(s.settings);
        }
        m_clock.tick = s.tick;
        // Each step goes through DebugLogWriteLine with null arguments, and then reads the flags
        // in force.
        DebugLogWriteLine(nullptr, nullptr);
        EXPECT_EQ(DebugLogCurrentSettings().output, s.wantOutput);
    }
}

TEST_F(DiagLogSandbox, RefreshReadsEveryKey) {
    // Hex values are read for every key: 0x3 is 3 and 0x20 is 32 KB.
    WriteSettings("OUTPUT=0x3\nLOGSIZE=0x20\nLOGNAME=/var/tmp/x.log\n");
    m_clock.tick = 123456;
    DebugLogRefreshSettings();
    const auto s = DebugLogCurrentSettings();
    EXPECT_EQ(s.output, 3u);
    EXPECT_EQ(s.logSizeKb, 32u);
    EXPECT_EQ(s.defaultPath, "/var/tmp/x.log");
    EXPECT_EQ(s.lastRefreshTick, 123456u);
    EXPECT_FALSE(s.hasViewer);
}
