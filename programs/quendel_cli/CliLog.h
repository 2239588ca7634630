#pragma once

#include "libs/common/debug/Log.h"

// quendel-cli's own log channel: its failures reach standard error through
// the console sink, one line each.
QND_DECLARE_LOG_CHANNEL(QuendelCli)
