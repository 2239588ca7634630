/*
 * Supplies the shared machinery of the user-interface tests. A global gtest environment creates
 * one offscreen QApplication for the whole run. Helpers click buttons and fetch local text. The
 * timer-driven DialogScript answers windows as they appear. The UiTest fixture resets program
 * state and builds a fresh ProcessSetup and AppContext. DialogScript polls from whatever event
 * loop is running, so its steps work inside nested modal runs. UiTest's constructor fills the
 * context that pages take, so Context() is usable as soon as a test body starts.
 */
#include "UiTestSupport.h"

#include "installer/app/CommandLine.h"
#include "installer/rapi/RapiFunctions.h"
#include "installer/targets/CurrentTarget.h"
#include "installer/targets/TargetLists.h"
#include "platform/Paths.h"
#include "quendel_wizard/LocalText.h"
#include "quendel_wizard/ModalLoop.h"
#include "quendel_wizard/TemplateDialog.h"
#include "quendel_wizard/UiLanguage.h"
#include "quendel_wizard/WizardStyle.h"
#include "support/MemorySettings.h"

#include <QRadioButton>
#include <QTest>
#include <cstdlib>

namespace uitest {
namespace {

// Interval of DialogScript's timer, in milliseconds.
constexpr int kPollMs = 10;
// Exit code passed to ModalLoop::PostQuit when a script fails.
constexpr int kFailedScriptExitCode = 99;

// The application object for every test: the windows draw offscreen, so no
// display is needed.
// The offscreen platform reports every window feature it lacks; that says
// nothing about the code under test.
QtMessageHandler g_standardMessages = nullptr;

void QuietMessages(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    // Filters by message prefix only and forwards every other message to the handler that was
    // installed before this one.
    if (!message.startsWith("This plugin does not support") && g_standardMessages)
        g_standardMessages(type, context, message);
}

class QtEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        // The final 0 keeps any QT_QPA_PLATFORM value already set in the environment.
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        // Installed before the application is created, so messages emitted during its construction
        // are filtered too.
        g_standardMessages = qInstallMessageHandler(QuietMessages);
        m_application = std::make_unique<QApplication>(m_argc, m_argv);
        // Tests open and close many windows; without this, closing the last one would quit the
        // application's event loop.
        QApplication::setQuitOnLastWindowClosed(false);
    }
    void TearDown() override { m_application.reset(); }

private:
    // QApplication requires argc and argv to stay valid for its whole lifetime, so they are
    // members that outlive m_application.
    int m_argc = 1;
    char m_name[8] = "test_ui";
    char* m_argv[2] = {m_name, nullptr};
    std::unique_ptr<QApplication> m_application;
};

// Registering at static initialisation makes gtest call SetUp before the first test and TearDown
// after the last; gtest takes ownership of the environment object.
[[maybe_unused]] const auto* g_environment = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

} // namespace

std::string LocalesFolder()
{
    // QND_TEST_DATA_DIR is a compile-time definition; the locales folder is reached through its
    // parent folder.
    return std::string(QND_TEST_DATA_DIR) + "/../data/locales/";
}

void Click(QWidget* button)
{
    // A failed ASSERT here returns from Click only; the calling test carries on but is already
    // marked failed.
    ASSERT_NE(button, nullptr);
    // A radio button takes clicks on its indicator and text only, which the
    // middle of a wide one misses.
    if (qobject_cast<QRadioButton*>(button))
        QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(button->height() / 2, button->height() / 2));
    else
        QTest::mouseClick(button, Qt::LeftButton);
}

QString Text(const char* key)
{
    return wizard::LocalText(key);
}

DialogScript::DialogScript(int limitMs) : m_limitMs(limitMs)
{
    m_clock.start();
    m_timer.setInterval(kPollMs);
    connect(&m_timer, &QTimer::timeout, this, &DialogScript::Poll);
    m_timer.start();
}

