#pragma once

#include <cstdint>

namespace wizard {

struct AppContext;

// What RunInstallWizard answers.
inline constexpr int kWizardCompleted = 0; // the current target is set
inline constexpr int kWizardBack = 1;      // the user went back from the first step
inline constexpr int kWizardCancelled = -1;

// Runs the install wizard: the kind of target, then the target itself.
// `failurePageOnCancel` (the run at start-up): a cancelled wizard shows the
// failure page in only-install mode and posts the quit with exit code 1.
// `requiredSize`: bytes the caller still needs on the target, 0 for none
// (the first step then offers no Back). User-interface thread.
int RunInstallWizard(AppContext& context, bool failurePageOnCancel, uint64_t requiredSize);

} // namespace wizard
