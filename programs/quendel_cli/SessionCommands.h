#pragma once

namespace quendelcli {

struct CliContext;

// The commands that work on a target through the installer's install
// session (the flow of the install page): the target of --card or --device
// becomes the current target, its package database is copied into the
// working folder, the updater service runs over it, and whatever changed is
// written back to the target.

// "sync": synchronises with the server (--server, else the settings'
// address, else the built-in one) and writes the database back.
int RunSync(CliContext& context);
// "list [--installed]": the group tree with its packages, from the target's
// database as the last sync left it; no network.
int RunList(CliContext& context);
// "install NAME...": the newest offered version of each named package and
// every mandatory package not installed yet; refused when the target lacks
// the space.
int RunInstall(CliContext& context);
// "remove NAME...": uninstalls the named packages.
int RunRemove(CliContext& context);
// "repair": a damaged package database on the card is kept aside under a
// new name and a new one is made from the server's catalogue and the files
// the card holds; nothing on the card is deleted.
int RunRepair(CliContext& context);

} // namespace quendelcli
