// Resource ids of the Windows program, shared by docsalve.rc and the code. The control ids
// are those of app/dialog_logic.h, written out in docsalve.rc.
#pragma once

#define IDD_ABOUTBOX 100
#define IDS_ABOUTBOX 101
#define IDD_DOCSALVE_DIALOG 102
#define IDR_MAINFRAME 128
