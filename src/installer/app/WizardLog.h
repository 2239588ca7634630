#pragma once

// The installer's own log channel, defined once in ProcessSetup.cpp; every
// part of the installer logs on it.
#include "libs/common/debug/Log.h"

QND_DECLARE_LOG_CHANNEL(MelcoraWizard)
