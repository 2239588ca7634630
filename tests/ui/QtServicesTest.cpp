// The services that ask the user, on screen: message boxes, file filters and
// the wait cursor.

#include "UiTestSupport.h"
#include "quendel_wizard/LocalText.h"
#include "quendel_wizard/Mnemonics.h"
#include "quendel_wizard/QtUserInterfaceServices.h"
#include "quendel_wizard/UiLanguage.h"

#include <QAbstractButton>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

namespace {

using namespace wizard;

TEST(QtFileDialogFilterTest, WindowsFiltersBecomeQtFilters)
{
    const std::pair<const char*, const char*> cases[] = {
        {"Favourites category (*.qfv)|*.qfv|", "Favourites category (*.qfv)"},
        {"GPX track|*.gpx|KML track|*.kml|", "GPX track (*.gpx);;KML track (*.kml)"},
        {"Images (*.bmp;*.png)|*.bmp;*.png|", "Images (*.bmp *.png)"},
        {"Images|*.bmp; *.png|", "Images (*.bmp *.png)"},
        {"All files (*.*)|*.*|", "All files (*)"},
        {"Tracks (GPX)|*.gpx|", "Tracks (GPX) (*.gpx)"},
        {"Track (*.gpx)|*.qtk|", "Track (*.gpx) (*.qtk)"},
        {"Track|*.qtk", "Track (*.qtk)"},
        {"|*.csv|", "(*.csv)"},
        {"Nothing||", ""},
        {"Dangling name", ""},
        {"", ""},
    };
    for (const auto& [windows, qt] : cases)
        EXPECT_EQ(QtFileDialogFilter(windows), QString::fromUtf8(qt)) << windows;
}

using QtServicesTest = uitest::UiTest;

TEST_F(QtServicesTest, MessageBoxShowsTheRequestAndAnswersTheButton)
{
    struct Case
    {
        MessageButtons buttons;
        MessageIcon icon;
        QMessageBox::StandardButton click;
        QMessageBox::Icon shownIcon;
        int result;
    };
    const Case cases[] = {
        {MessageButtons::YesNo, MessageIcon::Question, QMessageBox::Yes, QMessageBox::Question, kResultYes},
        {MessageButtons::YesNo, MessageIcon::Question, QMessageBox::No, QMessageBox::Question, kResultNo},
        {MessageButtons::Ok, MessageIcon::Error, QMessageBox::Ok, QMessageBox::Critical, kResultOk},
        {MessageButtons::OkCancel, MessageIcon::Warning, QMessageBox::Cancel, QMessageBox::Warning,
         kResultCancel},
        {MessageButtons::RetryCancel, MessageIcon::Information, QMessageBox::Retry, QMessageBox::Information,
         kResultRetry},
        {MessageButtons::YesNoCancel, MessageIcon::None, QMessageBox::Cancel, QMessageBox::NoIcon,
         kResultCancel},
    };
    QtUserInterfaceServices services;
    for (const Case& c : cases) {
        MessageRequest request;
        request.captionKey = "MB_CAP_ERROR";
        request.textKey = "MB_TEXT_NOSPACE";
        request.text = "Given text wins over the key";
        request.buttons = c.buttons;
        request.icon = c.icon;
        QString caption, text;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        int buttonCount = 0;
        QTimer::singleShot(50, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            caption = box->windowTitle();
            text = box->text();
            icon = box->icon();
            buttonCount = static_cast<int>(box->buttons().size());
            box->button(c.click)->click();
        });
        EXPECT_EQ(services.ShowMessage(request), c.result) << static_cast<int>(c.buttons);
        EXPECT_EQ(caption, uitest::Text("MB_CAP_ERROR")) << "an empty caption is looked up by its key";
        EXPECT_EQ(text, "Given text wins over the key");
        EXPECT_EQ(icon, c.shownIcon);
        const int expectedButtons = c.buttons == MessageButtons::Ok            ? 1
                                    : c.buttons == MessageButtons::YesNoCancel ? 3
                                                                               : 2;
        EXPECT_EQ(buttonCount, expectedButtons);
    }
}

