/*
 * Keeps the one process-wide install target behind a mutex. The setters write all of it or one
 * field under the lock, and the readers take a copy. The path helpers and RefreshCurrentTarget
 * work from such a copy. RefreshCurrentTarget does its slow device or card queries without the
 * lock and takes it again only to write back the fresh measurements.
 */
#include "installer/targets/CurrentTarget.h"

#include "installer/targets/InstallFolder.h"
#include "installer/targets/TargetLists.h"

#include <mutex>

namespace wizard {
namespace {

std::mutex g_lock; // guards g_target
CurrentTarget g_target;

} // namespace

CurrentTarget GetCurrentTarget()
{
    std::lock_guard lock(g_lock);
    // Returned by value, so the caller keeps a consistent snapshot after the lock is released.
    return g_target;
}

void SetCurrentTarget(const CurrentTarget& target)
{
    std::lock_guard lock(g_lock);
    g_target = target;
}

void SetCurrentTargetKind(bool device)
{
    std::lock_guard lock(g_lock);
    g_target.device = device;
    // Marks the kind step as done, even when `device` keeps the value it already had.
    g_target.kindChosen = true;
}

void SetCurrentDrive(const LogicalDrive& drive)
{
    std::lock_guard lock(g_lock);
    g_target.drive = drive;
}

void SetCurrentMountPoint(const MountPoint& mountPoint)
{
    std::lock_guard lock(g_lock);
    g_target.mountPoint = mountPoint;
}

std::string InstallFolder()
{
    const CurrentTarget target = GetCurrentTarget();
    // A card root "/media/CARD/" that holds "RozAza\RozAza\" yields that older name, while a
    // device always gets the default.
    return target.device ? kInstallFolderDefault : InstallFolderUnder(target.Root());
}

std::string InstallPath()
{
    const CurrentTarget target = GetCurrentTarget();
    const std::string folder = target.device ? kInstallFolderDefault : InstallFolderUnder(target.Root());
    // For a device root "\Storage Card" this gives "\Storage Card\Trevandor Car Navigation".
    return EnsureTrailingSeparator(target.Root()) + folder;
}

void RefreshCurrentTarget(UserInterfaceServices& ui, const AgentWaits& waits)
{
    // Works on a copy, so the lock is not held while connecting and querying, which may wait on
    // the user.
    const CurrentTarget target = GetCurrentTarget();
    if (target.device) {
        RapiConnector connector;
        if (!ConnectWithRetry(connector, ui))
            return;
        DeployAgent(connector);
        for (const MountPoint& found : QueryMountPoints(connector, waits)) {
            if (found.path != target.mountPoint.path)
                continue;
            // Only the matching storage's measurements are written back. When nothing matches, the
            // target stays as it was.
            std::lock_guard lock(g_lock);
            g_target.mountPoint.kind = found.kind;
            g_target.mountPoint.totalSize = found.totalSize;
            g_target.mountPoint.freeSize = found.freeSize;
            g_target.mountPoint.path = found.path;
            return;
        }
        return;
    }
    for (const LogicalDrive& found : ListMemoryCards()) {
        if (found.letter != target.drive.letter)
            continue;
        std::lock_guard lock(g_lock);
        // For a card only the sizes change; the letter and root stay as the user chose them.
        g_target.drive.totalSize = found.totalSize;
        g_target.drive.freeSize = found.freeSize;
        return;
    }
}

} // namespace wizard
