/*
 * Checks copying files between the PC and the emulated device, and the helpers for listing,
 * testing, attributing and deleting device files. Progress records every block callback so tests
 * can check block sizes, running totals, the reported destination and a stop on request.
 * CopyToDevice sets the file's final attribute by its name and use. CopyFromDevice and the folder
 * helpers work over the connection made in SetUp. A second, unconnected RapiConnector shows what
 * happens without a link.
 */
#include "installer/rapi/DeviceFiles.h"

#include "installer/support/EmulatedDevice.h"
#include "platform/FileAttributes.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>

namespace {

using namespace wizard;
using testsupport::ReadFile;
using testsupport::WriteFile;
using wizardtest::EmulatedDevice;

// Collects what the copy reports for each block, across calls, until the test reads it.
struct Progress
{
    std::vector<uint64_t> blocks;
    std::vector<uint64_t> done;
    std::u16string destination;
    uint64_t size = 0;
    // Record returns false once this many blocks are recorded. A stopAfter of 1 stops after the
    // first block, because 1 < 1 is false.
    size_t stopAfter = SIZE_MAX;

    // Keeps the destination reported by the copy, the device path in its backslash form.
    static bool ToDevice(void* context, std::u16string_view destination, uint64_t block, uint64_t done,
                         uint64_t size)
    {
        auto* self = static_cast<Progress*>(context);
        self->destination = destination;
        return self->Record(block, done, size);
    }
    static bool FromDevice(void* context, uint64_t block, uint64_t done, uint64_t size)
    {
        return static_cast<Progress*>(context)->Record(block, done, size);
    }
    bool Record(uint64_t block, uint64_t total, uint64_t fileSize)
    {
        blocks.push_back(block);
        done.push_back(total);
        size = fileSize;
        return blocks.size() < stopAfter;
    }
};

std::string Pattern(size_t size)
{
    std::string data(size, '\0');
    for (size_t i = 0; i < size; ++i)
        data[i] = static_cast<char>(i * 7 + i / 251);
    return data;
}

bool ReadOnly(const std::string& path)
{
    const auto attributes = platform::GetFileAttributes(path);
    // A file whose attributes cannot be read counts as not read-only.
    return attributes && (*attributes & platform::kAttributeReadOnly);
}

class DeviceFilesTest : public testing::Test
{
protected:
    void SetUp() override
    {
        std::filesystem::create_directories(device / "Storage Card");
        ASSERT_TRUE(Connect(connector));
    }

    testsupport::TempDir pc;
    EmulatedDevice device;
    RapiConnector connector;
};

TEST_F(DeviceFilesTest, CopyToDeviceCreatesFoldersAndEndsReadOnly)
{
    const std::string content = Pattern(150000);
    WriteFile(pc / "maps/europe.map", content);
    Progress progress;
    // The destination is given with forward slashes and folders that do not exist yet; the copy
    // creates them.
    ASSERT_EQ(CopyToDevice(connector, pc / "maps/europe.map",
                           "/Storage Card/Trevandor Car Navigation/maps/europe.map", &Progress::ToDevice,
                           &progress),
              kDeviceCopyDone);
    const std::string copy = device / "Storage Card/Trevandor Car Navigation/maps/europe.map";
    EXPECT_EQ(ReadFile(copy), content);
    EXPECT_TRUE(ReadOnly(copy));
    EXPECT_EQ(progress.destination, u"\\Storage Card\\Trevandor Car Navigation\\maps\\europe.map");
    // Blocks are 65536 bytes, so 150000 bytes go as two full blocks and a last one of 18928.
    EXPECT_EQ(progress.blocks, (std::vector<uint64_t>{65536, 65536, 150000 - 131072}));
    EXPECT_EQ(progress.done, (std::vector<uint64_t>{65536, 131072, 150000}));
    EXPECT_EQ(progress.size, 150000u);
}

TEST_F(DeviceFilesTest, OnlyCvarsStaysWritableAndReadOnlyCopiesAreReplaced)
{
    WriteFile(pc / "cvars.bin", "settings");
    WriteFile(pc / "skin.dat", "skin");
    WriteFile(pc / "Fuel", "a favourites category");
    // The second round copies over files the first round may have made read-only, so replacing
    // must succeed.
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(
            CopyToDevice(connector, pc / "cvars.bin", "\\Storage Card\\app\\cvars.bin", nullptr, nullptr),
            kDeviceCopyDone);
        EXPECT_EQ(CopyToDevice(connector, pc / "skin.dat", "\\Storage Card\\app\\skin.dat", nullptr, nullptr),
                  kDeviceCopyDone);
        // What the navigator writes to stays writable, whatever its name.
        EXPECT_EQ(CopyToDevice(connector, pc / "Fuel", "\\Storage Card\\app\\favorites\\Fuel", nullptr,
                               nullptr, DeviceFileUse::kNavigatorData),
                  kDeviceCopyDone);
    }
    // Only cvars.bin and files copied as kNavigatorData stay writable; other files end read-only.
    EXPECT_FALSE(ReadOnly(device / "Storage Card/app/cvars.bin"));
    EXPECT_TRUE(ReadOnly(device / "Storage Card/app/skin.dat"));
    EXPECT_EQ(ReadFile(device / "Storage Card/app/skin.dat"), "skin");
    EXPECT_FALSE(ReadOnly(device / "Storage Card/app/favorites/Fuel"));
    EXPECT_EQ(ReadFile(device / "Storage Card/app/favorites/Fuel"), "a favourites category");
}

