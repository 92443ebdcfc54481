// The Windows main dialog: the drive list from the system's drives, the folder picker, the
// start checks, and the run's messages.
#include "app/win32/docsalve_dlg.h"

#include <cstdio>
#include <cstring>
#include <exception>

#include "app/report_log.h"
#include "platform/codepage.h"
#include "run/messages.h"

#include "app/win32/about_dlg.h"
#include "app/win32/resource.h"

#include <commctrl.h>
#include <shellapi.h>
#include <shlobj.h>

namespace {

// The GetDriveTypeA results for network, optical and RAM drives; FillDriveList leaves drives of
// these kinds out of the list, along with the floppy letters A and B.
constexpr UINT kDriveRemote = 4;
constexpr UINT kDriveCdRom = 5;
constexpr UINT kDriveRamDisk = 6;

} // namespace

// m_hIcon comes from the program's own IDR_MAINFRAME icon. m_engineBoxes is built from m_window's
// handle, which works because m_window is declared before it and so is constructed first.
CDocsalveDlg::CDocsalveDlg()
    : CDialog(IDD_DOCSALVE_DIALOG),
      m_hIcon(::LoadIconA(::GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDR_MAINFRAME))),
      m_window([this](std::uint32_t message, platform::WPARAM wParam, platform::LPARAM lParam) {
          // Each message the run's threads send to m_window lands here, on the dialog's thread,
          // and RunMessageProc's result goes back to the sender.
          return RunMessageProc(message, wParam, lParam);
      }),
      m_engineBoxes(m_window.Handle()) {}

CDocsalveDlg::~CDocsalveDlg() = default;

// This caches the combo's handle, so it must run after the dialog window exists and before
// FillDriveList or SelectedDriveIndex use m_driveCombo.
void CDocsalveDlg::DoDataExchange() {
    m_driveCombo = GetDlgItem(IDC_DRIVE_COMBO);
}

BOOL CDocsalveDlg::OnInitDialog() {
    DoDataExchange();
    // The About entry at the end of the system menu, after a separator.
    if (HMENU systemMenu = ::GetSystemMenu(m_hWnd, FALSE); systemMenu != nullptr) {
        char text[256] = {};
        // A zero count or empty text means the string resource is absent; then neither the
        // separator nor the About item is added.
        if (::LoadStringA(::GetModuleHandleA(nullptr), IDS_ABOUTBOX, text, sizeof text) > 0 &&
            text[0] != '\0') {
            ::AppendMenuA(systemMenu, MF_SEPARATOR, 0, nullptr);
            ::AppendMenuA(systemMenu, MF_STRING, IDM_ABOUTBOX, text);
        }
    }
    ::SendMessageA(m_hWnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_hIcon));
    ::SendMessageA(m_hWnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_hIcon));
    // Each dialog starts with a report log path of its own. ResetRunDisplay takes another one at
    // each start.
    NewReportLogPath();
    FillDriveList();
    return TRUE;
}

// GetLogicalDriveStringsA is called twice: first with no buffer to learn the length, then to fill
// it. Drives C and D give "C:\" NUL "D:\" NUL NUL: the first call returns 9 and the second returns
// 8.
void CDocsalveDlg::FillDriveList() {
    m_driveItems.clear();
    const DWORD size = ::GetLogicalDriveStringsA(0, nullptr);
    if (size == 0) {
        return;
    }
    std::vector<char> roots(size + 1, '\0');
    const DWORD filled = ::GetLogicalDriveStringsA(size, roots.data());
    // A result above `size` means the drive list grew between the two calls and did not fit; the
    // combo is then left without items.
    if (filled == 0 || filled > size) {
        return;
    }
    // Tracing the C/D example: pos 0 reads "C:\" and moves to 4, pos 4 reads "D:\" and moves to 8,
    // and 8 is not below `filled`, so the walk stops. The empty string at the end of the list also
    // stops it.
    for (std::size_t pos = 0; pos < filled && roots[pos] != '\0';) {
        const char* root = roots.data() + pos;
        pos += std::strlen(root) + 1;
        const UINT type = ::GetDriveTypeA(root);
        const char letter = root[0];
        if (type == kDriveRemote || type == kDriveCdRom || type == kDriveRamDisk || letter == 'A' ||
            letter == 'a' || letter == 'B' || letter == 'b') {
            continue;
        }
        // An item is the letter and a colon, such as "C:"; 8 bytes hold it with room to spare.
        char item[8];
        std::snprintf(item, sizeof item, "%c:", letter);
        // At an explicit position: the system's order stands, whatever the sorted style says.
        ::SendMessageA(m_driveCombo, CB_INSERTSTRING, m_driveItems.size(),
                       reinterpret_cast<LPARAM>(item));
        // m_driveItems matches the combo's items index for index, which SelectedDriveIndex and the
        // start and browse handlers rely on.
        m_driveItems.emplace_back(item);
    }
    ::SendMessageA(m_driveCombo, CB_SETCURSEL, 0, 0);
}

