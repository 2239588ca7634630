/*
 * Defines the QuendelCli log channel that CliLog.h declares.
 */
#include "quendel_cli/CliLog.h"

QND_DEFINE_LOG_CHANNEL(QuendelCli)
