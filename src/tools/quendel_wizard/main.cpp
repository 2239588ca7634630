// quendel-wizard: the installer's program.

#include "tools/quendel_wizard/ui/QndWizardApp.h"

// Runs the wizard through InitInstance and exits with ExitInstance's result.
int main(int argc, char** argv)
{
    wizard::QndWizardApp application(argc, argv);
    application.InitInstance();
    return application.ExitInstance();
}
