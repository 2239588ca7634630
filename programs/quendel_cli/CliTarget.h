#pragma once

#include <optional>
#include <string>

namespace quendelcli {

struct CliContext;

// Makes the target named on the command line the installer's current
// target, with its sizes: the card folder of --card, or the storage of the
// connected device whose path --device names (letter case ignored, as on
// the device). False, with the reason logged, when it cannot be found.
// Main thread, before a session opens.
bool ChooseTarget(CliContext& context);

} // namespace quendelcli
