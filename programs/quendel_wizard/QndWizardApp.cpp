/*
 * Runs the installer process from start to end. The constructor sets up the application and its
 * style. InitInstance prepares the process setup, builds the shared context and the main dialog,
 * calls LoadRapi, configures memory cards, creates the thread and locale managers, and then runs
 * the dialog modally, storing its result in the setup. ExitInstance releases the managers and
 * turns that stored result into the exit code; a quit posted through ModalLoop takes precedence
 * over it.
 */
#include "quendel_wizard/QndWizardApp.h"

#include "installer/app/ProcessSetup.h"
#include "installer/app/StartupValues.h"
#include "installer/app/WizardLog.h"
#include "installer/localization/LocaleManager.h"
#include "installer/rapi/RapiFunctions.h"
#include "installer/targets/TargetLists.h"
#include "libs/common/thread/ThreadManager.h"
#include "quendel_wizard/AppContext.h"
#include "quendel_wizard/ModalLoop.h"
#include "quendel_wizard/QndWizardDlg.h"
#include "quendel_wizard/WizardStyle.h"

#include <cstdio>

namespace wizard {

using common::debug::LogInfo;

QndWizardApp::QndWizardApp(int& argc, char** argv) : QApplication(argc, argv), m_argc(argc), m_argv(argv)
{
    // The modal runs of the windows decide when the program ends, not the
    // last window closing.
    setQuitOnLastWindowClosed(false);
    ApplyWizardStyle();
}

QndWizardApp::~QndWizardApp() = default;

bool QndWizardApp::InitInstance()
{
    // The setup is created and run first because everything after it reads its settings or wizard
    // directory.
    m_setup = ProcessSetup::ForProcess(m_argc, m_argv);
    m_setup->Run();
    // The file dialogs remember their folders in the settings.
    m_ui.SetSettings(&m_setup->Settings());
    std::printf("Trevandor Car Wizard %s: working folder %s\n", ProductVersion().c_str(),
                m_setup->WizardDirectory().c_str());
    std::fflush(stdout);
    // Clears any quit posted earlier, so that ExitCodeFor only sees a quit posted during this run.
    ModalLoop::ClearQuit();

    // The context refers to m_ui and the setup, both of which are members that outlive it.
    m_context = std::make_unique<AppContext>(AppContext{m_ui, *m_setup});
    auto mainDialog = std::make_unique<QndWizardDlg>(*m_context);
    LoadRapi(&m_setup->Settings());
    ConfigureMemoryCards(m_setup->Settings());
    m_threadManager = std::make_unique<common::thread::ThreadManager>();
    m_localeManager = std::make_unique<LocaleManager>();

    QND_LOG(MelcoraWizard, LogInfo, "Starting the main dialog");
    // The result is stored in the setup because ExitInstance reads it from there after
    // InitInstance has returned.
    m_setup->mainDialogResult = mainDialog->DoModal();
    QND_LOG(MelcoraWizard, LogInfo, "Main dialog ended with %d", m_setup->mainDialogResult);
    // The dialog is destroyed here, while the thread and locale managers still exist.
    mainDialog.reset();
    return false;
}

int QndWizardApp::ExitInstance()
{
    m_localeManager.reset();
    m_threadManager.reset();
    // If InitInstance never created the setup, the result is taken as 0.
    return ExitCodeFor(m_setup ? m_setup->mainDialogResult : 0);
}

int QndWizardApp::ExitCodeFor(int mainDialogResult)
{
    // Example: after refused start arguments, the dialog posts a quit with code 0, so the exit
    // code is 0 whatever the dialog returned.
    return ModalLoop::PostedQuit().value_or(ExitCodeForResult(mainDialogResult));
}

} // namespace wizard
