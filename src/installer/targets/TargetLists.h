#pragma once

#include "installer/rapi/DeviceAgent.h"
#include "installer/targets/LogicalDrive.h"
#include "installer/targets/MountPoint.h"
#include "platform/MountTable.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace common::setting {
class ISetting;
}

namespace wizard {

class UserInterfaceServices;

// Card folders besides the removable drives: a ':'-separated list in the
// setting and in the environment variable.
inline constexpr const char* kCardFoldersVariable = "QND_CARD_DIRS";
inline constexpr const char* kCardFoldersKey = "CardDirs"; // in the "Device" section

// Reads the setting's card folders; called once by the start sequence on the
// user-interface thread.
void ConfigureMemoryCards(common::setting::ISetting& settings);

// The memory cards of the PC with their sizes: the removable drives in the
// order of their mount points, then the configured folders (setting first,
// then environment). A card whose free space cannot be measured is left out.
// User-interface thread (wizard, refresh); the rest of this file may be used
// from any thread unless it says otherwise.
std::vector<LogicalDrive> ListMemoryCards();
// The same from a mount table read already.
std::vector<LogicalDrive> ListMemoryCards(const std::vector<platform::MountEntry>& table);
// The card folders named by the settings and by QND_CARD_DIRS.
std::vector<std::string> ConfiguredCardFolders();
// The same from given removable mounts and folders.
std::vector<LogicalDrive> MemoryCardsFrom(const std::vector<platform::MountEntry>& removableMounts,
                                          const std::vector<std::string>& folders);

// Whether a file system is mounted at `root` (with or without its trailing
// '/') in `table`.
bool IsMountRoot(const std::vector<platform::MountEntry>& table, const std::string& root);

// The device's storages with their sizes: connects (asking to retry), writes
// the agent and asks it; empty when any of that fails. User-interface thread.
std::vector<MountPoint> ListDeviceMountPoints(UserInterfaceServices& ui, const AgentWaits& waits = {});
// The agent's "GetMountPoints" on a connected device with the agent written,
// tried up to four times; empty when it never succeeds.
std::vector<MountPoint> QueryMountPoints(RapiConnector& connector, const AgentWaits& waits = {});
// The agent's answer data: entries "\"path\":free/total;". An entry without
// its closing ";" is dropped.
std::vector<MountPoint> ParseMountPoints(std::string_view data);

// The wizard's list entries: "%s (%.2lf MB)" with a card's root and free MB,
// " %s (%.2lf MB)" with a mount point's path and free MB.
std::string MemoryCardEntryText(const LogicalDrive& drive);
std::string MountPointEntryText(const MountPoint& mountPoint);

// The entry proposed for `required` bytes (0 = no requirement); -1 for an
// empty list. Without a requirement the one with most free space (the later
// on a tie); with one, the last card that fits, or the first mount point that
// fits; the first entry when none fits.
int ProposeMemoryCard(const std::vector<LogicalDrive>& drives, uint64_t required);
int ProposeMountPoint(const std::vector<MountPoint>& mountPoints, uint64_t required);

} // namespace wizard
