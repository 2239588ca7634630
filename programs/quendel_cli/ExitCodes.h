#pragma once

#include "updaterlib/UpdaterEvents.h"

namespace quendelcli {

// quendel-cli's exit status. A command that fails with a result code of the
// updater service (1 to 26: the synchronisation's codes, 21 no space, 22
// cancelled, 23 the server's own message ...) exits with that code instead.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;
// A command stopped by Ctrl-C or SIGTERM after it had put the target in order.
inline constexpr int kExitCancelled = updaterlib::ValueOf(updaterlib::UpdaterResult::Cancelled);
// Above every result code of the service, as the BSD tools number misuse.
inline constexpr int kExitUsage = 64;

} // namespace quendelcli
