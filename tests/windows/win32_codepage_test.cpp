// The code page on Windows is the system's: GetACP picks it, the system names the lead bytes of
// a double-byte page, and the system converts NTFS's UTF-16 names into it. CTest runs this
// program twice: as a Western system (code page 1252) and as a Japanese one (LANG=ja_JP.UTF-8,
// which Wine turns into code page 932). Each case runs under its own code page only.
#include <gtest/gtest.h>

#include "platform/codepage.h"

#include <windows.h>

namespace {

using platform::AnsiCodePage;
using platform::AnsiCodePageId;

TEST(SystemCodePage, WesternSystemWritesAccentedNamesInItsOwnCodePage) {
    if (::GetACP() != 1252) {
        GTEST_SKIP() << "runs under code page 1252, not " << ::GetACP();
    }
    const AnsiCodePage& page = platform::ActiveCodePage();
    EXPECT_EQ(page.Id(), AnsiCodePageId::SingleByte);
    // FindFirstFileA gives "résumé" as these bytes: the name from the master file table must
    // come out the same, or the deleted original is never matched to its container.
    EXPECT_EQ(page.FromUtf16(u"r\u00E9sum\u00E9.docx"), "r\xE9sum\xE9.docx");
    EXPECT_EQ(page.FromUtf16(u"\u4E2D\U0001F600.txt"), "??.txt");
}

TEST(SystemCodePage, JapaneseSystemKeepsTrailBytesInsideTheirCharacters) {
    if (::GetACP() != 932) {
        GTEST_SKIP() << "runs under code page 932, not " << ::GetACP();
    }
    const AnsiCodePage& page = platform::ActiveCodePage();
    EXPECT_EQ(page.Id(), AnsiCodePageId::SystemDoubleByte);

    // U+8868 is 0x95 0x5C in code page 932: its trail byte is a backslash.
    const std::string name = page.FromUtf16(u"\u8868.docx");
    EXPECT_EQ(name, "\x95\x5C.docx");
    const std::string path = "C:\\" + name + ".WNCRY";
    EXPECT_EQ(page.FindLast(path, '\\'), 2u);
    EXPECT_EQ(page.FindLast("\x95\x5C", '\\'), AnsiCodePage::npos);
    EXPECT_EQ(page.FindLast(path, ".WNCRY"), path.size() - 6);
    EXPECT_EQ(page.CharLength(path, 3), 2u);
    EXPECT_EQ(page.CharLength("\x95", 0), 1u); // a lead byte at the end stands alone

    // Trail bytes that look like letters are not letters: U+30A2 (0x83 0x41) and U+30E3
    // (0x83 0x61) are different characters.
    EXPECT_FALSE(page.EqualsNoCase("\x83\x41", "\x83\x61"));
    EXPECT_NE(page.CaseFoldKey("\x83\x41"), page.CaseFoldKey("\x83\x61"));
    EXPECT_TRUE(page.EqualsNoCase("\x95\x5CReport.DOCX", "\x95\x5Creport.docx"));
    EXPECT_EQ(page.CaseFoldKey("\x95\x5CReport.DOCX"), page.CaseFoldKey("\x95\x5Creport.docx"));
}

} // namespace