void CDocsalveDlg::NewReportLogPath() {
    m_reportLogPath = ::NewReportLogPath();
}

// This runs at every press of the start button, even when CheckStart later refuses the start, so
// the counters read zero and a new log path is in place before any run.
void CDocsalveDlg::ResetRunDisplay() {
    NewReportLogPath();
    SetText(IDC_CURRENT_FILE_TEXT, "");
    for (const int id :
         {IDC_SCANNED_TEXT, IDC_INFECTED_TEXT, IDC_RECOVERED_TEXT, IDC_FAILED_TEXT}) {
        SetText(id, "0");
    }
}

// CB_GETCURSEL gives -1 when nothing is selected; that case and any index past m_driveItems both
// come back as -1.
int CDocsalveDlg::SelectedDriveIndex() const {
    const auto index = static_cast<int>(::SendMessageA(m_driveCombo, CB_GETCURSEL, 0, 0));
    if (index < 0 || static_cast<std::size_t>(index) >= m_driveItems.size()) {
        return -1;
    }
    return index;
}

int CDocsalveDlg::ShowBox(const char* text, UINT type) {
    return ::MessageBoxA(m_hWnd, text, kBoxCaption, type);
}

void CDocsalveDlg::SetText(int id, const std::string& text) {
    ::SetDlgItemTextA(m_hWnd, id, text.c_str());
}

// With no drive selected the folder text is not read, and CheckStart receives -1 together with
// whatever m_outputFolder held before.
void CDocsalveDlg::OnStartRecovery() {
    ResetRunDisplay();
    const int index = SelectedDriveIndex();
    if (index >= 0) {
        char folder[MAX_PATH + 1] = {};
        ::GetDlgItemTextA(m_hWnd, IDC_FOLDER_EDIT, folder, sizeof folder);
        m_outputFolder = folder;
    }
    const StartRefusal refusal = CheckStart(index, m_driveItems.size(), m_outputFolder);
    if (refusal != StartRefusal::None) {
        ShowBox(StartRefusalText(refusal), MB_OK);
        return;
    }
    // This index assumes CheckStart returns None only for an index within m_driveItems. The device
    // path built below turns "C:" into "\\.\C:".
    const std::string& drive = m_driveItems[static_cast<std::size_t>(index)];
    // The button goes grey at once rather than when the walk's first message arrives, so a
    // second press cannot come in between.
    if (m_job.Start(drive, m_outputFolder, m_window.Handle(), "\\\\.\\" + drive)) {
        ::EnableWindow(GetDlgItem(IDC_START_BUTTON), FALSE);
    }
}

