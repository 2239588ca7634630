#pragma once

namespace quendelcli {

struct CliContext;

// "targets": one line per memory card, then per mount point of a connected
// device: kind ("card" or "device"), root, free and total bytes, separated by
// tabs. A card folder given with --card is listed too. Without the device
// link library or a device, a line on standard error says so.
int RunTargets(CliContext& context);

} // namespace quendelcli
