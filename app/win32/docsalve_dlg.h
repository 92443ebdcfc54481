// The Windows program's one window, on dialog resource 102: the drive and the output folder to
// pick, the start button, the run's counters, the current file and the disk-scan progress, and
// the report log's button. What it does beyond drawing comes from app/dialog_logic.h; the run's
// threads reach it only through window messages handled on its own thread.
#pragma once

#include <string>
#include <vector>

#include "app/dialog_logic.h"
#include "app/engine_message_box.h"
#include "platform/window.h"
#include "run/recovery_job.h"

#include "app/win32/dialog_framework.h"

class CDocsalveDlg : public CDialog {
public:
    CDocsalveDlg();
    // Ends a run still at work: the walk stops, its sends fail, and both threads are joined
    // before any member they use goes away.
    ~CDocsalveDlg() override;

protected:
    BOOL OnInitDialog() override;
    // Enter and Escape do nothing in this dialog: it closes only through its close box or
    // its system menu.
    BOOL PreTranslateMessage(MSG* message) override;
    BOOL OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;
    void OnOK() override {}

private:
    void DoDataExchange();
    void FillDriveList();
    void NewReportLogPath();
    void ResetRunDisplay();
    [[nodiscard]] int SelectedDriveIndex() const;
    int ShowBox(const char* text, UINT type);
    void SetText(int id, const std::string& text);

    void OnStartRecovery();
    void OnBrowseFolder();
    void OnOpenReportLog();
    void OnSysCommand(UINT id, LPARAM lParam);
    void OnPaint();

    platform::LRESULT RunMessageProc(std::uint32_t message, platform::WPARAM wParam,
                                     platform::LPARAM lParam);
    void OnScanBegin();
    void OnScanEnd();
    void OnScanFile(platform::WPARAM wParam);
    void OnRecoveryResult(platform::WPARAM wParam, platform::LPARAM lParam);
    void OnDiskProgress(platform::WPARAM wParam);
    void OnInfectedCount(platform::WPARAM wParam);
    platform::LRESULT OnEngineMessageBox(platform::WPARAM wParam);

    HICON m_hIcon;
    HWND m_driveCombo = nullptr;
    std::vector<std::string> m_driveItems;
    // The window the run's threads send to: its messages are handled on this dialog's thread
    // while the sender waits. Declared before the job, so the job (whose destructor fails the
    // sends still waiting and joins the threads) goes first.
    platform::MessageWindow m_window;
    EngineMessageBoxScope m_engineBoxes;
    RecoveryJob m_job;
    std::string m_outputFolder;
    std::string m_reportLogPath;
};
