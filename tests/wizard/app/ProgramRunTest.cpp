// Runs the installer program itself, as a user would start it.

#include "platform/Paths.h"
#include "support/TempDir.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/wait.h>

namespace {

using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;
namespace fs = std::filesystem;

struct Outcome
{
    int exitCode = -1;
    std::string out;
    std::string err;
};

class ProgramRunTest : public ::testing::Test
{
protected:
    TempDir config;
    TempDir data;
    TempDir work;

    void SetUp() override
    {
        const std::string program = platform::ProgramFolder() + "quendel-wizard";
        ASSERT_TRUE(fs::exists(program))
            << "build the program first: cmake --build build --target quendel-wizard";
        // A copy in a folder of its own, so that "beside the program" is ours.
        fs::create_directory(work / "bin");
        fs::copy_file(program, work / "bin/quendel-wizard");
    }

    Outcome Start(const std::string& arguments = "")
    {
        const std::string command = "cd / && env XDG_CONFIG_HOME='" + config.Path() + "' XDG_DATA_HOME='"
                                    + data.Path() + "' '" + work / "bin/quendel-wizard" + "' " + arguments
                                    + " >'" + work / "stdout" + "' 2>'" + work / "stderr" + "'";
        const int status = std::system(command.c_str());
        Outcome run;
        run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        run.out = ReadFile(work / "stdout");
        run.err = ReadFile(work / "stderr");
        return run;
    }
};

TEST_F(ProgramRunTest, FirstStartCreatesWizardDirectorySettingsAndLog)
{
    const Outcome run = Start("only_install x 1031");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.err, "");
    const std::string wizardDir = work / "bin/inst_data";
    EXPECT_NE(run.out.find("working folder " + wizardDir + "/;"), std::string::npos) << run.out;
    ASSERT_TRUE(fs::is_directory(wizardDir));
    EXPECT_EQ(ReadFile(wizardDir + "/quendel-wizard.ini"), "\r\n[LOG]\r\n"
                                                           "Debugger.Error\t\t=\tALL\r\n"
                                                           "Debugger.Warning\t\t=\tALL\r\n"
                                                           "Debugger.Info\t\t=\t\r\n"
                                                           "Debugger.Debug\t\t=\tMelcoraWizard\r\n"
                                                           "File.Error\t\t=\tALL\r\n"
                                                           "File.Warning\t\t=\tALL\r\n"
                                                           "File.Info\t\t=\t\r\n"
                                                           "File.Debug\t\t=\t\r\n");
    const std::string log = ReadFile(wizardDir + "/quendel-wizard.log");
    EXPECT_EQ(log.rfind("*** Starting at ", 0), 0u) << log;
    EXPECT_NE(log.find("] W ["), std::string::npos) << log;
    EXPECT_NE(log.find(":MelcoraWizard: "), std::string::npos) << log;
    EXPECT_EQ(log.find("Wizard using directory"), std::string::npos) << "Info stays out of the file";

    // A second start keeps the settings and appends to the log.
    WriteFile(wizardDir + "/quendel-wizard.ini", "[LOG]\nFile.Info = MelcoraWizard\n");
    EXPECT_EQ(Start().exitCode, 0);
    const std::string second = ReadFile(wizardDir + "/quendel-wizard.log");
    EXPECT_EQ(second.substr(0, log.size()), log);
    EXPECT_NE(second.find("Wizard using directory: '" + wizardDir + "/'", log.size()), std::string::npos)
        << second;
}

TEST_F(ProgramRunTest, TempDirAndARefusedRingSpec)
{
    fs::create_directory(work / "chosen");
    WriteFile(config / "Trevandor/Car NavigationWizard.conf", "TempDir=" + work / "chosen" + "\n");
    WriteFile(work / "chosen/quendel-wizard.ini",
              "[LOG]\nFile.Warning=ALL\nRing.Warning=ALL\nRing.Spec=7,x=y\n");
    const Outcome run = Start();
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_NE(run.err.find("Ring.Spec"), std::string::npos) << run.err;
    EXPECT_NE(ReadFile(work / "chosen/quendel-wizard.log").find(":MelcoraWizard: "), std::string::npos);
    EXPECT_FALSE(fs::exists(work / "bin/inst_data"));
    EXPECT_FALSE(fs::exists(work / "chosen/quendel-wizard.err"));
}

} // namespace
