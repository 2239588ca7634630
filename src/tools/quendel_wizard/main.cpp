// quendel-wizard: the installer's program.

#include "tools/quendel_wizard/app/ProcessSetup.h"
#include "tools/quendel_wizard/app/StartupValues.h"
#include "tools/quendel_wizard/app/WizardLog.h"

#include <cstdio>

int main(int argc, char** argv)
{
    const auto setup = wizard::ProcessSetup::ForProcess(argc, argv);
    setup->Run();

    QND_LOG(MelcoraWizard, common::debug::LogWarning,
            "The windows are not built yet; nothing to show, ending.");
    std::printf("Trevandor Car Wizard %s: working folder %s; the windows are not built yet.\n",
                wizard::ProductVersion().c_str(), setup->WizardDirectory().c_str());
    return setup->ExitCode();
}