DialogScript::~DialogScript()
{
    // Steps left at destruction mean a window never appeared before the test ended.
    if (!m_steps.empty())
        ADD_FAILURE() << "the script still waits for " << m_steps.front().name;
}

void DialogScript::Poll()
{
    // Forbidden windows are checked on every tick, even while an act is queued or after all steps
    // are done.
    for (const Step& forbidden : m_forbidden) {
        if (QWidget* window = forbidden.find()) {
            ADD_FAILURE() << "unexpected " << forbidden.name;
            if (auto* dialog = qobject_cast<QDialog*>(window))
                dialog->done(wizard::TemplateDialog::kResultCancel);
        }
    }
    // While an act is queued, no further step is matched and the time limit is not checked; the
    // act itself restarts the clock.
    if (m_actScheduled)
        return;
    // The limit counts from construction or from the last act. After a failure or an idle check
    // the clock restarts, so a leftover dialog is reported at most once per limit.
    if (m_clock.elapsed() > m_limitMs) {
        if (!m_steps.empty()) {
            ADD_FAILURE() << "no visible " << m_steps.front().name << " came up";
            m_steps.clear();
            wizard::ModalLoop::PostQuit(kFailedScriptExitCode);
        } else if (QWidget* left = VisibleWindow<wizard::TemplateDialog>()) {
            ADD_FAILURE() << left->metaObject()->className() << " is still up after the script";
            wizard::ModalLoop::PostQuit(kFailedScriptExitCode);
        }
        m_clock.restart();
        return;
    }
    if (m_steps.empty())
        return;
    QWidget* window = m_steps.front().find();
    if (!window)
        return;
    // The act may run a modal window of its own, so it runs from a call of
    // its own and the polling goes on meanwhile.
    auto act = std::move(m_steps.front().act);
    // The step is removed before its act runs, so Finished turns true as soon as the last window
    // is found.
    m_steps.pop_front();
    m_actScheduled = true;
    // The QPointer covers a window destroyed between scheduling and the queued call; in that case
    // the act is skipped.
    QTimer::singleShot(0, this, [this, act = std::move(act), target = QPointer<QWidget>(window)] {
        m_actScheduled = false;
        m_clock.restart();
        if (target)
            act(target.data());
    });
}

UiTest::UiTest()
{
    // The windows' own look, as the program has it.
    wizard::ApplyWizardStyle();
    wizard::LoadRapiLibrary("/nonexistent/librapi.so");
    testsupport::MemorySettings noCards;
    // An empty settings store is passed so that no memory cards are configured.
    wizard::ConfigureMemoryCards(noCards);
    wizard::SetCurrentTarget({});
    // A quit left posted by an earlier test's failed script would otherwise end this test's first
    // modal run at once.
    wizard::ModalLoop::ClearQuit();
    locale.SelectLanguage(wizard::kLocaleEnglish);
    wizard::ApplyUiLanguage(wizard::kLocaleEnglish);
    // Builds Process() and Context() with no arguments, so a test has them even without calling
    // StartWith.
    StartWith({});
}

UiTest::~UiTest()
{
    wizard::ModalLoop::ClearQuit();
    wizard::SetCurrentTarget({});
}

void UiTest::StartWith(const std::vector<std::string>& arguments)
{
    // The program path comes first, as in a real argument vector; the work folder is passed with a
    // trailing slash.
    std::vector<std::string> line = {platform::ProgramFolder() + "quendel-wizard"};
    line.insert(line.end(), arguments.begin(), arguments.end());
    // The old context is released first, while the setup it was built from still exists.
    m_context.reset();
    m_setup = std::make_unique<wizard::ProcessSetup>(wizard::ComposeCommandLine(line), work.Path() + "/",
                                                     platform::ProgramFolder());
    m_context = std::make_unique<wizard::AppContext>(wizard::AppContext{ui, *m_setup});
}

QString UiTest::CardEntryPrefix() const
{
    // For example, a card folder /tmp/x yields "/tmp/x/ (".
    return QString::fromStdString(card.Path() + "/ (");
}

} // namespace uitest
