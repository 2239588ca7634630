/*
 * Defines the MelcoraWizard log channel that WizardLog.h declares.
 */
#include "installer/app/WizardLog.h"

QND_DEFINE_LOG_CHANNEL(MelcoraWizard)
