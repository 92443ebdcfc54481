// The profile functions and the file-backed registry store.
#include "tests/diaglog/diaglog_fixture.h"

#include "platform/profile_ini.h"
#include "platform/registry_store.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// One file covers a key before any section, blanks around key and value, matched and unmatched
// quotes, an empty value, a line without '=', a commented key, several numeric forms, and a
// repeated [DEBUG] section whose key is never seen.
constexpr const char* kIni = "; settings\n"
                             "top=before any section\n"
                             "[Debug]\n"
                             "  Output  =  7  \n"
                             "LogName=\"  quoted  \"\n"
                             "single='x'\n"
                             "half=\"open\n"
                             "empty=\n"
                             "noequals\n"
                             "; Hidden=1\n"
                             "hex=0x1F\n"
                             "neg=-5\n"
                             "word=abc\n"
                             "mixed=12abc\n"
                             "spaced= +9\n"
                             "bin=0b101\n"
                             "[other]\n"
                             "Output=99\n"
                             "[DEBUG]\n"
                             "late=only in the repeated section\n";

} // namespace

// size is the buffer length passed to the call; the length of want is also the count the call must
// return.
struct StringCase {
    const char* name;
    const char* section;
    const char* key;
    const char* defaultValue;
    std::uint32_t size;
    const char* want;
};

TEST_F(DiagLogSandbox, ProfileStringMatchesWindowsRules) {
    // Written to the Windows folder so that the bare name "test.ini" finds it.
    WriteFile(m_windowsDir / "test.ini", kIni);
    // With size 5 the copy keeps four characters and the terminator, so "  quoted  " becomes "
    // qu" and the call returns 4.
    const StringCase cases[] = {
        {"section and key without regard to case", "DEBUG", "OUTPUT", "d", 64, "7"},
        {"matching quotes dropped, inner blanks kept", "debug", "logname", "d", 64, "  quoted  "},
        {"single quotes dropped", "debug", "single", "d", 64, "x"},
        {"unmatched quote kept", "debug", "half", "d", 64, "\"open"},
        {"empty value is not the default", "debug", "empty", "d", 64, ""},
        {"line without '=' is no key", "debug", "noequals", "d", 64, "d"},
        {"commented key is missing", "debug", "hidden", "dflt", 64, "dflt"},
        {"missing key gives the default", "debug", "nothing", "dflt", 64, "dflt"},
        {"default loses trailing blanks", "debug", "nothing", "dflt  ", 64, "dflt"},
        {"null default is empty", "debug", "nothing", nullptr, 64, ""},
        {"other section's value", "OTHER", "output", "d", 64, "99"},
        {"only the first section of a name counts", "debug", "late", "d", 64, "d"},
        {"missing section", "nowhere", "output", "d", 64, "d"},
        {"value cut to the buffer", "debug", "logname", "d", 5, "  qu"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Filled with "garbage" so a call that leaves the buffer untouched fails every
        // expectation, including the empty results.
        char out[64] = "garbage";
        const std::uint32_t n = platform::GetPrivateProfileStringA(c.section, c.key, c.defaultValue,
                                                                   out, c.size, "test.ini");
        EXPECT_EQ(std::string(out), c.want);
        // The count excludes the terminator, e.g. 0 for the empty value and 4 for "dflt".
        EXPECT_EQ(n, std::string(c.want).size());
    }
}

// A name with a folder is opened as given; the same name bare is looked for only in the Windows
// folder, where it is missing, so the default "none" comes back with count 4.
TEST_F(DiagLogSandbox, ProfileFileWithFolderIsUsedAsGiven) {
    WriteFile(m_root / "elsewhere.ini", "[s]\nk=v\n");
    char out[8];
    EXPECT_EQ(platform::GetPrivateProfileStringA("s", "k", "", out, sizeof out,
                                                 (m_root / "elsewhere.ini").string().c_str()),
              1u);
    EXPECT_STREQ(out, "v");
    EXPECT_EQ(
        platform::GetPrivateProfileStringA("s", "k", "none", out, sizeof out, "elsewhere.ini"), 4u)
        << "a bare name is looked up in the Windows directory only";
}

struct IntCase {
    const char* name;
    const char* key;
    std::uint32_t want;
};

TEST_F(DiagLogSandbox, ProfileIntReadsTheLeadingNumber) {
    WriteFile(m_windowsDir / "test.ini", kIni);
    // Every read uses default 512: -5 comes back as 0xFFFFFFFB, its 32-bit two's complement;
    // "0x1F" gives 31 and "0b101" gives 5; "abc" gives 0 rather than the default, while an empty
    // value or a missing key gives 512.
    const IntCase cases[] = {
        {"decimal with blanks", "output", 7},
        {"hexadecimal", "hex", 31},
        {"negative keeps its bits", "neg", 0xFFFFFFFBu},
        {"no digits read as zero", "word", 0},
        {"trailing text ignored", "mixed", 12},
        {"sign after blanks", "spaced", 9},
        {"binary prefix", "bin", 5},
        {"empty value gives the default", "empty", 512},
        {"missing key gives the default", "nothing", 512},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(platform::GetPrivateProfileIntA("debug", c.key, 512, "test.ini"), c.want);
    }
}

// The store file is Linux's stand-in for the registry; Windows reads the registry itself.
#ifndef _WIN32
struct RegistryCase {
    const char* name;
    const char* store; // null: no store file
    std::uint32_t size;
    bool wantFound;
    const char* want;
};

// Each case deletes the store first, ignoring the error when it is absent, so no case reads
// another's file; out is declared inside the loop, so "garbage" is there at every call and a miss
// must leave it empty.
TEST_F(DiagLogSandbox, RegistryStoreReadsStringValues) {
    // With size 5, "abcd" fits with its terminator, while "abcde" needs 6 bytes and is reported as
    // not found instead of being cut.
    const RegistryCase cases[] = {
        {"no store", nullptr, 260, false, ""},
        {"value found, names without regard to case",
         "[HKEY_LOCAL_MACHINE\\Software\\Halvorn\\Vexo]\nDATAPATH=/srv/v\n", 260, true, "/srv/v"},
        {"other hive is not the machine's",
         "[HKEY_CURRENT_USER\\SOFTWARE\\Halvorn\\Vexo]\ndatapath=/u\n", 260, false, ""},
        {"value that just fits", "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Halvorn\\Vexo]\ndatapath=abcd\n",
         5, true, "abcd"},
        {"value too long is refused, not cut",
         "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Halvorn\\Vexo]\ndatapath=abcde\n", 5, false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::error_code ignored;
        std::filesystem::remove(m_registryFile, ignored);
        if (c.store != nullptr) {
            WriteFile(m_registryFile, c.store);
        }
        char out[260] = "garbage";
        EXPECT_EQ(platform::RegistryReadLocalMachineString("SOFTWARE\\Halvorn\\Vexo", "datapath",
                                                           out, c.size),
                  c.wantFound);
        EXPECT_STREQ(out, c.want);
    }
}
#endif
