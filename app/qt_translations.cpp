// Loading Qt's translations for the dialog's language.
#include "app/qt_translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

bool InstallQtTranslations(QCoreApplication& application) {
    // "qt" is the catalogue that gathers qtbase's texts (the standard buttons, QFileDialog,
    // QMessageBox); it belongs to the application from here on.
    auto* translator = new QTranslator(&application);
    if (!translator->load(QLocale(QString::fromLatin1(kDialogLocale)), QStringLiteral("qt"),
                          QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    return QCoreApplication::installTranslator(translator);
}
