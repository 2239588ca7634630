// Every window in every language: each button and choice has an Alt+letter,
// no two of a window (of a page and the window around it) share one, and the
// letter works; each push button is wide enough for its whole text, with
// room to spare on both sides.

#include "quendel_wizard/Mnemonics.h"

#include "UiTestSupport.h"
#include "platform/UserConfig.h"
#include "quendel_wizard/DlgCheckInstFiles.h"
#include "quendel_wizard/DlgDownload.h"
#include "quendel_wizard/DlgInstStep1.h"
#include "quendel_wizard/DlgInstStep2.h"
#include "quendel_wizard/DlgInstStep3.h"
#include "quendel_wizard/DlgNewFav.h"
#include "quendel_wizard/InstFailedDialog.h"
#include "quendel_wizard/InstSuccessDialog.h"
#include "quendel_wizard/LocalText.h"
#include "quendel_wizard/PageHost.h"
#include "quendel_wizard/QndWizardDlg.h"
#include "quendel_wizard/QtUserInterfaceServices.h"
#include "quendel_wizard/ServiceEvents.h"
#include "quendel_wizard/TabInstall.h"
#include "quendel_wizard/UiLanguage.h"
#include "quendel_wizard/WizardStyle.h"
#include "updaterlib/UpdaterService.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QKeySequence>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <map>

namespace {

using namespace wizard;
using uitest::Click;
using uitest::DialogScript;

// Checks the mnemonics of what `window` shows now: each control that takes
// one has one, and no two share a key. Answers the controls by key.
std::map<int, QString> CheckMnemonics(QWidget& window, const std::string& what)
{
    // Maps each Alt key code to the text of the first control found with it.
    std::map<int, QString> byKey;
    for (QWidget* widget : window.findChildren<QWidget*>()) {
        // Skips controls hidden within the window, such as those of pages not shown.
        if (!widget->isVisibleTo(&window))
            continue;
        QString text;
        // Buttons bring their own text. A label counts only with a buddy, since its mnemonic moves
        // focus there.
        if (auto* button = qobject_cast<QAbstractButton*>(widget))
            text = button->text();
        else if (auto* label = qobject_cast<QLabel*>(widget); label && label->buddy())
            text = label->text();
        else
            continue;
        // Controls whose text is blank once the mnemonic mark is removed are skipped.
        if (WithoutMnemonic(text).trimmed().isEmpty())
            continue;
        // Gives Alt plus the marked letter, or an empty sequence when the text has no mark.
        const QKeySequence key = QKeySequence::mnemonic(text);
        EXPECT_FALSE(key.isEmpty()) << what << ": \"" << text.toStdString() << "\" has no mnemonic";
        if (key.isEmpty())
            continue;
        // emplace fails on a repeated key, and found then points to the earlier text for the
        // message.
        const auto [found, added] = byKey.emplace(key[0].toCombined(), text);
        EXPECT_TRUE(added) << what << ": \"" << text.toStdString() << "\" and \""
                           << found->second.toStdString() << "\" share a mnemonic";
    }
    // A window without a single mnemonic fails as well.
    EXPECT_FALSE(byKey.empty()) << what;
    return byKey;
}

// Checks that every push button `window` shows now leaves room around its
// text: a text cut, or one that touches the frame, fails.
void CheckButtonsFit(QWidget& window, const std::string& what)
{
    for (QPushButton* button : window.findChildren<QPushButton*>()) {
        if (!button->isVisibleTo(&window) || button->text().isEmpty())
            continue;
        // Measures with TextShowMnemonic, so the ampersand is not counted as text.
        const int text = button->fontMetrics().size(Qt::TextShowMnemonic, button->text()).width();
        // E.g. 80 px of text needs at least 80 plus twice kTextClearance, so the text keeps that
        // clearance on each side.
        EXPECT_GE(button->width(), text + 2 * WizardStyle::kTextClearance)
            << what << ": \"" << WithoutMnemonic(button->text()).toStdString() << "\" is " << button->width()
            << " px wide for " << text << " px of text";
    }
}

class MnemonicsTest : public uitest::UiTest
{
protected:
    // Runs the process for every test, and resets to English afterwards, so no later test starts
    // in another language.
    MnemonicsTest() { Process().Run(); }
    ~MnemonicsTest() override { ApplyUiLanguage(kLocaleEnglish); }

