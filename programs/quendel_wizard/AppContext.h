#pragma once

#include "installer/app/UserInterfaceServices.h"

class QWidget;

namespace wizard {

class ProcessSetup;

// What every window of the installer reaches for: the services that ask the
// user, the process's start-up values (run mode, language code) and the main
// window once it exists. Owned by the application object (or a test);
// user-interface thread only.
struct AppContext
{
    UserInterfaceServices& ui;
    ProcessSetup& setup;
    QWidget* mainWindow = nullptr;
};

} // namespace wizard
