#pragma once

// The kinds of target the installer's tests run on, for tests parameterised
// over them: a card folder of the PC, the device emulator, and memory cards
// of the real card file systems.

#include "support/MountedCard.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace wizardtest {

enum class TargetKind
{
    Card,      // a folder of the PC
    Device,    // the device emulator
    ExfatCard, // a real exFAT file system (MountedCard)
    Fat32Card, // a real FAT32 file system (MountedCard)
};

inline bool IsRealCard(TargetKind kind)
{
    return kind == TargetKind::ExfatCard || kind == TargetKind::Fat32Card;
}

// The card mounted for a real card kind; null for the others. A test skips
// with its SkipReason() when it is not Ok().
inline std::unique_ptr<testsupport::MountedCard> MountFor(TargetKind kind)
{
    if (!IsRealCard(kind))
        return nullptr;
    return std::make_unique<testsupport::MountedCard>(kind == TargetKind::ExfatCard
                                                          ? testsupport::MountedCard::FileSystem::Exfat
                                                          : testsupport::MountedCard::FileSystem::Fat32);
}

// Whether a file named `name` can be made in `folder`: the FAT32 card's
// driver (fusefat) refuses names outside ASCII, which FAT32 itself stores.
inline bool FolderTakesName(const std::string& folder, const std::string& name)
{
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    const std::filesystem::path probe = std::filesystem::path(folder) / name;
    if (std::filesystem::exists(probe, error))
        return true;
    const bool made = std::ofstream(probe).is_open();
    std::filesystem::remove(probe, error);
    return made;
}

inline std::string TargetName(const testing::TestParamInfo<TargetKind>& info)
{
    switch (info.param) {
    case TargetKind::Card:
        return "Card";
    case TargetKind::Device:
        return "Device";
    case TargetKind::ExfatCard:
        return "ExfatCard";
    case TargetKind::Fat32Card:
        return "Fat32Card";
    }
    return "Unknown";
}

} // namespace wizardtest