// Cancelling the picker and choosing a place with no file system path both end at the same
// invalid-folder box. The item list is freed after its path has been copied out.
void CDocsalveDlg::OnBrowseFolder() {
    char displayName[MAX_PATH] = {};
    BROWSEINFOA browse{};
    browse.hwndOwner = m_hWnd;
    browse.pszDisplayName = displayName;
    browse.lpszTitle = kPickerTitle;
    PIDLIST_ABSOLUTE item = ::SHBrowseForFolderA(&browse);
    char path[MAX_PATH] = {};
    const bool chosen = item != nullptr && ::SHGetPathFromIDListA(item, path) && path[0] != '\0';
    if (item != nullptr) {
        ::CoTaskMemFree(item);
    }
    if (!chosen) {
        ShowBox(kInvalidFolderText, MB_OK);
        return;
    }
    // The drive letters are compared without regard to case: the path "c:\out" with drive "C:"
    // asks first, and Cancel leaves the folder box unchanged.
    const int index = SelectedDriveIndex();
    if (index >= 0) {
        const char drive = m_driveItems[static_cast<std::size_t>(index)][0];
        const auto upper = [](char c) { return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c; };
        if (upper(path[0]) == upper(drive) && ShowBox(kSameDriveText, MB_OKCANCEL) != IDOK) {
            return;
        }
    }
    SetText(IDC_FOLDER_EDIT, path);
}

