/*
 * Checks how the device link library is named and loaded, and that without it every device
 * operation fails without calling into it. RapiLibraryName prefers the QND_RAPI_LIBRARY variable,
 * then the Device/RapiLibrary setting, then librapi.so. LoadRapi and LoadRapiLibrary fill the
 * function table that RapiAvailable and Rapi() report, and a later load replaces an earlier one.
 * The first-use test runs in a child process because loading happens once per process.
 */
#include "installer/rapi/RapiFunctions.h"

#include "installer/rapi/DeviceAgent.h"
#include "installer/rapi/DeviceFiles.h"
#include "installer/rapi/RapiConnector.h"
#include "installer/support/EmulatedDevice.h"
#include "installer/support/ScriptedUi.h"
#include "support/MemorySettings.h"

#include <gtest/gtest.h>

namespace {

using namespace wizard;
using wizardtest::EmulatedDevice;
using wizardtest::ScopedEnv;

TEST(RapiFunctionsTest, LibraryNameComesFromEnvironmentThenSettingThenDefault)
{
    testsupport::MemorySettings configured;
    configured.SetString("Device", "RapiLibrary", "/opt/link/libcelink.so");
    testsupport::MemorySettings empty;
    {
        // A null value unsets the variable, so the lookup falls through to the settings. No
        // settings, and settings without the key, both give the default.
        ScopedEnv variable("QND_RAPI_LIBRARY", nullptr);
        EXPECT_EQ(RapiLibraryName(nullptr), "librapi.so");
        EXPECT_EQ(RapiLibraryName(&empty), "librapi.so");
        EXPECT_EQ(RapiLibraryName(&configured), "/opt/link/libcelink.so");
    }
    // Once set, the variable wins over the configured setting.
    ScopedEnv variable("QND_RAPI_LIBRARY", "/tmp/libemulated.so");
    EXPECT_EQ(RapiLibraryName(&configured), "/tmp/libemulated.so");
}

TEST(RapiFunctionsTest, EmulatorProvidesTheWholeTable)
{
    ScopedEnv variable("QND_RAPI_LIBRARY", wizardtest::EmulatorLibrary().c_str());
    // Null settings leave the library name to the variable set just above.
    LoadRapi(nullptr);
    EXPECT_TRUE(RapiAvailable());
    EXPECT_NE(Rapi().CeFindFirstFile, nullptr);
    EXPECT_NE(Rapi().CeFindClose, nullptr);
}

TEST(RapiFunctionsTest, WithoutTheLibraryNothingIsCalledAndEverythingFails)
{
    EmulatedDevice device;
    testsupport::WriteFile(device / "Storage Card/data.bin", "data");
    // Loading a library that cannot be found replaces the emulator the device loaded. The calls
    // below therefore fail on the empty table, although the file exists on the device.
    LoadRapiLibrary("libqnd-no-such-link.so");
    EXPECT_FALSE(RapiAvailable());
    EXPECT_EQ(Rapi().CeRapiInitEx, nullptr);

    RapiConnector connector;
    EXPECT_FALSE(Connect(connector));
    EXPECT_FALSE(DeployAgent(connector));
    EXPECT_FALSE(connector.agentDeployed);
    connector.connected = true; // even a connector that claims a connection gets nothing done
    connector.agentDeployed = true;
    std::string data;
    EXPECT_EQ(RunAgentCommand(connector, "GetMountPoints", "", data), kAgentNotRun);
    EXPECT_EQ(CopyToDevice(connector, device / "Storage Card/data.bin", "\\copy.bin", nullptr, nullptr),
              kDeviceCopyNotConnected);
    EXPECT_FALSE(
        CopyFromDevice(connector, "\\Storage Card\\data.bin", device / "back.bin", nullptr, nullptr));
    EXPECT_FALSE(DeviceFileExists("\\Storage Card\\data.bin"));
    EXPECT_TRUE(ListDeviceFolder("\\Storage Card").empty());
    EXPECT_FALSE(DeleteDeviceFile("\\Storage Card\\data.bin"));
    // No device call was made, so there is no device error to report.
    EXPECT_EQ(DeviceLastError(), 0u);
}

TEST(RapiFunctionsTest, LibraryWithoutTheLinkFunctionsIsNotAvailable)
{
    // This library loads but has none of the link functions, so availability depends on the
    // functions found, not on the load succeeding.
    LoadRapiLibrary("libm.so.6");
    EXPECT_FALSE(RapiAvailable());
    RapiConnector connector;
    EXPECT_FALSE(Connect(connector));
}

TEST(RapiFunctionsDeathTest, FirstUseLoadsTheConfiguredLibrary)
{
    // Loading happens once per process, so it is watched in a fresh one.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child exits with 0 only if Connect itself loaded the emulator named by the variable,
    // with the emulator pointed at an empty folder.
    EXPECT_EXIT(
        {
            testsupport::TempDir folder;
            ScopedEnv library("QND_RAPI_LIBRARY", wizardtest::EmulatorLibrary().c_str());
            ScopedEnv device("QND_DEVICE_DIR", folder.Path().c_str());
            RapiConnector connector;
            std::exit(Connect(connector) && RapiAvailable() ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

} // namespace
