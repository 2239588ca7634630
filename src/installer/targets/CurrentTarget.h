#pragma once

#include "installer/rapi/DeviceAgent.h"
#include "installer/targets/LogicalDrive.h"
#include "installer/targets/MountPoint.h"

#include <string>

namespace wizard {

class UserInterfaceServices;

// The target the installer works on: a memory card, or a storage of the
// connected device. There is one, process-wide; the wizard's target step
// sets it on the user-interface thread, the pages refresh its sizes there,
// and the target factories and their tasks read it on their threads. Every
// function below takes a consistent copy under its lock.
struct CurrentTarget
{
    bool device = false;     // a connected device rather than a memory card
    bool kindChosen = false; // the user confirmed the kind in the wizard
    LogicalDrive drive;      // the card, when `device` is false
    MountPoint mountPoint;   // the device storage, when `device` is true

    // The chosen drive's root or the mount point's path.
    const std::string& Root() const { return device ? mountPoint.path : drive.root; }
    // The chosen drive or mount point, with its sizes.
    const BaseStorage& Storage() const
    {
        return device ? static_cast<const BaseStorage&>(mountPoint) : static_cast<const BaseStorage&>(drive);
    }
};

CurrentTarget GetCurrentTarget();
void SetCurrentTarget(const CurrentTarget& target);
// The wizard's steps: the kind first, then the storage of that kind.
void SetCurrentTargetKind(bool device);
void SetCurrentDrive(const LogicalDrive& drive);
void SetCurrentMountPoint(const MountPoint& mountPoint);

// The application folder's name on the current target. A device root is a
// device path that the PC cannot look into, so a device always gets the default name.
std::string InstallFolder();
// The target root with a trailing separator, then the application folder.
std::string InstallPath();

// Measures the current target again. Device: connects (asking to retry;
// giving up changes nothing), runs the agent and takes the mount point with
// the same path. Card: takes the sizes of the listed card with the same
// letter. User-interface thread.
void RefreshCurrentTarget(UserInterfaceServices& ui, const AgentWaits& waits = {});

} // namespace wizard
