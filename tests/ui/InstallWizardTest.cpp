// The install wizard: its two steps, the splash while a device connects, and
// how a run of the wizard ends.

#include "UiTestSupport.h"
#include "installer/support/EmulatedDevice.h"
#include "installer/targets/CurrentTarget.h"
#include "installer/targets/TargetLists.h"
#include "platform/DiskSpace.h"
#include "quendel_wizard/ConnDevSplashDlg.h"
#include "quendel_wizard/DlgInstStep1.h"
#include "quendel_wizard/DlgInstStep2.h"
#include "quendel_wizard/InstFailedDialog.h"
#include "quendel_wizard/ModalLoop.h"
#include "quendel_wizard/RunInstallWizard.h"
#include "quendel_wizard/UiLanguage.h"
#include "support/MountedCard.h"

#include <QComboBox>
#include <QLabel>
#include <QRadioButton>
#include <QTest>
#include <filesystem>
#include <unistd.h>

namespace {

using namespace wizard;
using uitest::Click;
using uitest::DialogScript;
using uitest::Text;
using uitest::VisibleWindow;

// Binary units matching the wizard's own labels: 5 * kGiB = 5368709120 bytes shows as "5.00 GB",
// and kMiB + kMiB / 2 shows as "1.50 MB".
constexpr uint64_t kMiB = 1024 * 1024;
constexpr uint64_t kGiB = 1024 * kMiB;

// Adds helpers that read the storage step's combo list. The card, ui, locale and Context() used
// throughout come from uitest::UiTest.
class InstallWizardTest : public uitest::UiTest
{
protected:
    // Chooses the list entry that starts with `prefix`.
    static void Choose(DlgInstStep2& step, const QString& prefix)
    {
        // The loop does not stop at the first match, so if several entries start with the prefix,
        // the last one is selected.
        auto* list = step.control<QComboBox>(DlgInstStep2::kIdList);
        for (int i = 0; i < list->count(); ++i)
            if (list->itemText(i).startsWith(prefix))
                list->setCurrentIndex(i);
        // A failed ASSERT here returns only from Choose, not from the calling callback, so the
        // caller carries on after the failure is recorded.
        ASSERT_TRUE(list->currentText().startsWith(prefix)) << list->currentText().toStdString();
    }
    static QStringList Entries(DlgInstStep2& step)
    {
        // Copies every item text in list order, giving an empty list when the combo has none, so
        // callers can filter by prefix or regex.
        auto* list = step.control<QComboBox>(DlgInstStep2::kIdList);
        QStringList entries;
        for (int i = 0; i < list->count(); ++i)
            entries << list->itemText(i);
        return entries;
    }
    // The trailing "/" matches the form of drive.root that the tests compare with card.Path() +
    // "/".
    uint64_t CardTotal() const { return platform::QueryDiskSpace(card.Path() + "/")->totalBytes; }
};

// Required size 0 hides Back, and any nonzero size (1 byte or 5 GiB) shows it. Each case builds a
// fresh step and script. The scripted callback runs while the step is shown and ends it with
// Cancel, so DoModal returns that result.
TEST_F(InstallWizardTest, BackIsOfferedOnlyWithARequiredSize)
{
    const std::pair<uint64_t, bool> cases[] = {{0, false}, {1, true}, {5 * kGiB, true}};
    for (const auto& [required, backShown] : cases) {
        DlgInstStep1 step(Context(), required);
        DialogScript script;
        // Structured bindings are captured by name only from clang 16 on.
        script.Then<DlgInstStep1>([&, required = required, backShown = backShown](DlgInstStep1& shown) {
            // The init-captures copy the current case's bindings into the callback. required is
            // streamed into failure messages to tell the cases apart.
            EXPECT_EQ(shown.control(DlgInstStep1::kIdBack)->isVisible(), backShown) << required;
            EXPECT_EQ(shown.windowTitle(), "Trevandor Car Wizard");
            shown.EndDialog(TemplateDialog::kResultCancel);
        });
        // DoModal returns whatever result the callback passed to EndDialog.
        EXPECT_EQ(step.DoModal(), TemplateDialog::kResultCancel) << required;
    }
}

// Escape on a step does what closing its window does: while no main window
// shows, it asks whether to quit, and only Yes ends the wizard; over the main
// window it ends the step at once, losing nothing.
TEST_F(InstallWizardTest, EscapeAsksAsClosingDoes)
{
    // Only the visibility of this bare widget matters to the steps. The pointer is reset at the
    // end because the widget lives on this test's stack.
    QWidget mainWindow;
    Context().mainWindow = &mainWindow;
    // Four runs: each step type, with and without the main window showing.
    for (const bool step2 : {false, true}) {
        for (const bool mainShown : {false, true}) {
            const std::string what = std::string(step2 ? "step 2" : "step 1")
                                     + (mainShown ? " over" : " without") + " the main window";
            mainWindow.setVisible(mainShown);
            ui.asked.clear();
            // Queued answers: No for the first Escape, Yes for the second. They go unused when the
            // main window shows, and ui.answers is cleared at the end of each run.
            ui.Expect(kResultNo);
            ui.Expect(kResultYes);
            // Takes the TemplateDialog base so one body serves both step types. An ASSERT failure
            // returns from this lambda only.
            const auto escape = [&](TemplateDialog& shown) {
                QTest::keyClick(&shown, Qt::Key_Escape);
                if (mainShown) {
                    EXPECT_TRUE(shown.Ended()) << what;
                    return;
                }
                // The first Escape asks exactly once and gets No.
                ASSERT_EQ(ui.asked.size(), 1u) << what;
                EXPECT_EQ(ui.asked[0].textKey, "MB_TEXT_Q_INSTEND");
                EXPECT_EQ(ui.asked[0].buttons, MessageButtons::YesNo);
                EXPECT_TRUE(shown.isVisible() && !shown.Ended()) << "No keeps the step: " << what;
                // The second Escape asks again, gets Yes, and the step ends.
                QTest::keyClick(&shown, Qt::Key_Escape);
                EXPECT_TRUE(shown.Ended()) << what;
            };
            DialogScript script;
            int result = 0;
            if (step2) {
                // Required size 0. The card tests pass false as the second argument, and the
                // device test passes true.
                DlgInstStep2 step(Context(), false, 0);
                script.Then<DlgInstStep2>([&](DlgInstStep2& shown) { escape(shown); });
                result = step.DoModal();
            } else {
                DlgInstStep1 step(Context(), 0);
                script.Then<DlgInstStep1>([&](DlgInstStep1& shown) { escape(shown); });
                result = step.DoModal();
            }
            // Both ways of ending, at once or after Yes, give Cancel.
            EXPECT_EQ(result, TemplateDialog::kResultCancel) << what;
            // Two questions (No, then Yes) without the main window, and none over it.
            EXPECT_EQ(ui.asked.size(), mainShown ? 0u : 2u) << what;
            ui.answers.clear();
        }
    }
    Context().mainWindow = nullptr;
}

TEST_F(InstallWizardTest, DeviceChoiceNeedsTheLinkLibrary)
{
    struct Case
    {
        const char* library;
        bool deviceEnabled;
    };
    // Kept in a named string so that the c_str() stored in the cases array stays valid for the
    // whole loop.
    const std::string emulator = wizardtest::EmulatorLibrary();
    // A library path that does not exist leaves the device choice disabled, and the emulator
    // library enables it.
    const Case cases[] = {{"/nonexistent/librapi.so", false}, {emulator.c_str(), true}};
    for (const Case& c : cases) {
        // Loaded before the step is built and shown, so each case's step sees that library.
        LoadRapiLibrary(c.library);
        DlgInstStep1 step(Context(), 0);
        DialogScript script;
        script.Then<DlgInstStep1>([&](DlgInstStep1& shown) {
            EXPECT_EQ(shown.control(DlgInstStep1::kIdDevice)->isEnabled(), c.deviceEnabled) << c.library;
            QWidget* required = shown.control(DlgInstStep1::kIdDeviceRequires);
            // The note about the device's requirement shows exactly when the device choice is
            // disabled, and its text is the same in both cases.
            EXPECT_EQ(required->isVisible(), !c.deviceEnabled) << c.library;
            EXPECT_EQ(shown.ControlText(DlgInstStep1::kIdDeviceRequires), Text("DLG_IS1_AS_REQ"));
            // The card is the preselected choice whether or not the device can be chosen.
            EXPECT_TRUE(shown.control<QRadioButton>(DlgInstStep1::kIdCard)->isChecked());
            EXPECT_EQ(shown.ControlText(DlgInstStep1::kIdCardText), Text("DLG_IS1_CARD"));
            EXPECT_EQ(shown.ActionText()->text(),
                      "Choose where Trevandor Car Wizard should install Trevandor Car Navigation:");
            shown.EndDialog(TemplateDialog::kResultCancel);
        });
        step.DoModal();
    }
}

TEST_F(InstallWizardTest, RequiredSpaceLabel)
{
    // 0 gives the enough-space text with no number. 5 GiB gives "5.00 GB", and 1.5 MiB gives "1.50
    // MB". 1 byte is 1/1048576 MiB, below two decimals, so it shows as "< 0.01 MB".
    const std::pair<uint64_t, QString> cases[] = {
        {0, Text("DLG_IS2_ENOUGHSPACE")},
        {5 * kGiB, Text("DLG_IS2_REQSPACE") + " 5.00 GB"},
        {kMiB + kMiB / 2, Text("DLG_IS2_REQSPACE") + " 1.50 MB"},
        {1, Text("DLG_IS2_REQSPACE") + " < 0.01 MB"},
    };
    for (const auto& [required, text] : cases) {
        DlgInstStep2 step(Context(), false, required);
        DialogScript script;
        // The expected text is captured by reference under its own name, for the same capture
        // reason as in the first test.
        script.Then<DlgInstStep2>([&, &text = text](DlgInstStep2& shown) {
            EXPECT_EQ(shown.ControlText(DlgInstStep2::kIdRequired), text);
            Click(shown.control(DlgInstStep2::kIdBack));
        });
        // Back ends the step with kResultBack.
        EXPECT_EQ(step.DoModal(), TemplateDialog::kResultBack);
    }
    // Pins the English label so the expected strings above read as label, space, size.
    EXPECT_EQ(Text("DLG_IS2_REQSPACE") + " 5.00 GB", "Free space required: 5.00 GB");
}

// The wizard writes sizes as every other window does: in the language's
// number form, gigabytes beyond 1024 MB.
TEST_F(InstallWizardTest, SizesInTheLanguagesNumberForm)
{
    // Both the locale and the UI language switch to Czech. English is reapplied at the end, and a
    // failed ASSERT inside the callback returns only from the callback, so that still runs.
    locale.SelectLanguage(kLocaleCzech);
    ApplyUiLanguage(kLocaleCzech);
    // 5 GiB + 512 MiB = 5.5 GiB, written with the Czech decimal comma as "5,50 GB".
    DlgInstStep2 step(Context(), false, 5 * kGiB + 512 * kMiB);
    DialogScript script;
    script.Then<DlgInstStep2>([&](DlgInstStep2& shown) {
        EXPECT_EQ(shown.ControlText(DlgInstStep2::kIdRequired), Text("DLG_IS2_REQSPACE") + " 5,50 GB");
        const QStringList entries = Entries(shown).filter(CardEntryPrefix());
        ASSERT_EQ(entries.size(), 1);
        // A card entry ends with its size in parentheses, using a comma and two decimals.
        EXPECT_TRUE(entries[0].contains(QRegularExpression("\\(\\d+,\\d\\d [MG]B\\)$")))
            << entries[0].toStdString();
        Click(shown.control(DlgInstStep2::kIdBack));
    });
    step.DoModal();
    ApplyUiLanguage(kLocaleEnglish);
}

TEST_F(InstallWizardTest, CardThatIsTooSmallIsRefused)
{
    // More than the card holds at all, and then a size that fits.
    DlgInstStep2 tooSmall(Context(), false, CardTotal() + 1);
    // One script serves both dialogs: the second Then is queued after the first callback has been
    // used.
    DialogScript script;
    script.Then<DlgInstStep2>([&](DlgInstStep2& shown) {
        // The card is still listed when too small, so the list is not filtered by size.
        EXPECT_TRUE(Entries(shown).filter(CardEntryPrefix()).size() == 1)
            << Entries(shown).join('|').toStdString();
        Choose(shown, CardEntryPrefix());
        Click(shown.control(DlgInstStep2::kIdNext));
        // Next on a card that is too small gives one NOSPACE error. The step stays open and the
        // target is not set to the card.
        ASSERT_EQ(ui.asked.size(), 1u);
        EXPECT_EQ(ui.asked[0].textKey, "MB_TEXT_NOSPACE");
        EXPECT_EQ(ui.asked[0].captionKey, "MB_CAP_ERROR");
        EXPECT_EQ(QString::fromStdString(ui.asked[0].text), Text("MB_TEXT_NOSPACE"));
        EXPECT_TRUE(shown.isVisible()) << "the step stays for another choice";
        EXPECT_FALSE(GetCurrentTarget().drive.root == card.Path() + "/");
        Click(shown.control(DlgInstStep2::kIdBack));
    });
    // Back is the only way the first dialog ends here.
    EXPECT_EQ(tooSmall.DoModal(), TemplateDialog::kResultBack);

    // 1 MiB fits on the card, so Next is accepted.
    DlgInstStep2 fits(Context(), false, kMiB);
    script.Then<DlgInstStep2>([&](DlgInstStep2& shown) {
        Choose(shown, CardEntryPrefix());
        Click(shown.control(DlgInstStep2::kIdNext));
    });
    EXPECT_EQ(fits.DoModal(), TemplateDialog::kResultNext);
    // The second dialog asks nothing, so the single error from before remains the only one.
    EXPECT_EQ(ui.asked.size(), 1u);
    const CurrentTarget target = GetCurrentTarget();
    // The chosen card becomes the current target, with its root ending in "/" and a nonzero total
    // size.
    EXPECT_EQ(target.drive.root, card.Path() + "/");
    EXPECT_GT(target.drive.totalSize, 0u);
}

TEST_F(InstallWizardTest, NoCardListedAsksForAStorage)
{
    // Points the card search at a folder that does not exist. The test skips if cards are still
    // listed, because it needs an empty list.
    testsupport::ScopedEnv noCard("QND_CARD_DIRS", card / "missing");
    if (!ListMemoryCards().empty())
        GTEST_SKIP() << "this computer has a memory card mounted";
    DlgInstStep2 step(Context(), false, 0);
    DialogScript script;
    script.Then<DlgInstStep2>([&](DlgInstStep2& shown) {
        EXPECT_EQ(shown.control<QComboBox>(DlgInstStep2::kIdList)->count(), 0);
        // Next with an empty list gives NOSTORAGE, not NOSPACE.
        Click(shown.control(DlgInstStep2::kIdNext));
        ASSERT_EQ(ui.asked.size(), 1u);
        EXPECT_EQ(ui.asked[0].textKey, "MB_TEXT_NOSTORAGE");
        EXPECT_EQ(ui.asked[0].captionKey, "MB_CAP_ERROR");
        EXPECT_TRUE(shown.isVisible());
        // A card that comes after Refresh is listed and proposed.
        qputenv("QND_CARD_DIRS", QByteArray::fromStdString(card.Path()));
        // Refresh reads QND_CARD_DIRS again; the card found is listed and made the current entry.
        Click(shown.control(DlgInstStep2::kIdRefresh));
        EXPECT_TRUE(
            shown.control<QComboBox>(DlgInstStep2::kIdList)->currentText().startsWith(CardEntryPrefix()));
        Click(shown.control(DlgInstStep2::kIdNext));
    });
    // Next on the refreshed card completes the step and sets the target to it.
    EXPECT_EQ(step.DoModal(), TemplateDialog::kResultNext);
    EXPECT_EQ(GetCurrentTarget().drive.root, card.Path() + "/");
}

TEST_F(InstallWizardTest, BackFromStepTwoReturnsToTheSameFirstStep)
{
    // Remembers the first step object so that the later callback can check it is reused, not
    // rebuilt.
    DlgInstStep1* first = nullptr;
    DialogScript script;
    script
        .Then<DlgInstStep1>([&](DlgInstStep1& shown) {
            first = &shown;
            Click(shown.control(DlgInstStep1::kIdNext));
        })
        .Then<DlgInstStep2>([&](DlgInstStep2& shown) {
            EXPECT_FALSE(first->isVisible()) << "step 1 hides while step 2 shows";
            // Next on step 1 has recorded the kind of target before step 2 shows.
            EXPECT_TRUE(GetCurrentTarget().kindChosen);
            Click(shown.control(DlgInstStep2::kIdBack));
        })
        .Then<DlgInstStep1>([&](DlgInstStep1& shown) {
            // Back from step 2 shows the very same step 1 object again.
            EXPECT_EQ(&shown, first);
            Click(shown.control(DlgInstStep1::kIdNext));
        })
        .Then<DlgInstStep2>([&](DlgInstStep2& shown) {
            Choose(shown, CardEntryPrefix());
            Click(shown.control(DlgInstStep2::kIdNext));
        });
    // A completed run of this kind posts no quit, unlike the cancelled one in the start-up test
    // below.
    EXPECT_EQ(RunInstallWizard(Context(), true, 0), kWizardCompleted);
    const CurrentTarget target = GetCurrentTarget();
    // The card was chosen, so no device target is set.
    EXPECT_FALSE(target.device);
    EXPECT_EQ(target.drive.root, card.Path() + "/");
    EXPECT_EQ(ModalLoop::PostedQuit(), std::nullopt);
}

TEST_F(InstallWizardTest, BackFromTheFirstStepWithARequiredSize)
{
    DialogScript script;
    // With a required size, step 1 offers Back (see the first test), and pressing it ends the
    // whole wizard with kWizardBack.
    script.Then<DlgInstStep1>([](DlgInstStep1& shown) { Click(shown.control(DlgInstStep1::kIdBack)); });
    EXPECT_EQ(RunInstallWizard(Context(), false, kMiB), kWizardBack);
}

TEST_F(InstallWizardTest, ClosingAStepAsksOnlyWhileTheMainWindowIsHidden)
{
    // Without a main window on screen the user confirms; No keeps the step.
    {
        // No answers the close on step 1, and Yes answers the close on step 2.
        ui.Expect(kResultNo);
        ui.Expect(kResultYes);
        DialogScript script;
        script.Then<DlgInstStep1>([&](DlgInstStep1& shown) {
            // After No, the close is refused and the step stays visible.
            shown.close();
            EXPECT_TRUE(shown.isVisible());
            ASSERT_EQ(ui.asked.size(), 1u);
            EXPECT_EQ(ui.asked[0].textKey, "MB_TEXT_Q_INSTEND");
            EXPECT_EQ(ui.asked[0].captionKey, "MB_CAP_QND");
            EXPECT_EQ(ui.asked[0].buttons, MessageButtons::YesNo);
            EXPECT_EQ(ui.asked[0].icon, MessageIcon::Question);
            Click(shown.control(DlgInstStep1::kIdNext));
        });
        // Closing step 2 asks again, and Yes cancels the wizard.
        script.Then<DlgInstStep2>([](DlgInstStep2& shown) { shown.close(); });
        EXPECT_EQ(RunInstallWizard(Context(), false, 0), kWizardCancelled);
        EXPECT_EQ(ui.asked.size(), 2u);
    }
    // With the main window showing, closing ends the wizard at once.
    ui.asked.clear();
    QWidget mainWindow;
    mainWindow.show();
    // The shown main window makes both closes skip the question. The pointer is cleared again at
    // the end of the test.
    Context().mainWindow = &mainWindow;
    DialogScript script;
    script.Then<DlgInstStep1>([](DlgInstStep1& shown) { shown.close(); });
    // This run passes false as the second argument, and no quit is posted.
    EXPECT_EQ(RunInstallWizard(Context(), false, kMiB), kWizardCancelled);
    EXPECT_TRUE(ui.asked.empty());
    EXPECT_EQ(ModalLoop::PostedQuit(), std::nullopt) << "only the start-up wizard quits";
    Context().mainWindow = nullptr;
}

TEST_F(InstallWizardTest, CancelledStartUpWizardQuitsAndShowsTheFailurePageInOnlyInstallMode)
{
    for (const int runMode : {ProcessSetup::kRunModeOnlyInstall, ProcessSetup::kRunModeFull}) {
        // Clears any earlier quit so PostedQuit reflects only this run.
        ModalLoop::ClearQuit();
        Process().runMode = runMode;
        // Yes confirms the close of step 1, so the wizard is cancelled.
        ui.Expect(kResultYes);
        DialogScript script;
        script.Then<DlgInstStep1>([](DlgInstStep1& shown) { shown.close(); });
        // In only-install mode the failure page must appear before the quit is posted. In full
        // mode that page must not appear at all.
        if (runMode == ProcessSetup::kRunModeOnlyInstall) {
            script.Then<InstFailedDialog>([](InstFailedDialog& shown) {
                EXPECT_EQ(shown.ControlText(InstFailedDialog::kIdText), Text("DLG_IFAIL_1"));
                EXPECT_EQ(ModalLoop::PostedQuit(), std::nullopt) << "the page shows before the quit";
                Click(shown.control(InstFailedDialog::kIdClose));
            });
        } else {
            script.Forbid<InstFailedDialog>();
        }
        EXPECT_EQ(RunInstallWizard(Context(), true, 0), kWizardCancelled) << runMode;
        // A quit with value 1 is posted in both modes.
        EXPECT_EQ(ModalLoop::PostedQuit(), 1) << runMode;
    }
}

// The device's storages, and its settings file that must stay writable.
class DeviceWizardTest : public InstallWizardTest
{
protected:
    // The device member is built before this body runs. The settings file gets owner-read only, so
    // CvarsWritable shows whether the wizard restored the write bit.
    DeviceWizardTest()
    {
        std::filesystem::create_directories(device / "Windows");
        std::filesystem::create_directories(device / "My Flash Disk");
        testsupport::WriteFile(device / "Storage Card/Trevandor Car Navigation/cvars.bin", "settings");
        std::filesystem::permissions(device / "Storage Card/Trevandor Car Navigation/cvars.bin",
                                     std::filesystem::perms::owner_read);
    }
    // True when the owner-write bit of the settings file is set.
    bool CvarsWritable() const
    {
        const auto perms =
            std::filesystem::status(device / "Storage Card/Trevandor Car Navigation/cvars.bin").permissions();
        return (perms & std::filesystem::perms::owner_write) != std::filesystem::perms::none;
    }
    // Counts the entries equal to value. Comparing the counts for true and false checks that
    // busy-cursor calls are balanced.
    static int Count(const std::vector<bool>& calls, bool value)
    {
        return static_cast<int>(std::count(calls.begin(), calls.end(), value));
    }

