// quendel-wizard: the installer's program.

#include "tools/quendel_wizard/app/ProcessSetup.h"
#include "tools/quendel_wizard/app/WizardLog.h"

int main(int argc, char** argv)
{
    const auto setup = wizard::ProcessSetup::ForProcess(argc, argv);
    setup->Run();

    QND_LOG(MelcoraWizard, common::debug::LogWarning,
            "The windows are not built yet; nothing to show, ending.");
    return setup->ExitCode();
}
