/*
 * Checks connecting to the emulated device, with a direct Connect and with ConnectWithRetry, which
 * asks the user whether to try again. The emulator's folder and answer delay are set per test
 * through ScopedEnv. ScriptedUi gives scripted answers and records every question and busy-cursor
 * call. A translation file is loaded so the question's texts can be compared. The death test
 * checks that the cursor is left alone once the update lookup is marked running.
 */
#include "installer/rapi/RapiConnector.h"

#include "installer/localization/LocaleManager.h"
#include "installer/support/EmulatedDevice.h"
#include "installer/support/ScriptedUi.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace {

using namespace wizard;
using wizardtest::EmulatedDevice;
using wizardtest::ScopedEnv;
using wizardtest::ScriptedUi;

TEST(RapiConnectorTest, ConnectsToAConfiguredDevice)
{
    EmulatedDevice device;
    RapiConnector connector;
    EXPECT_TRUE(Connect(connector));
    EXPECT_TRUE(connector.connected);
    // Connecting again is allowed and keeps the connection.
    EXPECT_TRUE(Connect(connector));
}

TEST(RapiConnectorTest, DeviceWithoutFolderRefusesAndConnectorIsReset)
{
    EmulatedDevice device;
    RapiConnector connector;
    ASSERT_TRUE(Connect(connector));
    // Once the folder setting is removed, a new attempt fails and the connector is marked not
    // connected.
    ScopedEnv noFolder("QND_DEVICE_DIR", nullptr);
    EXPECT_FALSE(Connect(connector));
    EXPECT_FALSE(connector.connected);
}

TEST(RapiConnectorTest, DeviceAnsweringAfterTheLimitIsNotConnected)
{
    EmulatedDevice device;
    RapiConnector connector;
    // An answer delayed by 600 ms is past Connect's default limit.
    ScopedEnv slow("QND_DEVICE_CONNECT_DELAY_MS", "600");
    EXPECT_FALSE(Connect(connector));
    EXPECT_FALSE(connector.connected);
}

TEST(RapiConnectorTest, DeviceAnsweringWithinTheLimitIsConnected)
{
    EmulatedDevice device;
    RapiConnector connector;
    ScopedEnv slow("QND_DEVICE_CONNECT_DELAY_MS", "50");
    // The limit is raised to 2000 ms, well above the 50 ms delay.
    EXPECT_TRUE(Connect(connector, 2000));
}

TEST(RapiConnectorTest, YesRetriesUntilTheDeviceAnswers)
{
    EmulatedDevice device;
    testsupport::TempDir locales;
    testsupport::WriteFile(locales / "en.xml",
                           "<melcora><languagecode>1033</languagecode><translations>"
                           "<string code=\"MB_CAP_ERRCONNDEV\">No device</string>"
                           "<string code=\"MB_TEXT_ERRCONNDEV\">Connect the navigator and try again?</string>"
                           "</translations></melcora>");
    LocaleManager locale(locales.Path());
    locale.SelectLanguage(1033);

    // The first attempt fails on the 600 ms delay. The first Yes retries with that delay
    // unchanged, and the second Yes's action sets it to 0, so the following attempt connects.
    ScopedEnv slow("QND_DEVICE_CONNECT_DELAY_MS", "600");
    ScriptedUi ui;
    ui.Expect(kResultYes);
    ui.Expect(kResultYes, [] { setenv("QND_DEVICE_CONNECT_DELAY_MS", "0", 1); });
    RapiConnector connector;
    EXPECT_TRUE(ConnectWithRetry(connector, ui));
    EXPECT_TRUE(connector.connected);
    ASSERT_EQ(ui.asked.size(), 2u);
    const MessageRequest& question = ui.asked[0];
    EXPECT_EQ(question.captionKey, "MB_CAP_ERRCONNDEV");
    EXPECT_EQ(question.textKey, "MB_TEXT_ERRCONNDEV");
    EXPECT_EQ(question.caption, "No device");
    EXPECT_EQ(question.text, "Connect the navigator and try again?");
    EXPECT_EQ(question.icon, MessageIcon::Question);
    EXPECT_EQ(question.buttons, MessageButtons::YesNo);
    // The busy cursor is shown once for the whole retry loop and then cleared.
    EXPECT_EQ(ui.busyCalls, (std::vector<bool>{true, false}));
}

TEST(RapiConnectorTest, NoGivesUp)
{
    EmulatedDevice device;
    // With no folder the attempt fails, and the single No ends the loop.
    ScopedEnv noFolder("QND_DEVICE_DIR", nullptr);
    ScriptedUi ui;
    ui.Expect(kResultNo);
    RapiConnector connector;
    EXPECT_FALSE(ConnectWithRetry(connector, ui));
    EXPECT_EQ(ui.asked.size(), 1u);
    EXPECT_EQ(ui.busyCalls, (std::vector<bool>{true, false}));
}

TEST(RapiConnectorTest, ConnectedDeviceAsksNothing)
{
    EmulatedDevice device;
    ScriptedUi ui;
    RapiConnector connector;
    EXPECT_TRUE(ConnectWithRetry(connector, ui));
    // A device that answers at once leads to no question.
    EXPECT_TRUE(ui.asked.empty());
}

TEST(RapiConnectorDeathTest, AfterTheUpdateLookUpTheCursorIsLeftAlone)
{
    // The flag is process-wide and never cleared, so it is set in a child process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Exit code 0 only if the device connected, the lookup flag is still set and the busy cursor
    // was never touched.
    EXPECT_EXIT(
        {
            EmulatedDevice device;
            SetUpdateLookupRunning();
            ScriptedUi ui;
            RapiConnector connector;
            const bool connected = ConnectWithRetry(connector, ui);
            std::exit(connected && UpdateLookupRunning() && ui.busyCalls.empty() ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

} // namespace
