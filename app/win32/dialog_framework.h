// A thin layer over the Win32 dialog functions: a dialog object made from a dialog resource,
// run modally by its own message loop (so that the object sees each message before the
// dialog manager does), with its window procedure routed to virtual handlers.
#pragma once

#include "platform/win32/windows_api.h"

class CDialog {
public:
    explicit CDialog(int templateId) : m_templateId(templateId) {}
    virtual ~CDialog() = default;
    CDialog(const CDialog&) = delete;
    CDialog& operator=(const CDialog&) = delete;

    // Creates the dialog over `owner`, runs it until EndDialog and returns its result; -1 when
    // it could not be created.
    INT_PTR DoModal(HWND owner = nullptr);
    void EndDialog(INT_PTR result);

    [[nodiscard]] HWND GetSafeHwnd() const { return m_hWnd; }
    [[nodiscard]] HWND GetDlgItem(int id) const { return ::GetDlgItem(m_hWnd, id); }

protected:
    // WM_INITDIALOG; TRUE lets the dialog manager give the focus to the first control.
    virtual BOOL OnInitDialog() { return TRUE; }
    // Each queued message before the dialog manager sees it; TRUE consumes it.
    virtual BOOL PreTranslateMessage(MSG* /*message*/) { return FALSE; }
    // Every other message; TRUE when handled, with the result in `result`.
    virtual BOOL OnMessage(UINT /*message*/, WPARAM /*wParam*/, LPARAM /*lParam*/,
                           LRESULT& /*result*/) {
        return FALSE;
    }
    // IDOK and IDCANCEL end the dialog unless a handler says otherwise.
    virtual void OnOK() { EndDialog(IDOK); }
    virtual void OnCancel() { EndDialog(IDCANCEL); }

    HWND m_hWnd = nullptr;

private:
    static INT_PTR CALLBACK DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    int m_templateId;
    bool m_ended = false;
    INT_PTR m_result = 0;
};
