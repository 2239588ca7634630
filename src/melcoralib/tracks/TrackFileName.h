#pragma once

#include <string>
#include <string_view>

namespace melcoralib::tracks {

// A file name stem for a track that every memory card takes (FAT long
// names): the characters FAT refuses (control characters and " * / : < > ?
// \ |) become "_", leading blanks and trailing blanks and dots go, a DOS
// device name (CON, NUL, COM1 ...) gets a "_" in front, and the stem is cut
// to 200 bytes on a character boundary; "track" when nothing is left.
// Letters beyond ASCII stay. Any thread.
std::string TrackFileStem(std::string_view name);

} // namespace melcoralib::tracks
