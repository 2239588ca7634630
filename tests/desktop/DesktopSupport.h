#pragma once

// What the tests of the real program on a desktop share: an X server (Xvfb)
// with a window manager (openbox), the tools that look at it and type into
// it (xdotool, xprop), and the programs a test starts and ends.

#include "support/ChildProcess.h"
#include "support/TempDir.h"
#include "support/http/LocalHttpServer.h"

#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <regex>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

namespace desktoptest {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using testsupport::ReadFile;
using testsupport::WriteFile;

constexpr auto kPatience = 20s;

// The program's path, found on PATH when it has no folder; empty when it is not there.
std::string Which(const std::string& name);

// A program started by the test, ended (SIGTERM) with the test.
class Child
{
public:
    Child() = default;
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child() { Stop(); }

    // Starts `argv` with `environment`; standard output and error go to
    // `log`; `keepFd` is passed on as descriptor 3.
    bool Start(std::vector<std::string> argv, std::vector<std::string> environment, const std::string& log,
               int keepFd = -1);
    pid_t Pid() const { return m_pid; }
    bool Running();
    // The exit code once it has ended within `patience`.
    std::optional<int> Wait(std::chrono::milliseconds patience);
    void Stop();

private:
    pid_t m_pid = -1;
    std::optional<int> m_exit;
};

// Runs a tool to its end and answers its standard output.
std::string RunTool(std::vector<std::string> argv, const std::vector<std::string>& environment);

struct Geometry
{
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const Geometry&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Geometry& geometry);

// An X server with a window manager, and the tools that look at it and type into it.
class Desktop
{
public:
    // Empty when everything could be started; otherwise why not.
    std::string Start(const std::string& folder);

    std::vector<std::string> Environment() const;
    std::string Tool(const std::string& name, std::vector<std::string> arguments) const;

    // The visible windows of a process, by their role (the installer's
    // dialogs name their class; message boxes "MessageBox").
    std::map<std::string, std::string> Windows(pid_t pid) const;
    // Waits until a window of `role` shows; its id, or empty.
    std::string WaitFor(pid_t pid, const std::string& role) const;
    bool WaitGone(pid_t pid, const std::string& role) const;
    // Gives `window` the focus and types `keys` (xdotool's names) into it.
    void Keys(const std::string& window, const std::string& keys) const;
    Geometry Place(const std::string& window) const;

    std::string display;

private:
    Child m_server;
    Child m_windowManager;
    std::map<std::string, std::string> m_tools;
};

// The real quendel-wizard on a desktop, in a folder of its own with its
// translations, against the demo catalogue served on loopback, onto a card
// folder. Skipped, with the reason, where the desktop cannot start.
class WizardOnDesktop : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const std::string reason = desktop.Start(work.Path());
        if (!reason.empty())
            GTEST_SKIP() << "no desktop to run the windows on: " << reason;
        ASSERT_TRUE(fs::exists(QND_WIZARD_PROGRAM)) << "build quendel-wizard first";

        // The program with its translations and package.dat, in a folder of
        // its own, so that its working folder "inst_data" beside it is ours.
        const fs::path built = fs::path(QND_WIZARD_PROGRAM).parent_path();
        fs::create_directories(work / "bin");
        fs::copy_file(QND_WIZARD_PROGRAM, work / "bin/quendel-wizard");
        fs::create_directory_symlink(built / "locales", work / "bin/locales");
        fs::create_symlink(built / "package.dat", work / "bin/package.dat");
        fs::create_directories(work / "card");
        fs::create_directories(work / "runtime");
        fs::permissions(work / "runtime", fs::perms::owner_all);

        ASSERT_EQ(RunTool({QND_SERVER_PROGRAM, "demo-content", QND_DEMO_PACKAGES_DIR, work / "packages"}, {}),
                  "");
        ServeTheDemo();
    }

    // A local server with the demo catalogue, built by quendel-server for
    // the server's address.
    void ServeTheDemo()
    {
        server = std::make_unique<testsupport::LocalHttpServer>();
        fs::remove_all(work / "site");
        RunTool(
            {QND_SERVER_PROGRAM, "build", work / "packages", work / "site", "--base-url", server->Url("/")},
            {});
        ASSERT_TRUE(fs::exists(work / "site/updates.xml"));
        server->AddFixed("/", 200, ReadFile(work / "site/updates.xml"), "text/xml");
        server->AddFolder("/files/", work / "site/files");
    }

    // The settings the program starts with: its catalogue address and a log
    // of what it tells the user (the progress dialogs' figures, as debug lines).
    void WriteSettings()
    {
        WriteFile(work / "bin/inst_data/quendel-wizard.ini",
                  "[LOG]\nFile.Error = ALL\nFile.Warning = ALL\nFile.Info = MelcoraWizard\n"
                  "File.Debug = MelcoraWizard\n"
                  "[Updater]\nPackagesUrl = "
                      + server->Url("/") + "\n");
    }
    // The settings as the last run left them, with the current server's address.
    void UpdateServerAddress()
    {
        const std::string path = work / "bin/inst_data/quendel-wizard.ini";
        static const std::regex address("PackagesUrl(\\s*)=(\\s*)[^\\r\\n]*");
        WriteFile(path, std::regex_replace(ReadFile(path), address, "PackagesUrl$1=$2" + server->Url("/")));
    }
    // Starts the program in `language` (an LCID), with `environment` added to its own.
    bool StartWizard(const std::string& language, const std::vector<std::string>& extra = {})
    {
        WriteFile(work / "config/Trevandor/Car NavigationWizard.conf", "Language=" + language + "\n");
        std::vector<std::string> environment = desktop.Environment();
        for (const std::string& entry : std::vector<std::string>{
                 "QT_QPA_PLATFORM=xcb", "XDG_CONFIG_HOME=" + (work / "config"),
                 "XDG_DATA_HOME=" + (work / "data"), "XDG_RUNTIME_DIR=" + (work / "runtime"),
                 "QND_CARD_DIRS=" + (work / "card"), std::string("QND_RAPI_LIBRARY=/nonexistent/librapi.so"),
                 std::string("LANG=en_US.UTF-8")})
            environment.push_back(entry);
        environment.insert(environment.end(), extra.begin(), extra.end());
        return wizard.Start({work / "bin/quendel-wizard"}, environment, work / "wizard.out");
    }
    std::string Log() const
    {
        return fs::exists(work / "bin/inst_data/quendel-wizard.log")
                   ? ReadFile(work / "bin/inst_data/quendel-wizard.log")
                   : std::string();
    }
    // Waits until the log holds `text` after `from`.
    bool WaitForLog(const std::string& text, size_t from = 0) const
    {
        const auto until = std::chrono::steady_clock::now() + kPatience;
        while (Log().find(text, from) == std::string::npos) {
            if (std::chrono::steady_clock::now() > until)
                return false;
            std::this_thread::sleep_for(100ms);
        }
        return true;
    }
    std::string Window(const std::string& role) { return desktop.WaitFor(wizard.Pid(), role); }

    testsupport::TempDir work;
    Desktop desktop;
    std::unique_ptr<testsupport::LocalHttpServer> server;
    Child wizard;
};

} // namespace desktoptest
