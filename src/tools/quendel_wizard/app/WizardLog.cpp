/*
 * Defines the MelcoraWizard log channel through QND_DEFINE_LOG_CHANNEL.
 */
#include "tools/quendel_wizard/app/WizardLog.h"

QND_DEFINE_LOG_CHANNEL(MelcoraWizard)
