#pragma once

namespace quendelcli {

struct CliContext;

// "catalogue-merge DIR FILE": parses FILE as a package catalogue and merges
// it into the package database DIR/packages, which is created (with DIR)
// when missing. No network. Fails with the synchronisation's codes: 7 for a
// file that is no catalogue, 23 for a catalogue that carries the server's
// error message, 8 when the database cannot be opened or merged into.
int RunCatalogueMerge(CliContext& context);

} // namespace quendelcli
