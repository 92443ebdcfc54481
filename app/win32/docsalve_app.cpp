// CDocsalveApp: the start-up of the Windows program. It registers the common controls, runs
// the main dialog modally and ends when the dialog closes; it has no window of its own.
#include "app/win32/docsalve_dlg.h"

#include <commctrl.h>
#include <objbase.h>

namespace {

class CDocsalveApp {
public:
    // Returns FALSE: the program ends once the dialog has closed.
    BOOL InitInstance() {
        INITCOMMONCONTROLSEX controls{};
        controls.dwSize = sizeof controls;
        controls.dwICC = ICC_WIN95_CLASSES;
        ::InitCommonControlsEx(&controls);
        // The folder picker is a shell object.
        (void)::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        {
            CDocsalveDlg dialog;
            (void)dialog.DoModal();
        }
        ::CoUninitialize();
        return FALSE;
    }
};

} // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    CDocsalveApp application;
    application.InitInstance();
    return 0;
}
