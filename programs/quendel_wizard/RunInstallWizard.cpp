#include "quendel_wizard/RunInstallWizard.h"

#include "installer/app/ProcessSetup.h"
#include "installer/targets/CurrentTarget.h"
#include "quendel_wizard/DlgInstStep1.h"
#include "quendel_wizard/InstFailedDialog.h"
#include "quendel_wizard/ModalLoop.h"

namespace wizard {
namespace {

constexpr int kCancelledExitCode = 1;

} // namespace

int RunInstallWizard(AppContext& context, bool failurePageOnCancel, uint64_t requiredSize)
{
    // The steps set the current target as the user goes; only a completed
    // wizard may change it, or the install page would go on with a kind of
    // target and no storage of that kind.
    const CurrentTarget before = GetCurrentTarget();
    DlgInstStep1 step1(context, requiredSize);
    const int result = step1.DoModal();
    if (result == TemplateDialog::kResultNext)
        return kWizardCompleted;
    SetCurrentTarget(before);
    if (result == TemplateDialog::kResultBack)
        return kWizardBack;
    if (result == TemplateDialog::kResultCancel && failurePageOnCancel) {
        if (context.setup.runMode == ProcessSetup::kRunModeOnlyInstall) {
            InstFailedDialog failed(context, false);
            failed.DoModal();
        }
        ModalLoop::PostQuit(kCancelledExitCode);
    }
    return kWizardCancelled;
}

} // namespace wizard
