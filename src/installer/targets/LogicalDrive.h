#pragma once

#include "installer/targets/BaseStorage.h"

#include <string>

namespace wizard {

// A memory card as a drive of the PC: a removable file system's mount point
// (or a configured card folder). `root` is the mount point with a trailing
// '/'; `letter` is its last folder name, the drive letter's stand-in.
class LogicalDrive : public BaseStorage
{
public:
    LogicalDrive() : BaseStorage(kLogicalDrive) {}
    LogicalDrive(std::string letter, std::string root);

    bool equals(const BaseStorage& other) const override;

    std::string letter;
    std::string root;
};

} // namespace wizard