// A box without a caption carries the wizard's, as every window does (the
// favourites' and tracks' messages have none); Enter gives the request's
// default answer, and screen readers hear what the icon means.
TEST_F(QtServicesTest, CaptionDefaultAnswerAndIconName)
{
    struct Case
    {
        std::string captionKey;
        MessageIcon icon;
        int defaultAnswer;
        QString caption;
        const char* iconKey;
        int enter; // what Return answers
    };
    const Case cases[] = {
        {"", MessageIcon::Information, kResultNone, "Trevandor Car Wizard", "DLG_ICON_INFORMATION",
         kResultOk},
        {"MB_CAP_ERROR", MessageIcon::Error, kResultNone, uitest::Text("MB_CAP_ERROR"), "DLG_ICON_ERROR",
         kResultOk},
        {"MB_CAP_QND", MessageIcon::Question, kResultNone, "Trevandor Car Wizard", "DLG_ICON_QUESTION",
         kResultYes},
        {"MB_CAP_QND", MessageIcon::Warning, kResultNo, "Trevandor Car Wizard", "DLG_ICON_WARNING",
         kResultNo},
    };
    QtUserInterfaceServices services;
    for (const Case& c : cases) {
        MessageRequest request = LocalMessage(
            c.captionKey, "DLG_FAV_EXPORT1_OK", c.icon,
            c.icon == MessageIcon::Question || c.icon == MessageIcon::Warning ? MessageButtons::YesNo
                                                                              : MessageButtons::Ok);
        request.defaultAnswer = c.defaultAnswer;
        QString caption;
        QString iconName;
        QTimer::singleShot(50, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            caption = box->windowTitle();
            if (auto* icon = box->findChild<QLabel*>("qt_msgboxex_icon_label"))
                iconName = icon->accessibleName();
            QTest::keyClick(box, Qt::Key_Return);
        });
        EXPECT_EQ(services.ShowMessage(request), c.enter) << c.captionKey;
        EXPECT_EQ(caption, c.caption) << c.captionKey;
        EXPECT_EQ(iconName, uitest::Text(c.iconKey)) << c.captionKey;
        EXPECT_FALSE(iconName.isEmpty());
    }
}

// In Czech and German every button of a question and of a file dialog
// speaks the language: the boxes take the translation files' texts, the file
// dialogs Qt's own translations (which the installer loads for the language).
TEST_F(QtServicesTest, BoxesAndFileDialogsSpeakTheChosenLanguage)
{
    struct Case
    {
        int32_t language;
        const char* yes;
        const char* no;
        const char* open;
        const char* cancel;
    };
    const Case cases[] = {
        {kLocaleCzech, "Ano", "Ne", "Otevřít", "Zrušit"},
        {kLocaleGerman, "Ja", "Nein", "Öffnen", "Abbrechen"},
        {kLocaleEnglish, "Yes", "No", "Open", "Cancel"},
    };
    QtUserInterfaceServices services;
    for (const Case& c : cases) {
        locale.SelectLanguage(c.language);
        ApplyUiLanguage(c.language);
        QStringList buttons;
        QTimer::singleShot(50, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            for (QAbstractButton* button : box->buttons())
                buttons << WithoutMnemonic(button->text());
            box->button(QMessageBox::No)->click();
        });
        EXPECT_EQ(services.ShowMessage(LocalMessage("MB_CAP_QND", "MB_TEXT_Q_INSTEND", MessageIcon::Question,
                                                    MessageButtons::YesNo)),
                  kResultNo);
        buttons.sort();
        QStringList expected{QString::fromUtf8(c.yes), QString::fromUtf8(c.no)};
        expected.sort();
        EXPECT_EQ(buttons, expected) << c.language;

        QString open, cancel;
        QTimer::singleShot(50, [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            auto* box = dialog->findChild<QDialogButtonBox*>();
            ASSERT_NE(box, nullptr);
            for (QAbstractButton* button : box->buttons()) {
                if (box->buttonRole(button) == QDialogButtonBox::AcceptRole)
                    open = WithoutMnemonic(button->text());
                else if (box->buttonRole(button) == QDialogButtonBox::RejectRole)
                    cancel = WithoutMnemonic(button->text());
            }
            dialog->reject();
        });
        FileChoice choice;
        choice.filter = "CSV|*.csv|";
        EXPECT_TRUE(services.ChooseOpenFiles(choice).empty());
        EXPECT_EQ(open, QString::fromUtf8(c.open)) << c.language;
        EXPECT_EQ(cancel, QString::fromUtf8(c.cancel)) << c.language;
    }
}

TEST_F(QtServicesTest, WaitCursorNests)
{
    {
        QtUserInterfaceServices services;
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
        services.SetBusy(true);
        services.SetBusy(true);
        ASSERT_NE(QApplication::overrideCursor(), nullptr);
        EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
        services.SetBusy(false);
        EXPECT_NE(QApplication::overrideCursor(), nullptr) << "one wait still runs";
        services.SetBusy(false);
        services.SetBusy(false);
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
        services.SetBusy(true);
    }
    EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "the services end their waits when they go";
}

} // namespace
