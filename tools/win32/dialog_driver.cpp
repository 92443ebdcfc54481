// dialog-driver: runs the Windows program's main dialog the way a user would, for the picture
// of the dialog after a run. It selects the drive, sets the output folder, presses "一键恢复",
// waits for the end of the run, closes its box, saves the dialog as a BMP file, prints the
// text of the box that ended the run and the counters, opens the About box from the system menu
// and prints its texts, and closes both.
//
// usage: dialog-driver DRIVE OUTPUT-FOLDER PICTURE.bmp     (for example D: C:\out d.bmp)
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/dialog_logic.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace {

HWND WaitForWindow(const char* title, DWORD timeoutMs) {
    const DWORD start = ::GetTickCount();
    while (::GetTickCount() - start < timeoutMs) {
        if (HWND window = ::FindWindowA("#32770", title); window != nullptr) {
            return window;
        }
        ::Sleep(100);
    }
    return nullptr;
}

bool SaveWindowPicture(HWND window, const char* path) {
    RECT rect;
    ::GetWindowRect(window, &rect);
    const int width = rect.right - rect.left;
    const int height = rect.bottom - rect.top;
    HDC screen = ::GetDC(nullptr);
    HDC memory = ::CreateCompatibleDC(screen);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    void* bits = nullptr;
    HBITMAP bitmap = ::CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ previous = ::SelectObject(memory, bitmap);
    ::BitBlt(memory, 0, 0, width, height, screen, rect.left, rect.top, SRCCOPY);
    ::SelectObject(memory, previous);
    const DWORD stride = (static_cast<DWORD>(width) * 3 + 3) & ~3u;
    const DWORD imageSize = stride * static_cast<DWORD>(height);
    BITMAPFILEHEADER file{};
    file.bfType = 0x4D42;
    file.bfOffBits = sizeof file + sizeof info.bmiHeader;
    file.bfSize = file.bfOffBits + imageSize;
    bool written = false;
    if (FILE* out = std::fopen(path, "wb"); out != nullptr) {
        written = std::fwrite(&file, sizeof file, 1, out) == 1 &&
                  std::fwrite(&info.bmiHeader, sizeof info.bmiHeader, 1, out) == 1 &&
                  std::fwrite(bits, imageSize, 1, out) == 1;
        written = std::fclose(out) == 0 && written;
    }
    ::DeleteObject(bitmap);
    ::DeleteDC(memory);
    ::ReleaseDC(nullptr, screen);
    return written;
}

std::string ItemText(HWND dialog, int id) {
    char text[1100] = {};
    ::GetDlgItemTextA(dialog, id, text, sizeof text);
    return text;
}

BOOL CALLBACK CollectStaticText(HWND child, LPARAM collected) {
    char className[32] = {};
    ::GetClassNameA(child, className, sizeof className);
    const LONG type = ::GetWindowLongA(child, GWL_STYLE) & SS_TYPEMASK;
    if (::lstrcmpiA(className, "Static") == 0 && type != SS_ICON && type != SS_BITMAP) {
        char text[256] = {};
        ::GetWindowTextA(child, text, sizeof text);
        auto& out = *reinterpret_cast<std::string*>(collected);
        if (text[0] != '\0') {
            out += out.empty() ? "" : "|";
            out += text;
        }
    }
    return TRUE;
}

// The texts of a window's static text controls (not its pictures), one after another, separated by
// '|'.
std::string StaticTexts(HWND window) {
    std::string texts;
    ::EnumChildWindows(window, CollectStaticText, reinterpret_cast<LPARAM>(&texts));
    return texts;
}

// The system menu's About entry, as the dialog adds it.
constexpr WPARAM kAboutCommand = 16;
constexpr char kAboutCaption[] = "关于 Docsalve";

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: dialog-driver DRIVE OUTPUT-FOLDER PICTURE.bmp\n");
        return 2;
    }
    HWND dialog = WaitForWindow(kWindowTitle, 30000);
    if (dialog == nullptr) {
        std::fprintf(stderr, "dialog-driver: the main dialog did not appear\n");
        return 1;
    }
    HWND combo = ::GetDlgItem(dialog, IDC_DRIVE_COMBO);
    const LRESULT index = ::SendMessageA(combo, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                         reinterpret_cast<LPARAM>(argv[1]));
    if (index == CB_ERR) {
        std::fprintf(stderr, "dialog-driver: the drive %s is not listed\n", argv[1]);
        return 1;
    }
    ::SendMessageA(combo, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
    ::SetDlgItemTextA(dialog, IDC_FOLDER_EDIT, argv[2]);
    ::PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDC_START_BUTTON, BN_CLICKED),
                   reinterpret_cast<LPARAM>(::GetDlgItem(dialog, IDC_START_BUTTON)));
    HWND endBox = WaitForWindow(kBoxCaption, 300000);
    if (endBox == nullptr) {
        std::fprintf(stderr, "dialog-driver: the run did not end\n");
        return 1;
    }
    // The box that ends the run, or one that refused to start it: its text tells which.
    std::printf("box=%s\n", StaticTexts(endBox).c_str());
    ::PostMessageA(endBox, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    ::Sleep(1000);
    ::SetForegroundWindow(dialog);
    ::RedrawWindow(dialog, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    ::Sleep(500);
    const bool saved = SaveWindowPicture(dialog, argv[3]);
    std::printf(
        "scanned=%s infected=%s recovered=%s failed=%s\n",
        ItemText(dialog, IDC_SCANNED_TEXT).c_str(), ItemText(dialog, IDC_INFECTED_TEXT).c_str(),
        ItemText(dialog, IDC_RECOVERED_TEXT).c_str(), ItemText(dialog, IDC_FAILED_TEXT).c_str());

    ::PostMessageA(dialog, WM_SYSCOMMAND, kAboutCommand, 0);
    HWND about = WaitForWindow(kAboutCaption, 30000);
    if (about == nullptr) {
        std::fprintf(stderr, "dialog-driver: the About box did not open\n");
        ::PostMessageA(dialog, WM_CLOSE, 0, 0);
        return 1;
    }
    std::printf("about=%s\n", StaticTexts(about).c_str());
    ::PostMessageA(about, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    for (int k = 0; k < 100 && ::IsWindow(about); ++k) {
        ::Sleep(100);
    }
    ::PostMessageA(dialog, WM_CLOSE, 0, 0);
    return saved ? 0 : 1;
}
