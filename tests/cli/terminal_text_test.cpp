// Names from the volume on the terminal: escaped, measured in columns and cut on characters;
// the status line fits the terminal and, without one, shows a plain line now and then.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/ioctl.h>
#include <unistd.h>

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

// What the terminal `master` has received so far, after the last line rewrite.
std::string LastLiveLine(int master) {
    std::string text;
    char buffer[4096];
    pollfd ready{master, POLLIN, 0};
    while (::poll(&ready, 1, 200) > 0) {
        const ssize_t n = ::read(master, buffer, sizeof buffer);
        if (n <= 0) {
            break;
        }
        text.append(buffer, static_cast<std::size_t>(n));
    }
    const std::size_t last = text.rfind("\r\033[K");
    return last == std::string::npos ? std::string() : text.substr(last + 4);
}

TEST(StatusLine, FollowsTheTerminalsWidthAcrossResizes) {
    int master = -1;
    int slave = -1;
    winsize size{};
    size.ws_row = 24;
    size.ws_col = 50;
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, &size), 0);
    std::FILE* terminal = ::fdopen(slave, "w");
    ASSERT_NE(terminal, nullptr);
    std::string path = "/vol";
    for (int i = 0; i < 20; ++i) {
        path += "/文件夹" + std::to_string(i);
    }
    StatusLine line(terminal, StatusLineMode::Live);
    line.Show("examined 12  containers 3", path);
    const std::string narrow = LastLiveLine(master);
    // All but the last column, less one when a wide character would not fit whole.
    EXPECT_LE(DisplayWidth(narrow), 49u) << narrow;
    EXPECT_GE(DisplayWidth(narrow), 48u) << narrow;

    // The terminal grows; the program learns it from SIGWINCH, which the kernel sends to the
    // terminal's foreground processes (here sent by hand: the suite has another terminal).
    size.ws_col = 100;
    ASSERT_EQ(::ioctl(slave, TIOCSWINSZ, &size), 0);
    ASSERT_EQ(::raise(SIGWINCH), 0);
    line.Show("examined 13  containers 3", path);
    const std::string wide = LastLiveLine(master);
    EXPECT_LE(DisplayWidth(wide), 99u) << wide;
    EXPECT_GE(DisplayWidth(wide), 98u) << wide;
    EXPECT_TRUE(wide.ends_with("/文件夹19")) << wide;
    std::fclose(terminal);
    ::close(master);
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