    void SelectLanguage(int32_t lcid)
    {
        // The stored config, the locale and the UI language are all set to the same language.
        testsupport::WriteFile(platform::UserConfigPath(), "Language=" + std::to_string(lcid) + "\n");
        locale.SelectLanguage(lcid);
        ApplyUiLanguage(lcid);
    }
    // Shows `dialog` modally, checks it and ends it.
    template <class Dialog> void CheckDialog(Dialog& dialog, const std::string& what)
    {
        DialogScript script;
        // The template keyword is needed because the script is used inside a template.
        script.template Then<Dialog>([&](Dialog& shown) {
            CheckMnemonics(shown, what);
            CheckButtonsFit(shown, what);
            // Ends with Cancel so that DoModal returns and the next dialog can be checked.
            shown.EndDialog(TemplateDialog::kResultCancel);
        });
        dialog.DoModal();
    }
};

constexpr int32_t kLanguages[] = {kLocaleEnglish, kLocaleCzech, kLocaleGerman};

TEST_F(MnemonicsTest, EveryWindowInEveryLanguage)
{
    for (const int32_t language : kLanguages) {
        SelectLanguage(language);
        const std::string in = " in " + std::to_string(language);
        {
            DlgInstStep1 step(Context(), 1); // with Back
            CheckDialog(step, "step 1" + in);
        }
        {
            DlgInstStep2 step(Context(), false, 0);
            CheckDialog(step, "step 2" + in);
        }
        {
            InstSuccessDialog page(Context(), false);
            CheckDialog(page, "success page" + in);
            InstFailedDialog failed(Context(), true);
            CheckDialog(failed, "failure page" + in);
        }
        {
            DlgNewFav dialog(Context(), work.Path() + "/Favorites/");
            CheckDialog(dialog, "new category" + in);
        }
        {
            // The progress dialogs over a service that never runs.
            updaterlib::UpdaterService idle(nullptr, work.Path(), "wince", nullptr, "WIN32", "1.0", nullptr);
            std::shared_ptr<updaterlib::UpdaterService> service(std::shared_ptr<void>(), &idle);
            ServiceEvents events;
            DlgDownload download(Context(), service, events, {});
            CheckDialog(download, "download" + in);
            DlgInstStep3 process(Context(), service, events);
            CheckDialog(process, "processing" + in);
        }
        {
            QndWizardDlg window(Context());
            DialogScript script;
            script
                .Then<DlgInstStep1>([](DlgInstStep1& shown) { Click(shown.control(DlgInstStep1::kIdNext)); })
                .Then<DlgInstStep2>([this](DlgInstStep2& shown) {
                    auto* list = shown.control<QComboBox>(DlgInstStep2::kIdList);
                    list->setCurrentIndex(list->findText(CardEntryPrefix(), Qt::MatchStartsWith));
                    Click(shown.control(DlgInstStep2::kIdNext));
                })
                .Then<QndWizardDlg>([&](QndWizardDlg& shown) {
                    // Shows each page in turn and lets events run, so visibility and layout are
                    // current before the checks.
                    for (int page = 0; page < shown.Pages()->Count(); ++page) {
                        shown.ShowPage(page);
                        QCoreApplication::processEvents();
                        CheckMnemonics(shown, "main window, page " + std::to_string(page) + in);
                        CheckButtonsFit(shown, "main window, page " + std::to_string(page) + in);
                    }
                    // The install page's button changes its text with the mode.
                    Click(shown.control(QndWizardDlg::kIdUninstall));
                    QCoreApplication::processEvents();
                    CheckMnemonics(shown, "main window, uninstall mode" + in);
                    CheckButtonsFit(shown, "main window, uninstall mode" + in);
                    // The retry button after a failed catalogue.
                    shown.InstallPage()->Synchronize();
                    QCoreApplication::processEvents();
                    CheckMnemonics(shown, "main window, catalogue failed" + in);
                    CheckButtonsFit(shown, "main window, catalogue failed" + in);
                    shown.EndDialog(kResultOk);
                });
            window.DoModal();
        }
    }
}

TEST_F(MnemonicsTest, MessageBoxesOfEveryKind)
{
    QtUserInterfaceServices services;
    for (const int32_t language : kLanguages) {
        SelectLanguage(language);
        for (const MessageButtons buttons :
             {MessageButtons::Ok, MessageButtons::OkCancel, MessageButtons::YesNo,
              MessageButtons::YesNoCancel, MessageButtons::RetryCancel}) {
            const std::string what =
                "buttons " + std::to_string(static_cast<int>(buttons)) + " in " + std::to_string(language);
            // Runs once the message box's own loop has started. It checks the box as the active
            // modal widget, then rejects it so ShowMessage returns.
            QTimer::singleShot(0, [&] {
                auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                ASSERT_NE(box, nullptr) << what;
                CheckMnemonics(*box, what);
                box->reject();
            });
            services.ShowMessage(
                LocalMessage("MB_CAP_QND", "MB_TEXT_Q_INSTEND", MessageIcon::Question, buttons));
        }
    }
}

TEST_F(MnemonicsTest, AltAndTheLetterPressesTheButton)
{
    for (const int32_t language : kLanguages) {
        SelectLanguage(language);
        DlgInstStep1 step(Context(), 1);
        DialogScript script;
        script.Then<DlgInstStep1>([&](DlgInstStep1& shown) {
            // The window is made active and waited for, since the Alt key goes only to the active
            // window.
            QApplication::setActiveWindow(&shown);
            ASSERT_TRUE(QTest::qWaitForWindowActive(&shown));
            const QKeySequence back =
                QKeySequence::mnemonic(shown.control<QAbstractButton>(DlgInstStep1::kIdBack)->text());
            ASSERT_FALSE(back.isEmpty());
            // Sends the first key of the mnemonic with its modifiers, i.e. Alt and the letter.
            QTest::keyClick(&shown, back[0].key(), back[0].keyboardModifiers());
        });
        // Back ends the first step with its own result.
        EXPECT_EQ(step.DoModal(), TemplateDialog::kResultBack) << language;
    }
}

} // namespace
