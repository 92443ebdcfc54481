// docsalve: the desktop program. Its one window is the main dialog; the program ends when the
// dialog closes. Of arguments it knows only --version and --help, which print and exit.
#include <QApplication>
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <exception>

#include "app/app_images.h"
#include "app/docsalve_dlg.h"
#include "app/qt_translations.h"

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("docsalve %s\n", DOCSALVE_VERSION);
        return 0;
    }
    if (argc > 1 && std::strcmp(argv[1], "--help") == 0) {
        std::printf("usage: docsalve\n\nThe desktop program of Docsalve: pick a volume and an "
                    "output folder, then press\n\"一键恢复\". docsalve-cli(1) does the same from a "
                    "terminal.\n");
        return 0;
    }
    try {
        QApplication application(argc, argv);
        QApplication::setApplicationName(QStringLiteral("docsalve"));
        QApplication::setApplicationVersion(QStringLiteral(DOCSALVE_VERSION));
        // Lets the desktop match the window with docsalve.desktop and its icon.
        QGuiApplication::setDesktopFileName(QStringLiteral("docsalve"));
        QApplication::setWindowIcon(AppIcon());
        InstallQtTranslations(application);

        CDocsalveDlg dialog;
        // Once the window is up, so that the box has it as its owner.
        QTimer::singleShot(0, &dialog, [&dialog] { dialog.CheckDeviceAccess(); });
        dialog.exec();
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "docsalve: %s\n", error.what());
        return 1;
    }
}
