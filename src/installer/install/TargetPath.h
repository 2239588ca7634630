#pragma once

#include "installer/targets/CardRules.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace wizard {

// Paths on an install target. A memory card is a folder of the PC and takes
// '/'; a device takes its own '\'. Any thread.

inline constexpr char kCardSeparator = '/';
inline constexpr char kDeviceSeparator = '\\';

// `base`, the separator unless `base` is empty or already ends with '/' or
// '\', then `part`. The install folder's default name has no trailing
// separator, so parts are never simply appended to it.
std::string JoinTargetPath(std::string_view base, std::string_view part, char separator);

// The folder that holds the application folder `installPath` (trailing
// separators ignored), without a trailing separator; empty when there is none.
// On a card it must exist: when it has gone, so has the card, and nothing may
// be written there (the copies would make a new folder on the PC's own disk).
std::string HoldingFolder(std::string_view installPath);

// The file system that holds a card's application folder, read at its
// holding folder; none when that is gone.
std::optional<uint64_t> CardFileSystemId(std::string_view installPath);
// Whether a card is still where the run began: the holding folder exists
// and, when `cardId` is known, is still on that file system (after a lazy
// unmount, the bare mount point is on the PC's own disk). Logs when not.
bool CardStillThere(std::string_view installPath, std::optional<uint64_t> cardId);

// The first symbolic link on the way from the card's root (the folder that
// holds the application folder) to `path`: the application folder, a folder
// below it, or `path` itself. The installer never reads, writes, renames or
// deletes through one: a card prepared elsewhere may lead it onto the PC.
std::optional<std::string> LinkOnCard(std::string_view installPath, std::string_view path);

// The kind of card that holds `installPath` (CardRules.h): the file system
// of the mount that holds it. A card that is not a removable drive of its
// own is a folder named as a card (in the settings, the environment or on
// the command line), which keeps to the case rule.
CardKind CardKindAt(std::string_view installPath);

} // namespace wizard
