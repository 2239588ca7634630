// Runs the installer program itself, as a user would start it. The program
// then waits for the user in its wizard, so each run is ended from here once
// the start-up has done what is checked.

#include "platform/Paths.h"
#include "support/TempDir.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;
namespace fs = std::filesystem;

// Returns an empty string while the file doesn't exist yet, so the polling readiness checks can
// call it before the program has created its output files.
std::string ReadIfThere(const std::string& path)
{
    return fs::exists(path) ? ReadFile(path) : std::string();
}

// Each test gets fresh config, data and work folders. The program runs from a copy under work/bin,
// and its standard output and error are captured in work, so what it creates beside itself lands
// in this test's folder.
class ProgramRunTest : public ::testing::Test
{
protected:
    // Passed to the program as XDG_CONFIG_HOME.
    TempDir config;
    // Passed to the program as XDG_DATA_HOME.
    TempDir data;
    // Holds the program's copy in bin and the captured stdout and stderr.
    TempDir work;

    void SetUp() override
    {
        // The built program is looked for in the folder that platform::ProgramFolder() gives;
        // without it the test stops with a build hint.
        const std::string program = platform::ProgramFolder() + "quendel-wizard";
        ASSERT_TRUE(fs::exists(program))
            << "build the program first: cmake --build build --target quendel-wizard";
        // A copy in a folder of its own, so that "beside the program" is ours.
        fs::create_directory(work / "bin");
        // The work folder is new for each test, so the copy's destination never exists beforehand.
        fs::copy_file(program, work / "bin/quendel-wizard");
    }

