#pragma once

#include "quendel_wizard/QtUserInterfaceServices.h"

#include <QApplication>
#include <memory>

namespace common::thread {
class ThreadManager;
}

namespace wizard {

struct AppContext;
class LocaleManager;
class ProcessSetup;

// The installer's application object. InitInstance prepares the process
// (wizard directory, settings, logging, current directory), loads the device
// link, creates the thread pool and the translations and runs the main
// window until it ends; ExitInstance releases them and answers the exit code.
// User-interface thread only.
class QndWizardApp : public QApplication
{
    Q_OBJECT

public:
    QndWizardApp(int& argc, char** argv);
    ~QndWizardApp() override;

    // Always false: the main window has ended when it returns.
    bool InitInstance();
    // The process exit code.
    int ExitInstance();

    // The exit code after the main window ended with `mainDialogResult`:
    // the code of a posted quit, else 1 after Cancel and 0 otherwise.
    static int ExitCodeFor(int mainDialogResult);

private:
    int m_argc;
    char** m_argv;
    std::unique_ptr<ProcessSetup> m_setup;
    QtUserInterfaceServices m_ui;
    std::unique_ptr<AppContext> m_context;
    std::unique_ptr<common::thread::ThreadManager> m_threadManager;
    std::unique_ptr<LocaleManager> m_localeManager;
};

} // namespace wizard
