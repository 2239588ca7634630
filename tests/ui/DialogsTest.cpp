// Modal runs of the template dialogs, the result pages and the check of the
// installed files.

#include "UiTestSupport.h"
#include "quendel_wizard/DlgCheckInstFiles.h"
#include "quendel_wizard/InstFailedDialog.h"
#include "quendel_wizard/InstSuccessDialog.h"
#include "quendel_wizard/ModalLoop.h"

#include <QProgressBar>
#include <QTest>

namespace {

using namespace wizard;
using uitest::Click;
using uitest::DialogScript;
using uitest::Text;

using DialogsTest = uitest::UiTest;

TEST_F(DialogsTest, ResultPagesShowTheirTextAndCloseWithFinished)
{
    // One row per result page: success or failure, install or uninstall, the text key shown once
    // the page runs, and the template text shown before that.
    struct Case
    {
        bool success;
        bool uninstall;
        const char* key;
        const char* czechTemplateText;
    };
    const Case cases[] = {
        {true, false, "TAB_ISUCC_1", "Instalace byla úspěšně dokončena."},
        {true, true, "TAB_UISUCC_1", "Instalace byla úspěšně dokončena."},
        {false, false, "DLG_IFAIL_1", "Instalace nebyla dokončena."},
        {false, true, "DLG_UIFAIL_1", "Instalace nebyla dokončena."},
    };
    for (const Case& c : cases) {
        std::unique_ptr<InstResultDialog> page;
        if (c.success)
            page = std::make_unique<InstSuccessDialog>(Context(), c.uninstall);
        else
            page = std::make_unique<InstFailedDialog>(Context(), c.uninstall);
        // Success pages use template 156 and failure pages 147, whether they are for installing or
        // uninstalling.
        EXPECT_EQ(page->TemplateId(), c.success ? 156 : 147);
        EXPECT_TRUE(
            page->ControlText(InstResultDialog::kIdText).startsWith(QString::fromUtf8(c.czechTemplateText)))
            << "before initialisation the template's text shows: " << c.key;
        EXPECT_EQ(page->ControlText(InstResultDialog::kIdClose), QString::fromUtf8("Zavřít"));

        // The step runs against the page once DoModal shows it, checks the localised texts, and
        // clicks Close to end the run.
        DialogScript script;
        script.Then<InstResultDialog>([&](InstResultDialog& shown) {
            EXPECT_EQ(shown.ControlText(InstResultDialog::kIdText), Text(c.key)) << c.key;
            EXPECT_EQ(shown.ControlText(InstResultDialog::kIdClose), Text("BTN_CLOSE"));
            EXPECT_EQ(shown.windowTitle(), "Trevandor Car Wizard");
            Click(shown.control(InstResultDialog::kIdClose));
        });
        // Close ends the run with kResultNext, the same result for all four pages.
        EXPECT_EQ(page->DoModal(), TemplateDialog::kResultNext) << c.key;
    }
}

TEST_F(DialogsTest, EscapeAndWindowCloseEndAResultPageWithCancel)
{
    // Two ways to end a result page without its Close button: the Escape key and closing the
    // window.
    const std::function<void(InstSuccessDialog&)> ends[] = {
        [](InstSuccessDialog& shown) { QTest::keyClick(&shown, Qt::Key_Escape); },
        [](InstSuccessDialog& shown) { shown.close(); },
    };
    for (const auto& end : ends) {
        InstSuccessDialog page(Context(), false);
        DialogScript script;
        script.Then<InstSuccessDialog>(end);
        EXPECT_EQ(page.DoModal(), TemplateDialog::kResultCancel);
        EXPECT_FALSE(page.isVisible());
    }
    // Neither way asks a message box.
    EXPECT_TRUE(ui.asked.empty());
}

TEST_F(DialogsTest, HidingADialogKeepsItsModalRun)
{
    InstSuccessDialog page(Context(), false);
    DialogScript script;
    script.Then<InstSuccessDialog>([](InstSuccessDialog& shown) {
        // Hiding the dialog and waiting 30 ms must not end its modal run; showing it again lets
        // the second step run.
        shown.hide();
        QTest::qWait(30);
        EXPECT_FALSE(shown.Ended());
        shown.show();
    });
    // The second step runs on the re-show and ends with 7, which DoModal returns as is.
    script.Then<InstSuccessDialog>([](InstSuccessDialog& shown) { shown.EndDialog(7); });
    EXPECT_EQ(page.DoModal(), 7);
}

TEST_F(DialogsTest, PostedQuitEndsEveryModalRunAndTheNextAtOnce)
{
    InstSuccessDialog outer(Context(), false);
    InstFailedDialog inner(Context(), false);
    int innerResult = 0;
    DialogScript script;
    // The outer page's step starts the inner page's own modal run, and the inner step posts a quit
    // with 5. Both runs then end with kResultQuit and both pages are hidden.
    script.Then<InstSuccessDialog>([&](InstSuccessDialog&) { innerResult = inner.DoModal(); })
        .Then<InstFailedDialog>([](InstFailedDialog&) { ModalLoop::PostQuit(5); });
    EXPECT_EQ(outer.DoModal(), TemplateDialog::kResultQuit);
    EXPECT_EQ(innerResult, TemplateDialog::kResultQuit);
    EXPECT_FALSE(outer.isVisible());
    EXPECT_FALSE(inner.isVisible());
    // PostedQuit still reports the number passed to PostQuit after the runs ended.
    EXPECT_EQ(ModalLoop::PostedQuit(), 5);

    // The posted quit stays in force, so a later modal run ends at once without showing its page.
    // ClearQuit at the end keeps it from reaching other tests.
    InstSuccessDialog later(Context(), false);
    EXPECT_EQ(later.DoModal(), TemplateDialog::kResultQuit);
    EXPECT_FALSE(later.isVisible());
    ModalLoop::ClearQuit();
}

TEST_F(DialogsTest, CheckOfInstalledFilesEndsOnceShown)
{
    DlgCheckInstFiles check(Context());
    EXPECT_EQ(check.DoModal(), TemplateDialog::kResultNext);
    // The busy indicator is switched on and then off, one call each, while the check runs.
    EXPECT_EQ(ui.busyCalls, (std::vector<bool>{true, false}));
    EXPECT_EQ(check.ControlText(DlgCheckInstFiles::kIdText), Text("DLG_CHF_1"));
    EXPECT_EQ(check.ControlText(DlgCheckInstFiles::kIdCancel), Text("BTN_CANCEL"));
    // Both progress bars are left at 0 out of 100 after a check with nothing to report.
    for (const int id : {DlgCheckInstFiles::kIdProgress, DlgCheckInstFiles::kIdFileProgress}) {
        auto* bar = check.control<QProgressBar>(id);
        EXPECT_EQ(bar->value(), 0);
        EXPECT_EQ(bar->maximum(), 100);
    }
    EXPECT_FALSE(check.Cancelled());
}

TEST_F(DialogsTest, CheckOfInstalledFilesOnlyMarksCancel)
{
    const std::function<void(DlgCheckInstFiles&)> cancels[] = {
        [](DlgCheckInstFiles& shown) { shown.close(); },
        [](DlgCheckInstFiles& shown) { Click(shown.control(DlgCheckInstFiles::kIdCancel)); },
    };
    for (const auto& cancel : cancels) {
        DlgCheckInstFiles check(Context());
        check.show(); // shown outside a modal run: its end waits for the event loop
        cancel(check);
        // Cancel only sets the flag. The dialog is still visible right after, and the later end
        // keeps the kResultNext result.
        EXPECT_TRUE(check.Cancelled());
        EXPECT_TRUE(check.isVisible());
        EXPECT_TRUE(QTest::qWaitFor([&] { return !check.isVisible(); }, 5000));
        EXPECT_EQ(check.result(), TemplateDialog::kResultNext) << "it still ends as it would";
    }
}

} // namespace
