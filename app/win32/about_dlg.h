// The About box, on dialog resource 100: the icon, the product and version line, and OK.
#pragma once

#include "app/win32/dialog_framework.h"
#include "app/win32/resource.h"

class CAboutDlg : public CDialog {
public:
    CAboutDlg() : CDialog(IDD_ABOUTBOX) {}
};
