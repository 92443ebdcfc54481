// Qt's own texts (the buttons of standard boxes, the folder picker) in the window's language:
// the dialog speaks Chinese, so a picker in English beside it would look broken.
#pragma once

class QCoreApplication;

// The language of the window and of the Qt texts loaded for it.
inline constexpr const char* kDialogLocale = "zh_CN";

// Loads Qt's translations for the dialog's language (Debian's qt6-translations-l10n) into
// `application`; false when they are not installed, in which case Qt's texts stay English.
bool InstallQtTranslations(QCoreApplication& application);