TEST_F(DeviceFilesTest, CopyToDeviceFailures)
{
    WriteFile(pc / "file.bin", Pattern(70000));
    WriteFile(device / "Storage Card/blocker", "a file where a folder is needed");

    Progress stop;
    stop.stopAfter = 1;
    EXPECT_EQ(
        CopyToDevice(connector, pc / "file.bin", "\\Storage Card\\stopped.bin", &Progress::ToDevice, &stop),
        kDeviceCopyStopped);
    EXPECT_EQ(stop.blocks.size(), 1u);
    // The stop comes after the first block, so the device file keeps just those 65536 bytes.
    EXPECT_EQ(std::filesystem::file_size(device / "Storage Card/stopped.bin"), 65536u);

    EXPECT_EQ(CopyToDevice(connector, pc / "missing.bin", "\\Storage Card\\x.bin", nullptr, nullptr),
              kDeviceCopySourceUnreadable);
    // A file named "blocker" stands where a folder is needed, so the destination cannot be
    // created.
    EXPECT_EQ(CopyToDevice(connector, pc / "file.bin", "\\Storage Card\\blocker\\x.bin", nullptr, nullptr),
              kDeviceCopyDestinationNotCreated);
    EXPECT_EQ(CopyToDevice(connector, pc / "file.bin", "\\..\\outside.bin", nullptr, nullptr),
              kDeviceCopyDestinationNotCreated);
    // The path above the device root was refused, so nothing appears next to the device folder.
    EXPECT_FALSE(std::filesystem::exists(device.Path() + "/../outside.bin"));

    RapiConnector notConnected;
    // A connector that never connected fails before any file is made on the device.
    EXPECT_EQ(CopyToDevice(notConnected, pc / "file.bin", "\\Storage Card\\y.bin", nullptr, nullptr),
              kDeviceCopyNotConnected);
    EXPECT_FALSE(std::filesystem::exists(device / "Storage Card/y.bin"));
}

TEST_F(DeviceFilesTest, CopyFromDevice)
{
    const std::string content = Pattern(200000);
    WriteFile(device / "Storage Card/app/packages", content);
    Progress progress;
    ASSERT_TRUE(CopyFromDevice(connector, "\\Storage Card\\app\\packages", pc / "packages",
                               &Progress::FromDevice, &progress));
    EXPECT_EQ(ReadFile(pc / "packages"), content);
    EXPECT_EQ(progress.done.back(), 200000u);
    EXPECT_EQ(progress.size, 200000u);
    // At 65536 bytes a block, 200000 bytes take three full blocks and one of 3392, four calls in
    // all.
    EXPECT_EQ(progress.blocks.size(), 4u);

    Progress stop;
    stop.stopAfter = 2;
    // Stopping after the second block makes the copy fail.
    EXPECT_FALSE(CopyFromDevice(connector, "\\Storage Card\\app\\packages", pc / "stopped",
                                &Progress::FromDevice, &stop));
    EXPECT_FALSE(CopyFromDevice(connector, "\\Storage Card\\app\\missing", pc / "missing", nullptr, nullptr));
    EXPECT_FALSE(CopyFromDevice(connector, "\\Storage Card\\app\\packages", pc / "no/such/folder/packages",
                                nullptr, nullptr));
    RapiConnector notConnected;
    EXPECT_FALSE(
        CopyFromDevice(notConnected, "\\Storage Card\\app\\packages", pc / "copy", nullptr, nullptr));
    // A failed copy over an unconnected connector leaves no local file behind.
    EXPECT_FALSE(std::filesystem::exists(pc / "copy"));
}

TEST_F(DeviceFilesTest, FolderListingHasFilesOnly)
{
    WriteFile(device / "Storage Card/favorites/home.qfv", "1");
    WriteFile(device / "Storage Card/favorites/work.qfv", "2");
    std::filesystem::create_directories(device / "Storage Card/favorites/icons");
    for (const char* folder :
         {"\\Storage Card\\favorites", "\\Storage Card\\favorites\\", "/Storage Card/favorites"}) {
        std::vector<std::string> names = ListDeviceFolder(folder);
        // Sorted because the listing's order is not part of what is checked.
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{"home.qfv", "work.qfv"})) << folder;
    }
    EXPECT_TRUE(ListDeviceFolder("\\Storage Card\\nothing here").empty());
}

TEST_F(DeviceFilesTest, ExistenceAttributesAndDeletion)
{
    WriteFile(device / "Storage Card/app/cvars.bin", "x");
    EXPECT_TRUE(DeviceFileExists("\\Storage Card\\app\\cvars.bin"));
    EXPECT_FALSE(DeviceFileExists("\\Storage Card\\app\\other.bin"));
    // A folder does not count as an existing file.
    EXPECT_FALSE(DeviceFileExists("\\Storage Card\\app"));

    ASSERT_TRUE(SetDeviceFileAttributes("\\Storage Card\\app\\cvars.bin", platform::kAttributeReadOnly));
    // A read-only file cannot be deleted, and DeviceLastError gives the device's code.
    EXPECT_FALSE(DeleteDeviceFile("\\Storage Card\\app\\cvars.bin"));
    EXPECT_EQ(DeviceLastError(), 5u);
    ASSERT_TRUE(SetDeviceFileAttributes("\\Storage Card\\app\\cvars.bin", platform::kAttributeNormal));
    EXPECT_TRUE(DeleteDeviceFile("\\Storage Card\\app\\cvars.bin"));
    // Deleting a file that is gone fails with a different code.
    EXPECT_FALSE(DeleteDeviceFile("\\Storage Card\\app\\cvars.bin"));
    EXPECT_EQ(DeviceLastError(), 2u);
}

} // namespace
