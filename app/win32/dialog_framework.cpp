// The modal loop and window procedure of CDialog.
#include "app/win32/dialog_framework.h"

// This creates the dialog as a modeless window and passes `this` as its init parameter, so that
// DialogProc can tie the window to the object. It then runs its own loop until EndDialog sets
// m_ended. It returns −1 when creation fails. If WM_QUIT ends the loop first, the result is 0.
INT_PTR CDialog::DoModal(HWND owner) {
    // This reset lets the same object be shown again without ending at once with the last run's
    // result.
    m_ended = false;
    m_result = 0;
    const HWND window =
        ::CreateDialogParamA(::GetModuleHandleA(nullptr), MAKEINTRESOURCEA(m_templateId), owner,
                             DialogProc, reinterpret_cast<LPARAM>(this));
    if (window == nullptr) {
        return -1;
    }
    // Disabling the owner is what makes the dialog modal. The owner is enabled again before the
    // dialog is destroyed, so that activation returns to it.
    if (owner != nullptr) {
        ::EnableWindow(owner, FALSE);
    }
    ::ShowWindow(window, SW_SHOW);
    MSG message;
    while (!m_ended && ::GetMessageA(&message, nullptr, 0, 0) > 0) {
        // PreTranslateMessage sees each message first. IsDialogMessageA then handles Tab, Enter
        // and Escape for the dialog.
        if (PreTranslateMessage(&message) || ::IsDialogMessageA(window, &message)) {
            continue;
        }
        ::TranslateMessage(&message);
        ::DispatchMessageA(&message);
    }
    if (owner != nullptr) {
        ::EnableWindow(owner, TRUE);
        ::SetActiveWindow(owner);
    }
    ::DestroyWindow(window);
    m_hWnd = nullptr;
    return m_result;
}

// This does not destroy the window: DoModal does that once its loop sees m_ended.
void CDialog::EndDialog(INT_PTR result) {
    m_result = result;
    m_ended = true;
    // Wakes the loop if it is waiting.
    ::PostMessageA(m_hWnd, WM_NULL, 0, 0);
}

INT_PTR CALLBACK CDialog::DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    CDialog* dialog = nullptr;
    // Messages that arrive before WM_INITDIALOG find no object in DWLP_USER and return FALSE,
    // which leaves them to default handling.
    if (message == WM_INITDIALOG) {
        dialog = reinterpret_cast<CDialog*>(lParam);
        dialog->m_hWnd = window;
        ::SetWindowLongPtrA(window, DWLP_USER, lParam);
        return dialog->OnInitDialog();
    }
    dialog = reinterpret_cast<CDialog*>(::GetWindowLongPtrA(window, DWLP_USER));
    if (dialog == nullptr) {
        return FALSE;
    }
    if (message == WM_COMMAND && HIWORD(wParam) == BN_CLICKED) {
        if (LOWORD(wParam) == IDOK) {
            dialog->OnOK();
            return TRUE;
        }
        if (LOWORD(wParam) == IDCANCEL) {
            dialog->OnCancel();
            return TRUE;
        }
    }
    if (message == WM_CLOSE) {
        dialog->OnCancel();
        return TRUE;
    }
    LRESULT result = 0;
    // A dialog procedure returns only whether it handled the message, so the handler's result
    // value is passed back through DWLP_MSGRESULT.
    if (dialog->OnMessage(message, wParam, lParam, result)) {
        ::SetWindowLongPtrA(window, DWLP_MSGRESULT, result);
        return TRUE;
    }
    return FALSE;
}
