#pragma once

#include "updaterlib/EngineValues.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace updaterlib {

// Values stored in column `type` of qnd_packages and qnd_groups.
enum PackageType : int32_t
{
    PackageTypeUnknown = 0,
    PackageTypeApplication = 1,
    PackageTypeSkin = 2,
    PackageTypeMap = 3,
    PackageTypeVoice = 4,
    PackageTypeFont = 5,
    PackageTypeAppData = 6,
    PackageTypeLocalization = 8,
};

// Answers of the package database's operations.
enum class DbResult : int
{
    Ok = 0,
    UpgradeFailed = 1,
    CannotOpen = 2,
    NotOpen = 3,
    StatementFailed = 4,
    NoValue = 5,
    EmptyIds = 6,
    Inconsistent = 7,
};

// Two lower-case hexadecimal digits per byte.
std::string Md5ToText(const std::vector<uint8_t>& md5);
// An odd-length text gets a leading '0'; each pair of digits (either case)
// gives one byte; any other character counts as 0.
std::vector<uint8_t> Md5FromText(std::string_view text);

struct PackageFile
{
    std::string path;      // relative path and name
    std::string targetDir; // folder below the data root
    std::vector<uint8_t> md5;
    std::string url;
    uint64_t size = 0; // from the catalogue; 0 when it gives none
    FileMode mode = FileMode::NothingLocal;
    int32_t id = -1;
    int32_t packageId = -1;
};

// A file's place below the install folder as the database lists installed
// files: its target folder joined with its path by "/", or the path alone.
std::string TargetRelativePath(const PackageFile& file);

struct Package
{
    Package() = default;
    Package(std::string packageName, std::string packageVersion, int32_t packageType, bool isMandatory);

    const std::string& GetName() const { return name; }

    std::string name;
    std::string version;
    std::string translation; // display name
    std::string baseUrl;     // from the catalogue; not stored
    int32_t type = PackageTypeUnknown;
    PackageStatus status = PackageStatus::Default;
    PackageOrder operation = PackageOrder::Undefined;
    bool recommended = false;
    bool mandatory = false;
    bool outdated = false;
    std::vector<PackageFile> files;
    std::vector<std::string> groups; // group names
    uint32_t size = 0;
    std::string brand; // from the catalogue; not stored
    std::string description;
    int16_t skinWidth = -1;
    int16_t skinHeight = -1;
    int16_t skinDensity = -1;
    std::string voiceSpeaker;
    std::string voiceLang;
    std::string countryCode;
    uint32_t mapFormat = 0;
    int32_t mapProvider = 0;
    uint32_t mapRelease = 0;
    int32_t id = -1;
    std::string trial;
};

struct PackageGroup
{
    PackageGroup() = default;
    explicit PackageGroup(std::string groupName) : name(std::move(groupName)) {}

    std::string name; // unique key
    std::string translation;
    std::string parentName; // empty for a top-level group
    std::string description;
    int32_t type = PackageTypeUnknown;
    int32_t id = -1;
    int32_t required = 0;
};

} // namespace updaterlib