    wizardtest::EmulatedDevice device;
};

TEST_F(DeviceWizardTest, ConnectsBehindTheSplashAndListsTheMountPoints)
{
    // The first attempt answers too late; the retry question comes while the
    // splash shows in place of step 2.
    wizardtest::ScopedEnv slow("QND_DEVICE_CONNECT_DELAY_MS", "600");
    // Filled in by the question callback, which runs while the retry question is shown.
    bool splashShown = false;
    QString splashText;
    bool stepTwoHidden = false;
    // With the 600 ms delay, the first connection answers too late and the retry question is
    // asked. The callback records what is on screen, then sets the delay to 0, so the retry chosen
    // by Yes connects.
    ui.Expect(kResultYes, [&] {
        const auto* splash = VisibleWindow<ConnDevSplashDlg>();
        splashShown = splash != nullptr;
        if (splash)
            splashText = splash->ControlText(ConnDevSplashDlg::kIdText);
        stepTwoHidden = VisibleWindow<DlgInstStep2>() == nullptr;
        setenv("QND_DEVICE_CONNECT_DELAY_MS", "0", 1);
    });

    DialogScript script;
    script
        .Then<DlgInstStep1>([](DlgInstStep1& shown) {
            // Choosing the device and pressing Next starts the connection behind the splash.
            Click(shown.control(DlgInstStep1::kIdDevice));
            Click(shown.control(DlgInstStep1::kIdNext));
        })
        .Then<DlgInstStep2>([&](DlgInstStep2& shown) {
            EXPECT_EQ(VisibleWindow<ConnDevSplashDlg>(), nullptr) << "the splash is gone";
            const QStringList entries = Entries(shown);
            // Only the two storages are listed, not the Windows folder. Each entry starts with a
            // space and a backslash, and its size uses English decimals.
            ASSERT_EQ(entries.size(), 2) << entries.join('|').toStdString();
            EXPECT_EQ(
                entries.filter(QRegularExpression("^ \\\\Storage Card \\(\\d+\\.\\d\\d [MG]B\\)$")).size(), 1)
                << entries.join('|').toStdString();
            EXPECT_EQ(
                entries.filter(QRegularExpression("^ \\\\My Flash Disk \\(\\d+\\.\\d\\d [MG]B\\)$")).size(),
                1)
                << entries.join('|').toStdString();
            Choose(shown, " \\Storage Card");
            Click(shown.control(DlgInstStep2::kIdNext));
        });
    EXPECT_EQ(RunInstallWizard(Context(), true, 0), kWizardCompleted);

    EXPECT_TRUE(splashShown);
    EXPECT_EQ(splashText, Text("SPLASH_CONNDEV_1"));
    EXPECT_TRUE(stepTwoHidden);
    // The only question was the connection error that offered the retry.
    ASSERT_EQ(ui.asked.size(), 1u);
    EXPECT_EQ(ui.asked[0].textKey, "MB_TEXT_ERRCONNDEV");
    // Every busy-cursor call has a matching restore.
    EXPECT_EQ(Count(ui.busyCalls, true), Count(ui.busyCalls, false)) << "the arrow cursor is back";

    const CurrentTarget target = GetCurrentTarget();
    EXPECT_TRUE(target.device);
    EXPECT_EQ(target.mountPoint.path, "\\Storage Card");
    EXPECT_GT(target.mountPoint.freeSize, 0u);
    // Completing the install on Storage Card restores the write bit on the navigator's settings
    // file.
    EXPECT_TRUE(CvarsWritable()) << "the navigator's settings file is writable again";
}

TEST_F(DeviceWizardTest, GivingUpOnTheDeviceGoesBackToTheFirstStep)
{
    wizardtest::ScopedEnv slow("QND_DEVICE_CONNECT_DELAY_MS", "600");
    // No declines the retry, which gives up on the device.
    ui.Expect(kResultNo);
    DlgInstStep1* first = nullptr;
    DialogScript script;
    script
        .Then<DlgInstStep1>([&](DlgInstStep1& shown) {
            first = &shown;
            Click(shown.control(DlgInstStep1::kIdDevice));
            Click(shown.control(DlgInstStep1::kIdNext));
        })
        .Then<DlgInstStep1>([&](DlgInstStep1& shown) {
            // Giving up returns to the same step 1 object, with the device still chosen and the
            // splash closed.
            EXPECT_EQ(&shown, first);
            EXPECT_TRUE(shown.control<QRadioButton>(DlgInstStep1::kIdDevice)->isChecked())
                << "the choice is kept";
            EXPECT_EQ(VisibleWindow<ConnDevSplashDlg>(), nullptr);
            shown.EndDialog(TemplateDialog::kResultCancel);
        });
    // Step 2 must never show in this run.
    script.Forbid<DlgInstStep2>();
    EXPECT_EQ(RunInstallWizard(Context(), false, 0), kWizardCancelled);
    EXPECT_EQ(ui.asked.size(), 1u);
    EXPECT_EQ(Count(ui.busyCalls, true), Count(ui.busyCalls, false));
    // Nothing was installed, so the settings file stays read-only.
    EXPECT_FALSE(CvarsWritable());
}

TEST_F(DeviceWizardTest, MountPointTooSmallOrNoneIsRefused)
{
    DialogScript script;
    // The script is queued before the step is built; the callback runs once DoModal shows the
    // step.
    script.Then<DlgInstStep2>([&](DlgInstStep2& shown) {
        Choose(shown, " \\Storage Card");
        Click(shown.control(DlgInstStep2::kIdNext));
        ASSERT_EQ(ui.asked.size(), 1u);
        EXPECT_EQ(ui.asked[0].textKey, "MB_TEXT_NOSPACE");
        EXPECT_TRUE(shown.isVisible());
        // A refused storage leaves the settings file's permissions unchanged.
        EXPECT_FALSE(CvarsWritable()) << "a refused storage is left alone";

        // A device without storages lists nothing after Refresh, and Next
        // says there is no space.
        std::filesystem::remove_all(device / "Storage Card");
        std::filesystem::remove_all(device / "My Flash Disk");
        // Refresh connects again behind the splash, and then the step shows again.
        Click(shown.control(DlgInstStep2::kIdRefresh));
        EXPECT_TRUE(shown.isVisible()) << "the step comes back after the splash";
        EXPECT_TRUE(Entries(shown).isEmpty()) << Entries(shown).join('|').toStdString();
        // With no storages listed, the device step reports NOSPACE, whereas the card step above
        // reports NOSTORAGE.
        Click(shown.control(DlgInstStep2::kIdNext));
        ASSERT_EQ(ui.asked.size(), 2u);
        EXPECT_EQ(ui.asked[1].textKey, "MB_TEXT_NOSPACE");
        EXPECT_EQ(ui.asked[1].captionKey, "MB_CAP_ERROR");
        shown.EndDialog(TemplateDialog::kResultCancel);
    });
    // The largest uint64_t as required size makes every storage too small.
    DlgInstStep2 step(Context(), true, ~uint64_t{0});
    EXPECT_EQ(step.DoModal(), TemplateDialog::kResultCancel);
    // No refused storage ever became the current target.
    EXPECT_FALSE(GetCurrentTarget().mountPoint.path == "\\Storage Card");
}

// A card put in while the storage step is shown joins its list, without
// Refresh; the card chosen stays chosen.
TEST_F(InstallWizardTest, StorageStepFollowsACardThatComesIn)
{
    // Skipped unless running as root, because the test mounts a tmpfs.
    if (geteuid() != 0)
        GTEST_SKIP() << "mounting a card folder needs root";
    testsupport::TempDir media;
    // The folder does not exist yet; it is created and mounted only while the step is shown.
    const std::string later = media / "LATER";
    // Both the card folder and the later one are listed, separated by a colon.
    testsupport::ScopedEnv moreCards{"QND_CARD_DIRS", card.Path() + ":" + later};
    DlgInstStep2 step(Context(), false, 0);
    DialogScript script;
    script.Then<DlgInstStep2>([&](DlgInstStep2& shown) {
        // Before the mount, the later folder is not listed.
        EXPECT_EQ(Entries(shown).filter(QString::fromStdString(later)).size(), 0);
        Choose(shown, CardEntryPrefix());
        std::filesystem::create_directories(later);
        // A 1 MiB tmpfs at the later path stands in for a card being put in.
        ASSERT_EQ(testsupport::MountedCard::Run({"mount", "-t", "tmpfs", "-o", "size=1m", "tmpfs", later}),
                  0);
        // Polls for the new entry for at most 100 × 20 ms = 2 s, letting Qt events run between
        // checks.
        for (int tries = 0; tries < 100 && Entries(shown).filter(QString::fromStdString(later)).isEmpty();
             ++tries)
            QTest::qWait(20);
        EXPECT_EQ(Entries(shown).filter(QString::fromStdString(later)).size(), 1)
            << Entries(shown).join('|').toStdString();
        // The new entry does not take the selection from the card chosen earlier.
        EXPECT_TRUE(
            shown.control<QComboBox>(DlgInstStep2::kIdList)->currentText().startsWith(CardEntryPrefix()));
        // Unmounts before leaving so that the temporary folder can be removed.
        EXPECT_EQ(testsupport::MountedCard::Run({"umount", later}), 0);
        Click(shown.control(DlgInstStep2::kIdBack));
    });
    step.DoModal();
}

} // namespace
