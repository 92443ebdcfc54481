// The program's one window: the volume and the output folder to pick, the start button, the
// run's counters, the current file and the disk-scan progress, and the report log's button.
// The run's threads reach it only through window messages handled on its own thread.
#pragma once

#include <QDialog>
#include <QIcon>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

#include "app/dialog_logic.h"
#include "app/dialog_prompts.h"
#include "app/drive_list.h"
#include "app/engine_message_box.h"
#include "app/report_log.h"
#include "platform/device_access.h"
#include "platform/foreign_drive.h"
#include "platform/mount_table.h"
#include "platform/window.h"
#include "run/recovery_job.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

// What the dialog takes from its surroundings; tests replace any of it.
struct DialogServices {
    std::function<std::vector<platform::MountEntry>()> readMountTable = platform::ReadMountTable;
    std::function<platform::DeviceProbe(const std::string&)> probeDevice = platform::ProbeDevice;
    // Whether this process has root's rights already, in which case asking the user to run
    // the program as administrator would not help.
    std::function<bool()> runningAsRoot = [] { return ::geteuid() == 0; };
    std::shared_ptr<DialogPrompts> prompts = std::make_shared<DialogPrompts>();
    std::function<bool(const std::string&)> openReportLog = OpenReportLog;
    // The NTFS volumes on devices no file system has mounted, offered after the mounted ones.
    std::function<std::vector<UnmountedVolume>()> listUnmountedVolumes = ListUnmountedNtfsVolumes;
};

class CDocsalveDlg : public QDialog {
    Q_OBJECT
public:
    explicit CDocsalveDlg(DialogServices services = {}, QWidget* parent = nullptr);
    // Ends a run still at work: the walk stops, its sends fail, and both threads are joined
    // before any member they use goes away.
    ~CDocsalveDlg() override;

    // The control with dialog id `id`, or null.
    [[nodiscard]] QWidget* GetDlgItem(int id) const;
    [[nodiscard]] platform::WindowHandle WindowHandle() const { return m_window.Handle(); }
    [[nodiscard]] RecoveryJob& Job() { return m_job; }
    [[nodiscard]] const std::vector<std::string>& DriveItems() const { return m_driveItems; }
    [[nodiscard]] const std::string& ReportLogPath() const { return m_reportLogPath; }
    [[nodiscard]] const std::string& OutputFolder() const { return m_outputFolder; }

    // Says in a box when this process may not read the selected volume's device, and why, so
    // that the user learns it before every restore from the disk fails. Run at start and
    // again whenever the user picks another volume.
    void CheckDeviceAccess();

    // The window menu's commands: the About entry (any id whose value without its low four
    // bits is IDM_ABOUTBOX) opens the About box; others are ignored.
    void OnSysCommand(unsigned id);

protected:
    // Enter and Escape do nothing in this dialog: it closes only through its close box.
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void DoDataExchange();
    void OnInitDialog();
    void FillDriveList();
    void NewReportLogPath();
    void ResetRunDisplay();

    void OnStartRecovery();
    // Attaches the drive of item i, an unmounted volume, for the walk; false, with a box that
    // says so, when its volume cannot be read.
    bool AttachUnmountedVolume(std::size_t i);
    void OnBrowseFolder();
    void OnOpenReportLog();

    platform::LRESULT WindowProc(std::uint32_t message, platform::WPARAM wParam,
                                 platform::LPARAM lParam);
    platform::LRESULT OnScanBegin();
    platform::LRESULT OnScanEnd();
    platform::LRESULT OnScanFile(platform::WPARAM wParam);
    platform::LRESULT OnRecoveryResult(platform::WPARAM wParam, platform::LPARAM lParam);
    platform::LRESULT OnDiskProgress(platform::WPARAM wParam);
    platform::LRESULT OnInfectedCount(platform::WPARAM wParam);
    platform::LRESULT OnEngineMessageBox(platform::WPARAM wParam);

    int ShowBox(const char* text, std::uint32_t type);
    [[nodiscard]] int SelectedDriveIndex() const;
    void SetCounter(QLabel* label, std::uint64_t value);

    DialogServices m_services;
    QIcon m_hIcon;
    // Controls belong to the dialog as their parent; these only observe them.
    QComboBox* m_driveCombo = nullptr;
    std::vector<std::string> m_driveItems;
    std::vector<platform::MountEntry> m_driveVolumes; // entry i is the volume of item i
    // Where the walk over item i starts: its mount point, or for a volume no file system has
    // mounted the prefix its drive answers for.
    std::vector<std::string> m_driveRoots;
    std::vector<bool> m_driveUnmounted;
    // The drive of the unmounted volume of the last run. Declared before the job, so that it
    // outlives the threads that read through it.
    std::unique_ptr<platform::ForeignDriveAttachment> m_foreignDrive;
    int m_checkedDriveIndex = -1; // the item whose device CheckDeviceAccess examined last
    // The window the run's threads send to. It is declared before the job, so the job (whose
    // destructor fails the sends still waiting and joins the threads) goes first, then the
    // engine's box provider, then the window.
    platform::MessageWindow m_window;
    EngineMessageBoxScope m_engineBoxes;
    RecoveryJob m_job;
    QLabel* m_scannedText = nullptr;
    QLabel* m_currentFileText = nullptr;
    QLabel* m_infectedText = nullptr;
    QLabel* m_recoveredText = nullptr;
    QLabel* m_failedText = nullptr;
    QLineEdit* m_folderEdit = nullptr;
    std::string m_outputFolder;
    QPushButton* m_startButton = nullptr;
    QPushButton* m_reportLogButton = nullptr;
    std::string m_reportLogPath;
};
