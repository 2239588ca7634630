// Runs the installer program itself, as a user would start it. The program
// then waits for the user in its wizard, so each run is ended from here once
// the start-up has done what is checked.

#include "platform/Paths.h"
#include "support/ChildProcess.h"
#include "support/TempDir.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <thread>
#include <unistd.h>

namespace {

using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;
namespace fs = std::filesystem;

// Gives an empty string for a file not yet written, so the polling checks can run before the
// program has created its log.
std::string ReadIfThere(const std::string& path)
{
    return fs::exists(path) ? ReadFile(path) : std::string();
}

// Each test gets fresh config, data and work folders, and runs a copy of the built program placed
// in work/bin.
class ProgramRunTest : public ::testing::Test
{
protected:
    TempDir config;
    TempDir data;
    TempDir work;

    void SetUp() override
    {
        // Every test runs this program, so the fixture fails at once when it has not been built.
        const std::string program = platform::ProgramFolder() + "quendel-wizard";
        ASSERT_TRUE(fs::exists(program))
            << "build the program first: cmake --build build --target quendel-wizard";
        // A copy in a folder of its own, so that "beside the program" is ours.
        fs::create_directory(work / "bin");
        fs::copy_file(program, work / "bin/quendel-wizard");
    }

    // Starts the program and waits until `ready` holds; answers whether it
    // did, with the program still running then (its windows up). The program
    // is ended afterwards either way.
    bool RunUntil(const std::vector<std::string>& arguments, const std::function<bool()>& ready)
    {
        testsupport::ChildOptions options;
        // The XDG folders keep the program's user configuration and data home inside the fixture,
        // and the offscreen platform lets its windows open without a display.
        options.environment = {{"XDG_CONFIG_HOME", config.Path()},
                               {"XDG_DATA_HOME", data.Path()},
                               {"QT_QPA_PLATFORM", "offscreen"},
                               // A library without the link's functions: the start-up warns
                               // and goes on with memory cards only.
                               {"QND_RAPI_LIBRARY", "libm.so.6"}};
        // Started from "/", so any folder that turns up beside the copy shows the program located
        // it through its own path rather than the working folder.
        options.workingDirectory = "/";
        const std::string program = work / "bin/quendel-wizard";
        m_process = std::make_unique<testsupport::ChildProcess>(program, arguments, options);
        if (!m_process->Started()) {
            ADD_FAILURE() << "cannot start " << program;
            return false;
        }
        bool held = false;
        // Polls every 20 ms for at most 60000 ms of summed sleep, which is 3000 checks, and stops
        // early if the program exits by itself. The check runs before each sleep, so a condition
        // that already holds costs no wait.
        for (int waited = 0; waited < 60000 && m_process->Running(); waited += 20) {
            if (ready()) {
                held = true;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // Running is read again after the loop, so a program that quit just as the condition held
        // counts as a failure. A live program is sent SIGTERM and waited for, so it cannot touch
        // the fixture's folders later.
        const bool running = m_process->Running();
        if (running) {
            m_process->Signal(SIGTERM);
            m_process->Wait();
        }
        return held && running;
    }

    // Out and Err return what the child has written so far and stay readable after RunUntil ended
    // it; both are empty before the first run.
    std::string Out() { return m_process ? m_process->OutputSoFar() : std::string(); }
    std::string Err() { return m_process ? m_process->ErrorsSoFar() : std::string(); }

private:
    std::unique_ptr<testsupport::ChildProcess> m_process;
};

// On a first start the program creates inst_data beside its copy, writes the default .ini there,
// and logs the library warning but no Info line to the file.
TEST_F(ProgramRunTest, FirstStartCreatesWizardDirectorySettingsAndLog)
{
    const std::string wizardDir = work / "bin/inst_data";
    const std::string logFile = wizardDir + "/quendel-wizard.log";
    // The ready check waits for both the working-folder line on stdout and the warning in the log
    // file, since the assertions below need both.
    ASSERT_TRUE(RunUntil({"only_install", "x", "1031"},
                         [&] {
                             return Out().find("working folder") != std::string::npos
                                    && ReadIfThere(logFile).find("lacks required functions")
                                           != std::string::npos;
                         }))
        << Out() << Err();
    // The printed folder ends with "/" and a newline.
    EXPECT_NE(Out().find("working folder " + wizardDir + "/\n"), std::string::npos) << Out();
    EXPECT_EQ(Err().find("logging configuration refused"), std::string::npos) << Err();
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
    const std::string log = ReadFile(logFile);
    EXPECT_EQ(log.rfind("*** Starting at ", 0), 0u) << log;
    EXPECT_NE(log.find("] W ["), std::string::npos) << log;
    EXPECT_NE(log.find(":MelcoraWizard: "), std::string::npos) << log;
    EXPECT_EQ(log.find("Wizard using directory"), std::string::npos) << "Info stays out of the file";

    // A second start keeps the settings and appends to the log.
    WriteFile(wizardDir + "/quendel-wizard.ini", "[LOG]\nFile.Info = MelcoraWizard\n");
    ASSERT_TRUE(RunUntil({},
                         [&] {
                             // Searching from log.size() only matches text that the second run
                             // appended.
                             return ReadIfThere(logFile).find("Starting the main dialog", log.size())
                                    != std::string::npos;
                         }))
        << Out() << Err();
    const std::string second = ReadFile(logFile);
    // The first run's content is kept byte for byte, which shows the log is appended to rather
    // than truncated.
    EXPECT_EQ(second.substr(0, log.size()), log);
    EXPECT_NE(second.find("Wizard using directory: '" + wizardDir + "/'", log.size()), std::string::npos)
        << second;
}

// A TempDir in the user configuration takes the place of inst_data beside the program. The bad
// Ring.Spec goes to stderr, while File.Warning still brings the wizard's warning into the log.
TEST_F(ProgramRunTest, TempDirAndARefusedRingSpec)
{
    fs::create_directory(work / "chosen");
    // The user configuration file under XDG_CONFIG_HOME holds the TempDir key that names the
    // wizard folder.
    WriteFile(config / "Trevandor/Car NavigationWizard.conf", "TempDir=" + work / "chosen" + "\n");
    WriteFile(work / "chosen/quendel-wizard.ini",
              "[LOG]\nFile.Warning=ALL\nRing.Warning=ALL\nRing.Spec=7,x=y\n");
    ASSERT_TRUE(RunUntil({},
                         [&] {
                             return ReadIfThere(work / "chosen/quendel-wizard.log").find(":MelcoraWizard: ")
                                    != std::string::npos;
                         }))
        << Out() << Err();
    EXPECT_NE(Err().find("Ring.Spec"), std::string::npos) << Err();
    EXPECT_FALSE(fs::exists(work / "bin/inst_data"));
    EXPECT_FALSE(fs::exists(work / "chosen/quendel-wizard.err"));
}

} // namespace
