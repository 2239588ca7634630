// quendel-wizard: the installer's program.

#include "quendel_wizard/QndWizardApp.h"

int main(int argc, char** argv)
{
    wizard::QndWizardApp application(argc, argv);
    application.InitInstance();
    // ExitInstance's return value becomes the process exit code.
    return application.ExitInstance();
}
