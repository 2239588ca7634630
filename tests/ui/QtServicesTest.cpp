// The services that ask the user, on screen: message boxes, file filters and
// the wait cursor.

#include "UiTestSupport.h"
#include "quendel_wizard/LocalText.h"
#include "quendel_wizard/Mnemonics.h"
#include "quendel_wizard/QtUserInterfaceServices.h"
#include "quendel_wizard/UiLanguage.h"

#include <QAbstractButton>
#include <QAbstractProxyModel>
#include <QDialogButtonBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <filesystem>

namespace {

using namespace wizard;
using uitest::Text;

// Each case pairs a Windows-style filter, with names and patterns separated by '|', with the Qt
// filter string it must become. A name already ending in its own pattern in parentheses keeps that
// part once, in Qt's form. Any other name gets the pattern appended in parentheses. Several name
// and pattern pairs are joined by ";;".
TEST(QtFileDialogFilterTest, WindowsFiltersBecomeQtFilters)
{
    // For example, "*.bmp;*.png" and "*.bmp; *.png" both become "*.bmp *.png", and "*.*" becomes
    // "*". A missing trailing '|' still gives a filter, and an empty name leaves only "(pattern)".
    // An empty pattern, a name with no pattern, or empty input gives an empty string.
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
    // The Windows string is streamed with a failure, so the message names the case that broke.
    for (const auto& [windows, qt] : cases)
        EXPECT_EQ(QtFileDialogFilter(windows), QString::fromUtf8(qt)) << windows;
}

using QtServicesTest = uitest::UiTest;

// Each case opens a real box with one button set and icon, clicks one button and checks what
// ShowMessage returns and what the box showed.
TEST_F(QtServicesTest, MessageBoxShowsTheRequestAndAnswersTheButton)
{
    struct Case
    {
        // The button set asked for; the number of buttons the box must have is derived from it
        // below.
        MessageButtons buttons;
        MessageIcon icon;
        // The button the timer clicks; it must be in the box, or button() gives no widget to
        // click.
        QMessageBox::StandardButton click;
        // The Qt icon that the request's icon must become; MessageIcon::Error must show as
        // QMessageBox::Critical.
        QMessageBox::Icon shownIcon;
        // What ShowMessage must return for the clicked button, one of the kResult values.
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
    // One services object serves every case, so nothing from one box may carry over into the next.
    QtUserInterfaceServices services;
    for (const Case& c : cases) {
        // The request sets both a text key and a literal text, so the box must show the literal
        // text. Only captionKey is set for the caption, so the caption must be looked up from its
        // key.
        MessageRequest request;
        request.captionKey = "MB_CAP_ERROR";
        request.textKey = "MB_TEXT_NOSPACE";
        request.text = "Given text wins over the key";
        request.buttons = c.buttons;
        request.icon = c.icon;
        QString caption, text;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        int buttonCount = 0;
        // ShowMessage blocks in the box's modal loop, so the inspection and the click are
        // scheduled first. The 50 ms timer fires inside that loop, and the by-reference captures
        // are still valid because ShowMessage has not yet returned.
        QTimer::singleShot(50, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            caption = box->windowTitle();
            text = box->text();
            icon = box->icon();
            buttonCount = static_cast<int>(box->buttons().size());
            // The click closes the box and ends the modal loop, which lets ShowMessage return the
            // mapped result.
            box->button(c.click)->click();
        });
        EXPECT_EQ(services.ShowMessage(request), c.result) << static_cast<int>(c.buttons);
        EXPECT_EQ(caption, uitest::Text("MB_CAP_ERROR")) << "an empty caption is looked up by its key";
        EXPECT_EQ(text, "Given text wins over the key");
        EXPECT_EQ(icon, c.shownIcon);
        // Ok has one button, YesNoCancel three, and every other set in the cases (YesNo, OkCancel,
        // RetryCancel) two.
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
        // The default answer the request asks for; kResultNone leaves the choice to the services.
        int defaultResult;
        QString caption;
        // The translation key whose text must be the icon label's accessible name.
        const char* iconKey;
        int enter; // what Return answers
    };
    // An empty caption key and MB_CAP_QND both must show the wizard's own caption, while
    // MB_CAP_ERROR is looked up. With no default, Return answers Ok in an Ok box and Yes in a
    // Yes/No box. A default of kResultNo makes Return answer No.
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
        // Questions and warnings get Yes/No buttons and the rest only Ok, so Return's answer is
        // checked against both kinds of box.
        MessageRequest request = LocalMessage(
            c.captionKey, "DLG_FAV_EXPORT1_OK", c.icon,
            c.icon == MessageIcon::Question || c.icon == MessageIcon::Warning ? MessageButtons::YesNo
                                                                              : MessageButtons::Ok);
        request.defaultResult = c.defaultResult;
        QString caption;
        QString iconName;
        QTimer::singleShot(50, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            caption = box->windowTitle();
            // The icon label is found by the object name Qt's message box gives it. If no such
            // label exists, iconName stays empty.
            if (auto* icon = box->findChild<QLabel*>("qt_msgboxex_icon_label"))
                iconName = icon->accessibleName();
            // Return presses the box's default button, and that button's answer is what the case
            // checks.
            QTest::keyClick(box, Qt::Key_Return);
        });
        EXPECT_EQ(services.ShowMessage(request), c.enter) << c.captionKey;
        EXPECT_EQ(caption, c.caption) << c.captionKey;
        EXPECT_EQ(iconName, uitest::Text(c.iconKey)) << c.captionKey;
        // Without this check, a missing label and an empty translation would still compare equal.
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
        // The language to switch to; each case lists the button words expected in it, with
        // mnemonics removed.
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
        // The wizard's texts and the application's UI language are switched together, before
        // either dialog opens.
        locale.SelectLanguage(c.language);
        ApplyUiLanguage(c.language);
        QStringList buttons;
        QTimer::singleShot(50, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            // Mnemonic markers are stripped, so the button texts compare with the plain words in
            // the cases.
            for (QAbstractButton* button : box->buttons())
                buttons << WithoutMnemonic(button->text());
            box->button(QMessageBox::No)->click();
        });
        EXPECT_EQ(services.ShowMessage(LocalMessage("MB_CAP_QND", "MB_TEXT_Q_INSTEND", MessageIcon::Question,
                                                    MessageButtons::YesNo)),
                  kResultNo);
        // Both lists are sorted, because the order of a message box's buttons follows the
        // platform's layout, not the order of the request.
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
                // The Open and Cancel buttons are told apart by their roles, since their texts are
                // what the test checks.
                if (box->buttonRole(button) == QDialogButtonBox::AcceptRole)
                    open = WithoutMnemonic(button->text());
                else if (box->buttonRole(button) == QDialogButtonBox::RejectRole)
                    cancel = WithoutMnemonic(button->text());
            }
            // Rejecting the dialog makes ChooseOpenFiles return an empty list, which the next line
            // checks.
            dialog->reject();
        });
        FileChoice choice;
        choice.filter = "CSV|*.csv|";
        EXPECT_TRUE(services.ChooseOpenFiles(choice).empty());
        EXPECT_EQ(open, QString::fromUtf8(c.open)) << c.language;
        EXPECT_EQ(cancel, QString::fromUtf8(c.cancel)) << c.language;
    }
}