// The log opens in whatever program the shell associates with it; a failure to open is not
// reported.
void CDocsalveDlg::OnOpenReportLog() {
    ::ShellExecuteA(m_hWnd, "open", m_reportLogPath.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

// The low four bits of a system command's id belong to the system, hence the 0xFFF0 mask before
// comparing.
void CDocsalveDlg::OnSysCommand(UINT id, LPARAM lParam) {
    if ((id & 0xFFF0u) == IDM_ABOUTBOX) {
        CAboutDlg about;
        about.DoModal(m_hWnd);
        return;
    }
    ::DefWindowProcA(m_hWnd, WM_SYSCOMMAND, id, lParam);
}

// Drawn only while the window is minimized. The icon is centred: a client area 100 wide and an
// icon 32 wide give x = (100 - 32 + 1) / 2 = 34.
void CDocsalveDlg::OnPaint() {
    PAINTSTRUCT paint;
    HDC dc = ::BeginPaint(m_hWnd, &paint);
    ::SendMessageA(m_hWnd, WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
    const int iconWidth = ::GetSystemMetrics(SM_CXICON);
    const int iconHeight = ::GetSystemMetrics(SM_CYICON);
    RECT client;
    ::GetClientRect(m_hWnd, &client);
    const int x = (client.right - client.left - iconWidth + 1) / 2;
    const int y = (client.bottom - client.top - iconHeight + 1) / 2;
    ::DrawIcon(dc, x, y, m_hIcon);
    ::EndPaint(m_hWnd, &paint);
}

// Returning TRUE consumes the key-down before the dialog manager can turn Enter or Escape into
// IDOK or IDCANCEL.
BOOL CDocsalveDlg::PreTranslateMessage(MSG* message) {
    return message->message == WM_KEYDOWN &&
           (message->wParam == VK_ESCAPE || message->wParam == VK_RETURN);
}

// FALSE passes a message on to the default dialog handling. Only button clicks on the three
// buttons are taken.
BOOL CDocsalveDlg::OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
    switch (message) {
    case WM_COMMAND:
        if (HIWORD(wParam) != BN_CLICKED) {
            return FALSE;
        }
        switch (LOWORD(wParam)) {
        case IDC_START_BUTTON:
            OnStartRecovery();
            return TRUE;
        case IDC_BROWSE_BUTTON:
            OnBrowseFolder();
            return TRUE;
        case IDC_REPORT_LOG_BUTTON:
            OnOpenReportLog();
            return TRUE;
        default:
            return FALSE;
        }
    case WM_SYSCOMMAND:
        // Only the About entry is handled here; every other system command falls through to the
        // default handling.
        if ((wParam & 0xFFF0u) == IDM_ABOUTBOX) {
            OnSysCommand(static_cast<UINT>(wParam), lParam);
            return TRUE;
        }
        return FALSE;
    case WM_PAINT:
        if (::IsIconic(m_hWnd)) {
            OnPaint();
            return TRUE;
        }
        return FALSE;
    case WM_QUERYDRAGICON:
        result = reinterpret_cast<LRESULT>(m_hIcon);
        return TRUE;
    default:
        return FALSE;
    }
}

// Only the engine's message box answers with a value of its own. Every other message, and any
// unknown one, returns 0 to the waiting sender.
platform::LRESULT CDocsalveDlg::RunMessageProc(std::uint32_t message, platform::WPARAM wParam,
                                               platform::LPARAM lParam) {
    try {
        switch (message) {
        case WM_SCAN_BEGIN:
            OnScanBegin();
            return 0;
        case WM_SCAN_END:
            OnScanEnd();
            return 0;
        case WM_SCAN_FILE:
            OnScanFile(wParam);
            return 0;
        case WM_RECOVERY_RESULT:
            OnRecoveryResult(wParam, lParam);
            return 0;
        case WM_DISK_PROGRESS:
            OnDiskProgress(wParam);
            return 0;
        case WM_INFECTED_COUNT:
            OnInfectedCount(wParam);
            return 0;
        case WM_ENGINE_MESSAGE_BOX:
            return OnEngineMessageBox(wParam);
        default:
            return 0;
        }
    } catch (const std::exception&) {
        // A handler that cannot finish (out of memory) leaves the display as it was; the run
        // goes on.
        return 0;
    }
}

void CDocsalveDlg::OnScanBegin() {
    ::EnableWindow(GetDlgItem(IDC_START_BUTTON), FALSE);
    ::EnableWindow(GetDlgItem(IDC_REPORT_LOG_BUTTON), FALSE);
}

void CDocsalveDlg::OnScanEnd() {
    ::EnableWindow(GetDlgItem(IDC_START_BUTTON), TRUE);
    ::EnableWindow(GetDlgItem(IDC_REPORT_LOG_BUTTON), TRUE);
    ShowBox(kScanEndText, MB_OK);
}

// TakeRecord hands back the record as a unique_ptr, so it is deleted when this handler returns; a
// null record leaves the display unchanged.
void CDocsalveDlg::OnScanFile(platform::WPARAM wParam) {
    const std::unique_ptr<ScanFileEvent> event = TakeRecord<ScanFileEvent>(wParam);
    if (!event) {
        return;
    }
    SetText(IDC_SCANNED_TEXT, CounterText(event->scannedCount));
    SetText(IDC_CURRENT_FILE_TEXT, CurrentFileText(*event));
}

void CDocsalveDlg::OnRecoveryResult(platform::WPARAM wParam, platform::LPARAM lParam) {
    const std::unique_ptr<RecoveryResult> result = TakeRecord<RecoveryResult>(wParam);
    if (!result) {
        return;
    }
    // lParam points at the sender's success flag, which can be read because the sender waits; a
    // null pointer counts as 0.
    const auto* flag = reinterpret_cast<const std::int32_t*>(lParam);
    const int success = flag != nullptr ? *flag : 0;
    // RecordRecoveryResult writes to the report log and returns only the counters that need
    // redrawing.
    for (const CounterUpdate& counter : RecordRecoveryResult(m_reportLogPath, *result, success)) {
        SetText(counter.controlId, CounterText(counter.value));
    }
}

void CDocsalveDlg::OnDiskProgress(platform::WPARAM wParam) {
    // Here wParam is the progress value itself, not a pointer to a record.
    SetText(IDC_CURRENT_FILE_TEXT, DiskProgressText(static_cast<std::uint32_t>(wParam)));
}

void CDocsalveDlg::OnInfectedCount(platform::WPARAM wParam) {
    const std::unique_ptr<CounterEvent> event = TakeRecord<CounterEvent>(wParam);
    if (event) {
        SetText(IDC_INFECTED_TEXT, CounterText(event->infectedCount));
    }
}

// The request is only borrowed, not taken, and the button the user presses is returned to the
// sender; a null request answers IDCANCEL.
platform::LRESULT CDocsalveDlg::OnEngineMessageBox(platform::WPARAM wParam) {
    const auto* request = reinterpret_cast<const EngineMessageBoxRequest*>(wParam);
    if (request == nullptr) {
        return IDCANCEL;
    }
    return ::MessageBoxA(m_hWnd, request->text.c_str(), request->caption.c_str(), request->type);
}
