/*
 * Gives a device storage its kind and compares two storages by kind and path.
 */
#include "installer/targets/MountPoint.h"

#include <utility>

namespace wizard {

MountPoint::MountPoint(std::string path) : BaseStorage(kMountPoint), path(std::move(path)) {}

bool MountPoint::equals(const BaseStorage& other) const
{
    const auto* mountPoint = dynamic_cast<const MountPoint*>(&other);
    // The cast is null when the other storage is not a MountPoint, which makes the two unequal.
    return BaseStorage::equals(other) && mountPoint && mountPoint->path == path;
}

} // namespace wizard