// A file dialog opens where the last one of its kind ended (choosing files
// to open imports, choosing where to save or a folder exports), the first
// time in the documents folder or else the home folder; the folders are
// remembered in the settings for the next run.
TEST_F(QtServicesTest, FileDialogsRememberTheFolderOfTheirKind)
{
    // HOME points to an empty temporary folder, so the fallback start folder is known and no
    // documents folder exists yet.
    testsupport::TempDir home;
    testsupport::ScopedEnv homeVariable("HOME", home.Path());
    const QString root = QString::fromStdString(home.Path());
    QDir(root).mkpath("in");
    QDir(root).mkpath("out/all");
    testsupport::WriteFile(home.Path() + "/in/points.csv", "a;b\n");
    Process().Run();

    // Each step: what the dialog shows first, then what is chosen in it. A
    // dialog that does not take the choice is cancelled, so that the test ends.
    const auto choose = [](QString* startedIn, const QString& path) {
        // The lambda captures by value, because choose returns before the timer fires; only the
        // QString it points to must still live then.
        QTimer::singleShot(50, [startedIn, path] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            *startedIn = dialog->directory().absolutePath();
            // As the user types it; the name field has the focus.
            auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
            ASSERT_NE(name, nullptr);
            // The path goes into the name field, and accept is invoked through the meta-object as
            // if the user confirmed it.
            name->setText(path);
            QMetaObject::invokeMethod(dialog, "accept");
            // A dialog still showing after accept refused the path, for example a file that must
            // exist but does not. Rejecting it ends the modal loop, so the test does not hang.
            if (dialog->isVisible()) {
                ADD_FAILURE() << "the dialog did not take " << path.toStdString();
                dialog->reject();
            }
        });
    };
    FileChoice csv;
    csv.filter = "CSV|*.csv|";
    // Files to open must exist. Saves get ".qfv" added when the typed name lacks it.
    csv.mustExist = true;
    FileChoice qfv;
    qfv.filter = "Category|*.qfv|";
    qfv.defaultExtension = ".qfv";
    {
        QtUserInterfaceServices services;
        // The services store and read the remembered folders in these settings. The `fresh` object
        // below gets none, so it must fall back to the default folders.
        services.SetSettings(&Process().Settings());
        QString startedIn;
        choose(&startedIn, root + "/in/points.csv");
        EXPECT_EQ(services.ChooseOpenFiles(csv), std::vector<std::string>{home.Path() + "/in/points.csv"});
        // First import: nothing is remembered and there is no Documents folder, so the dialog
        // starts in home.
        EXPECT_EQ(startedIn, root) << "no documents folder: home";
        choose(&startedIn, root + "/out/Food.qfv");
        EXPECT_EQ(services.ChooseSaveFile(qfv), home.Path() + "/out/Food.qfv");
        // The import went to /in, but exports keep their own folder, so the save dialog also
        // starts in home.
        EXPECT_EQ(startedIn, root) << "an export starts where no import went";
        choose(&startedIn, root + "/in/points.csv");
        services.ChooseOpenFiles(csv);
        // The second import starts in /in, the folder of the file opened first.
        EXPECT_EQ(startedIn, root + "/in");
        choose(&startedIn, root + "/out/all");
        EXPECT_EQ(services.ChooseFolder(), home.Path() + "/out/all");
        // Choosing a folder counts as an export, so it starts in /out, where the .qfv was saved.
        // The folder chosen is /out/all.
        EXPECT_EQ(startedIn, root + "/out");
    }
    // After the services are gone, the settings hold the folder of the last opened file and the
    // last exported folder itself.
    EXPECT_EQ(Process().Settings().GetText("Wizard", "ImportFolder", ""), home.Path() + "/in");
    EXPECT_EQ(Process().Settings().GetText("Wizard", "ExportFolder", ""), home.Path() + "/out/all");

    // The next run starts where this one ended; without remembered folders,
    // in the documents folder.
    QtUserInterfaceServices next;
    next.SetSettings(&Process().Settings());
    QString startedIn;
    choose(&startedIn, root + "/out/Drinks.qfv");
    // A new services object with the same settings starts its save dialog in /out/all, the last
    // export folder.
    next.ChooseSaveFile(qfv);
    EXPECT_EQ(startedIn, root + "/out/all");
    // Once home has a Documents folder, a services object without settings starts there.
    QDir(root).mkpath("Documents");
    QtUserInterfaceServices fresh;
    choose(&startedIn, root + "/in/points.csv");
    fresh.ChooseOpenFiles(csv);
    EXPECT_EQ(startedIn, root + "/Documents");
}

