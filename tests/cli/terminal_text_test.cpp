// Names from the volume on the terminal: escaped, measured in columns and cut on characters;
// the status line fits the terminal and, without one, shows a plain line now and then.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "cli/status_line.h"
#include "cli/terminal_text.h"

namespace {

TEST(EscapeForTerminal, ShowsControlsAndBadBytesAsEscapes) {
    struct Case {
        const char* name;
        std::string in;
        std::string want;
    };
    const Case cases[] = {
        {"plain text stays", "/数据/report.docx", "/数据/report.docx"},
        {"screen clear", "a\x1b[2Jb", "a\\e[2Jb"},
        {"newline and return", "x\ny\rz\t", "x\\ny\\rz\\t"},
        {"other C0 controls and DEL", std::string("\x01\x7f", 2), "\\x01\\x7F"},
        {"NUL inside", std::string("a\0b", 3), "a\\x00b"},
        {"C1 control in UTF-8 (CSI)",
         "a\xc2\x9b"
         "2J",
         "a\\x9B2J"},
        {"right-to-left override", "evil\xe2\x80\xaegnp.exe", "evil\\u202Egnp.exe"},
        {"lone byte that is not UTF-8", "caf\xe9", "caf\\xE9"},
        {"truncated character", "\xe6\x95", "\\xE6\\x95"},
        {"overlong slash", "\xc0\xaf", "\\xC0\\xAF"},
        {"backslash doubled", "a\\b", "a\\\\b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(EscapeForTerminal(c.in), c.want);
    }
}

TEST(FitToColumns, CutsInTheMiddleOnWholeCharacters) {
    struct Case {
        const char* name;
        std::string in;
        std::size_t columns;
        std::string want;
    };
    const Case cases[] = {
        {"fits", "abcdef", 6, "abcdef"},
        {"ascii", "abcdefghij", 9, "abc...hij"},
        // Wide characters take two columns each: 4 columns of room hold two of them at most.
        {"wide characters", "一二三四五六七八", 9, "一...七八"},
        {"a wide character never half shown", "一二三四五六七八", 8, "一...八"},
        {"too narrow for anything but dots", "abcdef", 2, ".."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string fitted = FitToColumns(c.in, c.columns);
        EXPECT_EQ(fitted, c.want);
        EXPECT_LE(DisplayWidth(fitted), c.columns);
    }
    EXPECT_EQ(DisplayWidth("a一\xcc\x81"), 3u); // a combining accent takes no column
}

std::string Captured(std::FILE* file) {
    std::fflush(file);
    std::string text;
    std::rewind(file);
    for (int c; (c = std::fgetc(file)) != EOF;) {
        text += static_cast<char>(c);
    }
    return text;
}

TEST(StatusLine, LiveLineFitsTheTerminalAndEscapesTheName) {
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    StatusLine line(file, StatusLineMode::Live);
    for (std::size_t columns : {40u, 80u}) {
        SCOPED_TRACE(columns);
        line.SetColumnsForTesting(columns);
        std::string path = "/vol/";
        for (int i = 0; i < 30; ++i) {
            path += "重要文件";
        }
        path += "/\x1b[2J.docx";
        line.Show("examined 12  containers 3", path);
        std::string text = Captured(file);
        const std::size_t last = text.rfind("\r\033[K");
        ASSERT_NE(last, std::string::npos);
        text = text.substr(last + 4);
        EXPECT_LT(DisplayWidth(text), columns) << text;
        EXPECT_EQ(text.find('\x1b'), std::string::npos) << text;
        EXPECT_TRUE(text.ends_with(columns > 40 ? "/\\e[2J.docx" : ".docx")) << text;
    }
    line.Clear();
    EXPECT_TRUE(Captured(file).ends_with("\r\033[K"));
    std::fclose(file);
}

TEST(StatusLine, PlainLinesAreWholeLinesAndSpacedOut) {
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    StatusLine line(file, StatusLineMode::Plain);
    line.Show("examined 1", "/a\nb");
    line.Show("examined 2", "/c"); // within the interval: not shown
    line.Clear();
    EXPECT_EQ(Captured(file), "examined 1  /a\\nb\n");
    std::fclose(file);
}

} // namespace
