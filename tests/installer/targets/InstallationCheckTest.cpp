/*
 * Tests FindInstallation, which reports whether the current target already holds an installation
 * by looking for a "packages" file inside the target's install folder. Each test picks a target
 * through SetCurrentTarget. The fixture's destructor puts back an empty target. Cards are looked
 * at directly on the PC, while devices are reached through the emulated device link. When the link
 * cannot be reached, the user is asked through the scripted UI, and its record of questions shows
 * whether any prompt happened.
 */
#include "installer/targets/InstallationCheck.h"

#include "installer/support/EmulatedDevice.h"
#include "installer/support/ScriptedUi.h"
#include "installer/targets/CurrentTarget.h"
#include "support/TempDir.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace {

using namespace wizard;
using testsupport::TempDir;
using testsupport::WriteFile;
using wizardtest::EmulatedDevice;
using wizardtest::ScopedEnv;
using wizardtest::ScriptedUi;

class InstallationCheckTest : public ::testing::Test
{
protected:
    // The current target outlives each test, so it is cleared when the fixture goes away.
    ~InstallationCheckTest() override { SetCurrentTarget(CurrentTarget()); }

    static void ChooseCard(const std::string& root)
    {
        CurrentTarget target;
        target.kindChosen = true;
        // The root gets a trailing slash, matching the roots the install path is built from.
        target.drive = LogicalDrive("card", root + "/");
        SetCurrentTarget(target);
    }
    static void ChooseDevice(const std::string& path)
    {
        CurrentTarget target;
        target.device = true;
        target.kindChosen = true;
        target.mountPoint = MountPoint(path);
        SetCurrentTarget(target);
    }
};

TEST_F(InstallationCheckTest, CardHoldsThePackageDatabaseOfItsInstallFolder)
{
    struct Case
    {
        const char* file; // written on the card, or none
        Installation found;
    };
    // Only a file named exactly "packages" inside the install folder counts. "package.dat" there
    // gives Missing, and so does "packages" at the card's root.
    const Case cases[] = {
        {nullptr, Installation::Missing},
        {"Trevandor Car Navigation/packages", Installation::Present},
        {"Trevandor Car Navigation/package.dat", Installation::Missing},
        {"packages", Installation::Missing},
        // An earlier release's folder is the install folder while the default one is absent.
        {"RozAza/RozAza/packages", Installation::Present},
    };
    for (const Case& c : cases) {
        TempDir card;
        if (c.file)
            WriteFile(card / c.file, "db");
        ChooseCard(card.Path());
        ScriptedUi ui;
        EXPECT_EQ(FindInstallation(ui), c.found) << (c.file ? c.file : "-");
        // Looking on a card asks the user nothing in any of these cases.
        EXPECT_TRUE(ui.asked.empty());
    }
}

TEST_F(InstallationCheckTest, DeviceIsAskedThroughTheLink)
{
    EmulatedDevice device;
    // The install folder exists but holds no packages file yet, so it alone gives Missing.
    std::filesystem::create_directories(device / "Storage Card/Trevandor Car Navigation");
    ChooseDevice("\\Storage Card");
    ScriptedUi ui;
    EXPECT_EQ(FindInstallation(ui), Installation::Missing);
    WriteFile(device / "Storage Card/Trevandor Car Navigation/packages", "db");
    EXPECT_EQ(FindInstallation(ui), Installation::Present);
    // Another mount point of the same device has no such file.
    ChooseDevice("\\My Flash Disk");
    EXPECT_EQ(FindInstallation(ui), Installation::Missing);
    EXPECT_TRUE(ui.asked.empty());
}

TEST_F(InstallationCheckTest, UnreachableDeviceIsUnknownOnceTheUserGivesUp)
{
    EmulatedDevice device;
    WriteFile(device / "Storage Card/Trevandor Car Navigation/packages", "db");
    ChooseDevice("\\Storage Card");
    // With QND_DEVICE_DIR unset, the link cannot be reached even though the file exists on the
    // emulated device.
    ScopedEnv noFolder("QND_DEVICE_DIR", nullptr);
    ScriptedUi ui;
    // The user is asked twice: the yes leads to another attempt and a second question, and the no
    // ends it with Unknown rather than Missing.
    ui.Expect(kResultYes);
    ui.Expect(kResultNo);
    EXPECT_EQ(FindInstallation(ui), Installation::Unknown);
    ASSERT_EQ(ui.asked.size(), 2u);
    EXPECT_EQ(ui.asked[1].textKey, "MB_TEXT_ERRCONNDEV");
}

} // namespace
