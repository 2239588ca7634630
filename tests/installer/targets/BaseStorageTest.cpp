/*
 * Checks that FitsSize needs both the free and the total size of a storage to reach the
 * requirement, and that equals compares kind and identifying texts but ignores sizes.
 */
#include "installer/targets/LogicalDrive.h"
#include "installer/targets/MountPoint.h"

#include <gtest/gtest.h>

namespace {

using namespace wizard;

constexpr uint64_t kMB = 1024 * 1024;

TEST(BaseStorageTest, FitsOnlyWhenFreeAndTotalSizeReachTheRequirement)
{
    struct Case
    {
        uint64_t freeSize;
        uint64_t totalSize;
        uint64_t required;
        bool fits;
    };
    // The first case has enough free size but a total of only 512 MB, so it does not fit. An exact
    // match fits, one byte short does not, and the maximum values fit without overflow.
    const Case cases[] = {
        {1024 * kMB, 512 * kMB, 600 * kMB, false}, // a device reporting more free than total
        {600 * kMB, 4096 * kMB, 600 * kMB, true},
        {600 * kMB - 1, 4096 * kMB, 600 * kMB, false},
        {0, 0, 0, true},
        {UINT64_MAX, UINT64_MAX, UINT64_MAX, true},
        {5ull * 1024 * kMB, 8ull * 1024 * kMB, 5ull * 1024 * kMB + 1, false},
    };
    for (const Case& c : cases) {
        MountPoint storage("\\Storage Card");
        storage.freeSize = c.freeSize;
        storage.totalSize = c.totalSize;
        EXPECT_EQ(FitsSize(storage, c.required), c.fits)
            << c.freeSize << " " << c.totalSize << " " << c.required;
    }
}

TEST(BaseStorageTest, EqualityIgnoresSizes)
{
    // A LogicalDrive is identified by both its name and its path, so changing either one breaks
    // equality.
    LogicalDrive card("CARD", "/media/CARD/");
    LogicalDrive measured = card;
    measured.freeSize = 42;
    EXPECT_TRUE(card.equals(measured));
    EXPECT_FALSE(card.equals(LogicalDrive("CARD", "/mnt/CARD/")));
    EXPECT_FALSE(card.equals(LogicalDrive("SD", "/media/CARD/")));

    MountPoint storage("\\Storage Card");
    MountPoint measuredStorage = storage;
    measuredStorage.totalSize = 7;
    EXPECT_TRUE(storage.equals(measuredStorage));
    EXPECT_FALSE(storage.equals(MountPoint("\\My Flash Disk")));

    // Different kinds never match, whatever their texts.
    EXPECT_FALSE(card.equals(MountPoint("/media/CARD/")));
    EXPECT_FALSE(storage.equals(card));
    // Two plain BaseStorage objects match each other but not a derived kind, whose kind value
    // differs.
    EXPECT_TRUE(BaseStorage().equals(BaseStorage()));
    EXPECT_FALSE(BaseStorage().equals(card));
    EXPECT_EQ(card.kind, 1);
    EXPECT_EQ(storage.kind, 2);
}

} // namespace
