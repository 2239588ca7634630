#pragma once

#include <cstdint>

namespace wizard {

// A storage the navigator's application can be installed on, with its sizes
// in bytes as last measured. Copied freely; kind 1 is a `LogicalDrive`, 2 a
// `MountPoint`, 0 only a bare base object.
class BaseStorage
{
public:
    static constexpr int kBare = 0;
    static constexpr int kLogicalDrive = 1;
    static constexpr int kMountPoint = 2;

    BaseStorage() = default;
    explicit BaseStorage(int kind) : kind(kind) {}
    virtual ~BaseStorage() = default;
    BaseStorage(const BaseStorage&) = default;
    BaseStorage& operator=(const BaseStorage&) = default;

    // Same kind and, for the derived kinds, the same texts; sizes do not count.
    virtual bool equals(const BaseStorage& other) const;

    int kind = kBare;
    uint64_t totalSize = 0;
    uint64_t freeSize = 0; // available to the installer
};

// Whether `required` bytes fit: both the free and the total size must reach it.
bool FitsSize(const BaseStorage& storage, uint64_t required);

} // namespace wizard
