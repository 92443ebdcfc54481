// The About box: its controls and how it closes; Qt's own dialogs in the window's language.
#include "app/about_dlg.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QFileDialog>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include "app/dialog_units.h"
#include "app/qt_translations.h"

namespace {

// Searches every QLabel under the dialog for an exact text match and returns the first one found.
// It returns nullptr when none matches, so callers must ASSERT on the result before using it.
QLabel* LabelWithText(const CAboutDlg& about, const QString& text) {
    for (QLabel* label : about.findChildren<QLabel*>()) {
        if (label->text() == text) {
            return label;
        }
    }
    return nullptr;
}

// Sizes and places are built from DialogUnits of the dialog's own font, so they follow the 9-point
// font checked first. Equal minimum and maximum sizes mean the box cannot be resized.
TEST(AboutDlg, ControlsHaveTheirTextsAndPlaces) {
    CAboutDlg about;
    const DialogUnits units(about.font());
    EXPECT_EQ(about.font().pointSize(), 9);
    EXPECT_EQ(about.windowTitle().toStdString(), "关于 Docsalve");
    EXPECT_EQ(about.size(), QSize(units.X(170), units.Y(62)));
    EXPECT_EQ(about.minimumSize(), about.maximumSize());

    QLabel* version = LabelWithText(about, QString::fromUtf8("Docsalve，1.0 版"));
    ASSERT_NE(version, nullptr);
    EXPECT_EQ(version->geometry(), units.Rect(42, 14, 114, 8));
    EXPECT_EQ(version->textFormat(), Qt::PlainText);

    // Control id 1 must be a QPushButton. Being the default button is what lets Enter close the
    // box in the next test.
    auto* ok = qobject_cast<QPushButton*>(about.GetDlgItem(1));
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(ok->text().toStdString(), "确定");
    EXPECT_EQ(ok->geometry(), units.Rect(113, 41, 50, 14));
    EXPECT_TRUE(ok->isDefault());

    // The icon control takes the large icon's size at its place.
    bool iconSeen = false;
    // Any label with a non-null pixmap counts as the icon. Its position is given in dialog units,
    // while the pixmap size is checked in pixels (32 by 32).
    for (QLabel* label : about.findChildren<QLabel*>()) {
        if (!label->pixmap().isNull()) {
            iconSeen = true;
            EXPECT_EQ(label->geometry().topLeft(), QPoint(units.X(14), units.Y(14)));
            EXPECT_EQ(label->pixmap().size(), QSize(32, 32));
        }
    }
    EXPECT_TRUE(iconSeen);
}

TEST(AboutDlg, ClosesWithOkEnterAndEscape) {
    // Each row gives a way of closing and the QDialog result it must leave. A key of 0 means the
    // OK button is clicked rather than a key pressed.
    struct Case {
        const char* name;
        int key; // 0: click OK
        int result;
    };
    const Case cases[] = {{"OK", 0, QDialog::Accepted},
                          {"Enter", Qt::Key_Return, QDialog::Accepted},
                          {"Escape", Qt::Key_Escape, QDialog::Rejected}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new dialog for each case, so one case's result or hidden state cannot leak into the
        // next.
        CAboutDlg about;
        about.show();
        // The window must be exposed before key events are sent, or they may not reach it.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&about));
        auto* ok = qobject_cast<QPushButton*>(about.GetDlgItem(1));
        if (c.key == 0) {
            ok->click();
        } else {
            // The focus is on OK, so Return goes to the default button and Escape to the dialog.
            ok->setFocus();
            QTest::keyClick(ok, static_cast<Qt::Key>(c.key));
        }
        EXPECT_FALSE(about.isVisible());
        EXPECT_EQ(about.result(), c.result);
    }
}

} // namespace

// Qt's own dialogs speak the window's language: the folder picker's buttons and labels.
TEST(QtTranslations, FolderPickerSpeaksTheDialogsLanguage) {
    // The test fails outright if no translations load, and the message names the package to
    // install.
    ASSERT_TRUE(InstallQtTranslations(*QCoreApplication::instance()))
        << "Qt's translations (qt6-translations-l10n) are not installed";
    QFileDialog picker(nullptr, QString::fromUtf8("请选择恢复文件保存的目录："));
    // The widget-based dialog is forced because a native dialog has no QPushButton or QLabel
    // children to inspect.
    picker.setOption(QFileDialog::DontUseNativeDialog);
    picker.setFileMode(QFileDialog::Directory);
    picker.setOption(QFileDialog::ShowDirsOnly);
    QStringList texts;
    for (const QAbstractButton* button : picker.findChildren<QAbstractButton*>()) {
        texts << button->text();
    }
    for (const QLabel* label : picker.findChildren<QLabel*>()) {
        texts << label->text();
    }
    // All texts are joined into one string so a single search covers every control, and the whole
    // list is printed on failure.
    const QString all = texts.join(QLatin1Char('|'));
    EXPECT_TRUE(all.contains(QString::fromUtf8("取消"))) << all.toStdString();
    // English leftovers must be absent, so a translation that is only partial still fails.
    EXPECT_FALSE(all.contains(QStringLiteral("Cancel"))) << all.toStdString();
    EXPECT_FALSE(all.contains(QStringLiteral("Look in"))) << all.toStdString();
}