    // Starts the program and waits until `ready` holds; answers whether it
    // did, with the program still running then (its windows up). The program
    // is ended afterwards either way.
    bool RunUntil(const std::vector<std::string>& arguments, const std::function<bool()>& ready)
    {
        // posix_spawn rather than fork: this test program may have threads running.
        std::vector<std::string> environment = {"XDG_CONFIG_HOME=" + config.Path(),
                                                "XDG_DATA_HOME=" + data.Path(), "QT_QPA_PLATFORM=offscreen",
                                                // A library without the link's functions: the start-up warns
                                                // and goes on with memory cards only.
                                                "QND_RAPI_LIBRARY=libm.so.6"};
        // Copies the rest of this test program's environment but skips the four names set above,
        // so each name appears once with the value given here. An entry without '=' is taken whole
        // as its name, because find returns npos and substr then keeps everything.
        for (char** variable = environ; *variable; ++variable) {
            const std::string entry = *variable;
            const std::string name = entry.substr(0, entry.find('='));
            if (name != "XDG_CONFIG_HOME" && name != "XDG_DATA_HOME" && name != "QT_QPA_PLATFORM"
                && name != "QND_RAPI_LIBRARY")
                environment.push_back(entry);
        }
        const std::string program = work / "bin/quendel-wizard";
        std::vector<std::string> line = {program};
        line.insert(line.end(), arguments.begin(), arguments.end());
        // Builds the null-terminated char* array that posix_spawn expects, pointing into the given
        // strings. `line` and `environment` must stay alive and unchanged until the spawn, which
        // they do as locals of this call.
        const auto pointers = [](std::vector<std::string>& texts) {
            std::vector<char*> result;
            for (std::string& text : texts)
                result.push_back(text.data());
            result.push_back(nullptr);
            return result;
        };
        std::vector<char*> argv = pointers(line);
        std::vector<char*> envp = pointers(environment);

        const std::string out = work / "stdout";
        const std::string err = work / "stderr";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The child starts in "/", so any folder it finds beside the program cannot come from its
        // current directory.
        posix_spawn_file_actions_addchdir_np(&actions, "/");
        // Descriptors 1 and 2 go to files that are truncated at each start, so Out() and Err()
        // show only the latest run.
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        pid_t pid = 0;
        // posix_spawn returns an error number instead of setting errno, and that number is what
        // the failure message reports.
        const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0) {
            ADD_FAILURE() << "cannot start " << program << ": " << spawned;
            return false;
        }
        bool held = false;
        bool running = true;
        // Polls every 20 ms for at most 60000 ms, that is 3000 rounds. waitpid with WNOHANG
        // answers 0 only while the child runs; an exit (the child is reaped then) or an error ends
        // the loop early.
        for (int waited = 0; waited < 60000 && running; waited += 20) {
            if (ready()) {
                held = true;
                break;
            }
            running = waitpid(pid, nullptr, WNOHANG) == 0;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // A program that exits after the loop is checked again here; only one still running now
        // counts, so `held && running` means ready with its windows up. Short-circuit skips
        // waitpid when the loop has already reaped the child.
        running = running && waitpid(pid, nullptr, WNOHANG) == 0;
        if (running) {
            // SIGTERM ends the wizard, which would otherwise wait for the user; the blocking
            // waitpid reaps it, so the next run starts only after this one is gone.
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
        return held && running;
    }

    // Reads the captures of the latest run.
    std::string Out() { return ReadIfThere(work / "stdout"); }
    std::string Err() { return ReadIfThere(work / "stderr"); }
};

// The first start must create the folder beside the program, default settings and a log. It also
// warns because QND_RAPI_LIBRARY points at a library that lacks the link's functions.
TEST_F(ProgramRunTest, FirstStartCreatesWizardDirectorySettingsAndLog)
{
    // The working folder is made beside the program's copy, not under the XDG folders.
    const std::string wizardDir = work / "bin/inst_data";
    const std::string logFile = wizardDir + "/quendel-wizard.log";
    ASSERT_TRUE(RunUntil({"only_install", "x", "1031"},
                         [&] {
                             // Ready once stdout names the working folder and the log file holds
                             // the warning about the library; either alone may come first.
                             return Out().find("working folder") != std::string::npos
                                    && ReadIfThere(logFile).find("lacks required functions")
                                           != std::string::npos;
                         }))
        << Out() << Err();
    // The folder is printed with a trailing slash and a newline.
    EXPECT_NE(Out().find("working folder " + wizardDir + "/\n"), std::string::npos) << Out();
    EXPECT_EQ(Err().find("logging configuration refused"), std::string::npos) << Err();
    ASSERT_TRUE(fs::is_directory(wizardDir));
    // The default settings are written byte for byte, with CRLF line ends and tab-separated keys;
    // File.Info and File.Debug are empty.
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
    // rfind with position 0 only matches at the start, so this checks that the log begins with the
    // start banner.
    EXPECT_EQ(log.rfind("*** Starting at ", 0), 0u) << log;
    // Warnings and MelcoraWizard debug lines reach the file, while the Info line is absent because
    // File.Info is empty in the defaults.
    EXPECT_NE(log.find("] W ["), std::string::npos) << log;
    EXPECT_NE(log.find(":MelcoraWizard: "), std::string::npos) << log;
    EXPECT_EQ(log.find("Wizard using directory"), std::string::npos) << "Info stays out of the file";

    // A second start keeps the settings and appends to the log.
    WriteFile(wizardDir + "/quendel-wizard.ini", "[LOG]\nFile.Info = MelcoraWizard\n");
    // The search starts after the first run's log, so only text appended by this run can make it
    // ready. The settings just written switch on File.Info.
    ASSERT_TRUE(RunUntil({},
                         [&] {
                             return ReadIfThere(logFile).find("Starting the main dialog", log.size())
                                    != std::string::npos;
                         }))
        << Out() << Err();
    const std::string second = ReadFile(logFile);
    // The first run's log stays as an unchanged prefix of the file.
    EXPECT_EQ(second.substr(0, log.size()), log);
    // With File.Info set, the Info line now appears in the appended part.
    EXPECT_NE(second.find("Wizard using directory: '" + wizardDir + "/'", log.size()), std::string::npos)
        << second;
}

// A TempDir entry in the settings under XDG_CONFIG_HOME chooses the working folder. The settings
// in that folder carry a Ring.Spec value the program refuses.
TEST_F(ProgramRunTest, TempDirAndARefusedRingSpec)
{
    fs::create_directory(work / "chosen");
    // The settings file is looked for under the test's config folder.
    WriteFile(config / "Trevandor/Car NavigationWizard.conf", "TempDir=" + work / "chosen" + "\n");
    WriteFile(work / "chosen/quendel-wizard.ini",
              "[LOG]\nFile.Warning=ALL\nRing.Warning=ALL\nRing.Spec=7,x=y\n");
    ASSERT_TRUE(RunUntil({},
                         [&] {
                             // Ready when a MelcoraWizard line reaches the log in the chosen
                             // folder.
                             return ReadIfThere(work / "chosen/quendel-wizard.log").find(":MelcoraWizard: ")
                                    != std::string::npos;
                         }))
        << Out() << Err();
    // The refusal is reported on stderr and names the key.
    EXPECT_NE(Err().find("Ring.Spec"), std::string::npos) << Err();
    // With TempDir given, nothing is made beside the program, and the refused spec leaves no .err
    // file in the chosen folder.
    EXPECT_FALSE(fs::exists(work / "bin/inst_data"));
    EXPECT_FALSE(fs::exists(work / "chosen/quendel-wizard.err"));
}

} // namespace
