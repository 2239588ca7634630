#pragma once

#include "installer/targets/BaseStorage.h"

#include <string>

namespace wizard {

// A storage of a connected device, by its path on the device as the device
// agent reports it (for example "\Storage Card").
class MountPoint : public BaseStorage
{
public:
    MountPoint() : BaseStorage(kMountPoint) {}
    explicit MountPoint(std::string path);

    bool equals(const BaseStorage& other) const override;

    std::string path;
};

} // namespace wizard
