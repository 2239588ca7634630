#pragma once

namespace quendelcli {

struct CliContext;

// "fav-list FOLDER": one line per category of the favourites folder (the
// ordinary ones, then home and work when present): name and number of
// favourites, separated by a tab. The folder must exist.
int RunFavoritesList(CliContext& context);

// "fav-import FOLDER FILE...": imports each GPX or delimited-text file into
// a new category of the favourites folder (made when missing), named after
// the file and made unique. Every file is tried; the command fails when any
// of them gave no category.
int RunFavoritesImport(CliContext& context);

} // namespace quendelcli
