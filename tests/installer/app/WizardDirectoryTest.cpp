/*
 * Checks how ResolveWizardDirectory picks the wizard's working folder from a program folder and an
 * installed flag. A TempDir from the user configuration that names an existing folder wins and is
 * returned as written, with "/" added when no separator ends it. Otherwise inst_data is created
 * beside the program. When the program is installed, or inst_data cannot be created, a folder
 * under XDG_DATA_HOME is created and used instead. The fixture gives each test fresh config, data
 * and work homes through the environment.
 */
#include "installer/app/WizardDirectory.h"

#include "platform/UserConfig.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace {

using testsupport::ScopedEnv;
using testsupport::TempDir;
using wizard::ResolveWizardDirectory;
namespace fs = std::filesystem;

class WizardDirectoryTest : public ::testing::Test
{
protected:
    TempDir config;
    TempDir data;
    TempDir work;
    ScopedEnv configHome{"XDG_CONFIG_HOME", config.Path()};
    ScopedEnv dataHome{"XDG_DATA_HOME", data.Path()};
    // The program folder itself does not exist, so the resolver has to create the whole path down
    // to inst_data.
    std::string program = work / "program/";

    // Overwrites the whole user configuration file with a single TempDir line.
    void SetTempDir(const std::string& value)
    {
        testsupport::WriteFile(platform::UserConfigPath(), "TempDir=" + value + "\n");
    }
};

TEST_F(WizardDirectoryTest, BesideTheProgramWithoutConfiguration)
{
    EXPECT_EQ(ResolveWizardDirectory(program, false), program + "inst_data/");
    EXPECT_TRUE(fs::is_directory(program + "inst_data"));
    // Here the program folder is passed without a trailing slash.
    EXPECT_EQ(ResolveWizardDirectory(work / "other", false), work / "other/inst_data/")
        << "a separator is added";
}

TEST_F(WizardDirectoryTest, ExistingTempDirIsUsedAsItIs)
{
    fs::create_directory(work / "chosen");
    const std::pair<std::string, std::string> cases[] = {
        {work / "chosen", work / "chosen/"},
        {work / "chosen/", work / "chosen/"},
        {work.Path() + "\\chosen\\", work.Path() + "\\chosen\\"},
    };
    for (const auto& [value, directory] : cases) {
        SetTempDir(value);
        EXPECT_EQ(ResolveWizardDirectory(program, false), directory) << value;
    }
    // No inst_data is created when TempDir is used.
    EXPECT_FALSE(fs::exists(program + "inst_data"));
}

TEST_F(WizardDirectoryTest, MissingOrEmptyTempDirIsIgnored)
{
    // A TempDir naming a missing folder is neither created nor used, and an empty value is treated
    // as absent.
    for (const std::string& value : {work / "missing", std::string()}) {
        SetTempDir(value);
        EXPECT_EQ(ResolveWizardDirectory(program, false), program + "inst_data/") << value;
    }
    EXPECT_FALSE(fs::exists(work / "missing"));
}

TEST_F(WizardDirectoryTest, ReadOnlyProgramFolderFallsBackToTheDataHome)
{
    // Nothing can be created below a device file, whoever runs the test.
    EXPECT_EQ(ResolveWizardDirectory("/dev/null/program/", false), data / "Trevandor Car Wizard/");
    // The fallback folder under the data home is created as well as returned.
    EXPECT_TRUE(fs::is_directory(data / "Trevandor Car Wizard"));
}

TEST_F(WizardDirectoryTest, InstalledProgramWorksInTheDataHomeEvenWhereItsFolderIsWritable)
{
    // Root may write to /usr/bin; the working folder must not land there.
    EXPECT_EQ(ResolveWizardDirectory(program, true), data / "Trevandor Car Wizard/");
    EXPECT_FALSE(fs::exists(program + "inst_data"));

    fs::create_directory(work / "chosen");
    SetTempDir(work / "chosen");
    EXPECT_EQ(ResolveWizardDirectory(program, true), work / "chosen/") << "the user's choice still wins";
}

} // namespace
