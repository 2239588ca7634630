#pragma once

namespace quendelcli {

struct CliContext;

// "tracks list|add|remove|export ...": the navigator's recorded tracks on
// the target of --card or --device.
//   list                 one line per track: its name, a tab, its number of points
//   add FILE...          the tracks of .gpx and .qtk files onto the target, one
//                        line "FILE -> NAME<tab>POINTS" per track stored; a
//                        track whose name is there already is replaced
//   remove NAME...       deletes every track of each name
//   export NAME FILE     writes the track as FILE, in the format of its extension
//   export --all FOLDER [--format gpx|kml]
//                        writes every track into FOLDER (made when missing),
//                        one file each, and says how many
// Every file and name is tried; the command fails (status 1) when any of
// them failed, or when a track file on the target cannot be read.
int RunTracks(CliContext& context);

} // namespace quendelcli
