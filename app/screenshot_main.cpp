// docsalve-screenshot: runs the main dialog over a folder tree, answers its boxes itself, and
// saves pictures of the dialog at the end of the run, of the About box, of the dialog showing
// a long Chinese path, and of the folder picker (tools/screenshot).
//
// usage: docsalve-screenshot TREE OUTPUT-FOLDER PICTURE-FOLDER [DEVICE]
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <cstdio>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include "app/about_dlg.h"
#include "app/docsalve_dlg.h"
#include "app/qt_translations.h"
#include "platform/message_box.h"
#include "run/messages.h"

namespace {

// Answers every box with its first button and takes the pictures when the run has ended.
class ScreenshotPrompts final : public DialogPrompts {
public:
    explicit ScreenshotPrompts(QString pictures) : m_pictures(std::move(pictures)) {}

    int MessageBox(QWidget* owner, const std::string& text, const std::string& caption,
                   std::uint32_t type) override {
        std::printf("box \"%s\" (%s)\n", text.c_str(), caption.c_str());
        if (text == "扫描恢复完成" && owner != nullptr) {
            Save(owner, "docsalve-dialog.png");
            CAboutDlg about(owner);
            about.show();
            QApplication::processEvents();
            Save(&about, "docsalve-about.png");
            about.hide();
            SaveLongPath(owner);
            SaveFolderPicker(owner);
            m_done = true;
            QTimer::singleShot(0, owner, [owner] { owner->close(); });
        }
        return (type & platform::kMessageBoxButtonsMask) == platform::MB_YESNO ? platform::IDYES
                                                                               : platform::IDOK;
    }
    std::string PickFolder(QWidget*, const std::string&) override { return {}; }
    void RunAboutBox(QWidget*) override {}

    [[nodiscard]] bool Done() const { return m_done; }

private:
    // The current-file text of a path far longer than its control, in a language whose
    // characters take several bytes: it must show whole characters and fit.
    void SaveLongPath(QWidget* owner) {
        auto* dialog = static_cast<CDocsalveDlg*>(owner);
        std::string path = "/media/数据盘/财务部/";
        for (int i = 0; i < 6; ++i) {
            path += "二零二六年度重要合同与报告/";
        }
        path += "年度财务报告终稿（请勿外传）.docx.WNCRY";
        auto event = std::make_unique<ScanFileEvent>();
        event->scannedCount = 1234;
        CopyEventText(event->path, path);
        event->recovering = 1;
        platform::SendMessageA(dialog->WindowHandle(), WM_SCAN_FILE,
                               reinterpret_cast<platform::WPARAM>(event.release()), 0);
        QApplication::processEvents();
        Save(owner, "docsalve-long-path.png");
    }

    // Qt's own folder picker (the one a desktop without a native picker shows), in the
    // window's language.
    void SaveFolderPicker(QWidget* owner) {
        QFileDialog picker(owner, QString::fromUtf8("请选择恢复文件保存的目录："));
        picker.setOption(QFileDialog::DontUseNativeDialog);
        picker.setFileMode(QFileDialog::Directory);
        picker.setOption(QFileDialog::ShowDirsOnly);
        picker.setDirectory(QDir::homePath());
        picker.resize(640, 420);
        picker.show();
        QApplication::processEvents();
        Save(&picker, "docsalve-folder-picker.png");
        picker.hide();
    }

    void Save(QWidget* widget, const char* name) {
        const QString path = QDir(m_pictures).filePath(QString::fromUtf8(name));
        const bool saved = widget->grab().save(path, "PNG");
        std::printf("%s %s\n", saved ? "saved" : "could not save", qPrintable(path));
    }

    QString m_pictures;
    bool m_done = false;
};

} // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    InstallQtTranslations(application);
    const QStringList args = QApplication::arguments();
    if (args.size() != 4 && args.size() != 5) {
        std::fprintf(stderr,
                     "usage: docsalve-screenshot TREE OUTPUT-FOLDER PICTURE-FOLDER [DEVICE]\n");
        return 2;
    }
    const std::string tree = QFile::encodeName(args[1]).toStdString();
    QDir().mkpath(args[2]);
    QDir().mkpath(args[3]);

    // The tree stands in for a volume of its own, with the device of the file system it is on.
    struct stat treeStat {};
    if (::stat(tree.c_str(), &treeStat) != 0) {
        std::fprintf(stderr, "docsalve-screenshot: cannot examine %s\n", tree.c_str());
        return 2;
    }
    // The volume whose deleted records are searched: the one given (the sample's image), else
    // the device of the file system the tree is on.
    std::string device = args.size() == 5 ? QFile::encodeName(args[4]).toStdString() : "";
    for (const platform::MountEntry& mount : platform::ReadMountTable()) {
        if (args.size() == 4 && makedev(mount.major, mount.minor) == treeStat.st_dev) {
            device = mount.source;
        }
    }
    auto prompts = std::make_shared<ScreenshotPrompts>(args[3]);
    DialogServices services;
    services.prompts = prompts;
    services.readMountTable = [&] {
        return std::vector<platform::MountEntry>{
            {major(treeStat.st_dev), minor(treeStat.st_dev), tree, "ext4", device}};
    };
    // The picture shows the sample's volume alone, whatever disks this machine has.
    services.listUnmountedVolumes = [] { return std::vector<UnmountedVolume>{}; };

    CDocsalveDlg dialog(services);
    auto* folder = static_cast<QLineEdit*>(dialog.GetDlgItem(IDC_FOLDER_EDIT));
    folder->setText(args[2]);
    folder->setCursorPosition(0);
    dialog.show();
    QTimer::singleShot(200, &dialog, [&dialog] {
        static_cast<QPushButton*>(dialog.GetDlgItem(IDC_START_BUTTON))->click();
    });
    dialog.exec();
    return prompts->Done() ? 0 : 1;
}