// The dialogs' lists write dates and sizes in the windows' language, not
// the system's, and name folders in it too (Qt's Czech lacks the word).
TEST_F(QtServicesTest, FileListsSpeakTheWindowsLanguage)
{
    // One subfolder and one 2048-byte file with a fixed modification time give the list two rows
    // with known type, size and date.
    testsupport::TempDir folder;
    std::filesystem::create_directory(folder.Path() + "/Maps");
    testsupport::WriteFile(folder.Path() + "/points.csv", std::string(2048, 'x'));
    const QDateTime modified(QDate(2026, 3, 4), QTime(17, 6));
    QFile file(QString::fromStdString(folder.Path() + "/points.csv"));
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(modified, QFileDevice::FileModificationTime));
    file.close();

    // The expected date and size forms come from QLocale for each language, independent of the
    // system's locale.
    const std::pair<int32_t, QLocale> languages[] = {{kLocaleCzech, QLocale(QLocale::Czech)},
                                                     {kLocaleGerman, QLocale(QLocale::German)}};
    QtUserInterfaceServices services;
    for (const auto& [language, expected] : languages) {
        locale.SelectLanguage(language);
        ApplyUiLanguage(language);
        QString date;
        QString size;
        QString folderType;
        // Reads the list's texts, then cancels the dialog in every case.
        const auto read = [&](QFileDialog& dialog) {
            dialog.setDirectory(QString::fromStdString(folder.Path()));
            // The dialog's view goes through its proxy model; its source must be a
            // QFileSystemModel for the columns to be read.
            auto* list = dialog.proxyModel();
            auto* files = list ? qobject_cast<QFileSystemModel*>(list->sourceModel()) : nullptr;
            if (!files) {
                ADD_FAILURE() << "the dialog's list has no model of ours";
                return;
            }
            // The list fills in the background; an index is good only until it changes.
            QElapsedTimer clock;
            clock.start();
            // The loop polls for up to 5000 ms, processing events in 20 ms slices, until the
            // file's date and the folder's type are both read. The parent index is mapped again
            // each round, because the model's indexes change while it fills.
            while ((date.isEmpty() || folderType.isEmpty()) && clock.elapsed() < 5000) {
                QApplication::processEvents(QEventLoop::AllEvents, 20);
                const QModelIndex parent =
                    list->mapFromSource(files->index(QString::fromStdString(folder.Path())));
                for (int row = 0; row < list->rowCount(parent); ++row) {
                    const QString name = list->index(row, 0, parent).data().toString();
                    if (name == "points.csv") {
                        // The QFileSystemModel columns are 0 name, 1 size, 2 type and 3 date
                        // modified.
                        date = list->index(row, 3, parent).data().toString();
                        size = list->index(row, 1, parent).data().toString();
                    } else if (name == "Maps") {
                        folderType = list->index(row, 2, parent).data().toString();
                    }
                }
            }
        };
        QTimer::singleShot(50, [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            read(*dialog);
            dialog->reject();
        });
        FileChoice choice;
        choice.filter = "CSV|*.csv|";
        services.ChooseOpenFiles(choice);
        EXPECT_EQ(date, expected.toString(modified, QLocale::ShortFormat)) << language;
        // The date must also differ from the system locale's short form, so a list that follows
        // the system would fail here.
        EXPECT_NE(date, QLocale::system().toString(modified, QLocale::ShortFormat))
            << "not the system's form";
        EXPECT_EQ(size, expected.formattedDataSize(2048)) << language;
        // Folders must be named by the wizard's DLG_FILE_FOLDER text, not by Qt's own word.
        EXPECT_EQ(folderType, Text("DLG_FILE_FOLDER")) << language;
        EXPECT_FALSE(folderType.isEmpty());
    }
    // English is restored, so later tests start in the default language.
    locale.SelectLanguage(kLocaleEnglish);
    ApplyUiLanguage(kLocaleEnglish);
}

// SetBusy keeps a nesting count. Two trues need two falses, and a false at zero leaves the cursor
// unset. A wait still running when the services are destroyed is ended with them.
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
        // After one false, one of the two waits still runs, so the override cursor must remain.
        EXPECT_NE(QApplication::overrideCursor(), nullptr) << "one wait still runs";
        services.SetBusy(false);
        services.SetBusy(false);
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
        services.SetBusy(true);
    }
    EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "the services end their waits when they go";
}

} // namespace
