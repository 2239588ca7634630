// The installer as a user meets it on a desktop: the real quendel-wizard
// program on a real X server (Xvfb) with a window manager (openbox), driven
// by keys through xdotool, against the demo catalogue on a local server and
// a card folder. It goes through Escape on each kind of window, an install
// cancelled by the user, a server that stops in the middle of a download, a
// question in Czech, and the main window's place after an install and at the
// next start. What the program showed is read back from the X server (the
// windows and their roles and places) and from its log (the texts of the
// questions and result pages). Skipped, with the reason, where Xvfb,
// openbox, xdotool or xprop is missing.

#include "support/ChildProcess.h"
#include "support/TempDir.h"
#include "support/http/LocalHttpServer.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testsupport::ExecPointers;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

constexpr auto kPatience = 20s;

// The program's path, found on PATH when it has no folder.
std::string Which(const std::string& name)
{
    const char* path = std::getenv("PATH");
    std::stringstream folders(path ? path : "");
    for (std::string folder; std::getline(folders, folder, ':');)
        if (!folder.empty() && access((folder + "/" + name).c_str(), X_OK) == 0)
            return folder + "/" + name;
    return {};
}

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
               int keepFd = -1)
    {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        if (keepFd >= 0)
            posix_spawn_file_actions_adddup2(&actions, keepFd, 3);
        std::vector<char*> args = ExecPointers(argv);
        std::vector<char*> env = ExecPointers(environment);
        const int spawned = posix_spawn(&m_pid, argv[0].c_str(), &actions, nullptr, args.data(), env.data());
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0)
            m_pid = -1;
        return spawned == 0;
    }
    pid_t Pid() const { return m_pid; }
    bool Running()
    {
        if (m_pid <= 0)
            return false;
        int status = 0;
        if (waitpid(m_pid, &status, WNOHANG) == 0)
            return true;
        m_exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        m_pid = -1;
        return false;
    }
    // The exit code once it has ended within `patience`.
    std::optional<int> Wait(std::chrono::milliseconds patience)
    {
        const auto until = std::chrono::steady_clock::now() + patience;
        while (Running() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(20ms);
        if (Running())
            return std::nullopt;
        return m_exit;
    }
    void Stop()
    {
        if (!Running())
            return;
        kill(m_pid, SIGTERM);
        if (!Wait(5s))
            kill(m_pid, SIGKILL);
        Wait(5s);
    }

private:
    pid_t m_pid = -1;
    std::optional<int> m_exit;
};

// Runs a tool to its end and answers its standard output.
std::string RunTool(std::vector<std::string> argv, const std::vector<std::string>& environment)
{
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> args = ExecPointers(argv);
    std::vector<std::string> env = environment;
    std::vector<char*> envp = ExecPointers(env);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(pipeFds[1]);
    std::string output;
    char buffer[4096];
    for (ssize_t got; spawned == 0 && (got = read(pipeFds[0], buffer, sizeof buffer)) > 0;)
        output.append(buffer, static_cast<size_t>(got));
    close(pipeFds[0]);
    if (spawned == 0)
        waitpid(pid, nullptr, 0);
    return output;
}

struct Geometry
{
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const Geometry&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Geometry& geometry)
{
    return out << geometry.width << "x" << geometry.height << "+" << geometry.x << "+" << geometry.y;
}

// An X server with a window manager, and the tools that look at it and type into it.
class Desktop
{
public:
    // Empty when everything could be started; otherwise why not.
    std::string Start(const std::string& folder)
    {
        for (const char* tool : {"Xvfb", "openbox", "xdotool", "xprop"}) {
            const std::string path = Which(tool);
            if (path.empty())
                return std::string(tool) + " is not installed (Debian: xvfb, openbox, xdotool, x11-utils)";
            m_tools[tool] = path;
        }
        int displayPipe[2];
        if (pipe(displayPipe) != 0)
            return "no pipe";
        // Xvfb writes the number of a free display it took to descriptor 3.
        const bool started = m_server.Start(
            {m_tools["Xvfb"], "-displayfd", "3", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"}, {},
            folder + "/xvfb.log", displayPipe[1]);
        close(displayPipe[1]);
        std::string number;
        char c = 0;
        while (started && read(displayPipe[0], &c, 1) == 1 && c != '\n')
            number += c;
        close(displayPipe[0]);
        if (number.empty())
            return "Xvfb did not start: " + ReadFile(folder + "/xvfb.log");
        display = ":" + number;
        if (!m_windowManager.Start({m_tools["openbox"], "--sm-disable"}, Environment(),
                                   folder + "/openbox.log"))
            return "openbox did not start";
        const auto until = std::chrono::steady_clock::now() + kPatience;
        while (Tool("xprop", {"-root", "_NET_SUPPORTING_WM_CHECK"}).find("window id") == std::string::npos) {
            if (std::chrono::steady_clock::now() > until)
                return "openbox did not come up: " + ReadFile(folder + "/openbox.log");
            std::this_thread::sleep_for(50ms);
        }
        return {};
    }

    std::vector<std::string> Environment() const
    {
        const char* home = std::getenv("HOME");
        return {"DISPLAY=" + display, "PATH=/usr/bin:/bin", "HOME=" + std::string(home ? home : "/tmp")};
    }
    std::string Tool(const std::string& name, std::vector<std::string> arguments) const
    {
        arguments.insert(arguments.begin(), m_tools.at(name));
        return RunTool(arguments, Environment());
    }

    // The visible windows of a process, by their role (the installer's
    // dialogs name their class; message boxes "MessageBox").
    std::map<std::string, std::string> Windows(pid_t pid) const
    {
        std::map<std::string, std::string> byRole;
        std::stringstream ids(
            Tool("xdotool", {"search", "--onlyvisible", "--pid", std::to_string(pid), "--name", "."}));
        static const std::regex role("WM_WINDOW_ROLE\\(STRING\\) = \"([^\"]*)\"");
        for (std::string id; ids >> id;) {
            std::smatch found;
            const std::string property = Tool("xprop", {"-id", id, "WM_WINDOW_ROLE"});
            if (std::regex_search(property, found, role))
                byRole[found[1]] = id;
        }
        return byRole;
    }
    // Waits until a window of `role` shows; its id, or empty.
    std::string WaitFor(pid_t pid, const std::string& role) const
    {
        const auto until = std::chrono::steady_clock::now() + kPatience;
        do {
            const auto windows = Windows(pid);
            if (const auto found = windows.find(role); found != windows.end())
                return found->second;
            std::this_thread::sleep_for(100ms);
        } while (std::chrono::steady_clock::now() < until);
        return {};
    }
    bool WaitGone(pid_t pid, const std::string& role) const
    {
        const auto until = std::chrono::steady_clock::now() + kPatience;
        while (Windows(pid).count(role)) {
            if (std::chrono::steady_clock::now() > until)
                return false;
            std::this_thread::sleep_for(100ms);
        }
        return true;
    }
    // Gives `window` the focus and types `keys` (xdotool's names) into it.
    void Keys(const std::string& window, const std::string& keys) const
    {
        Tool("xdotool", {"windowactivate", "--sync", window});
        Tool("xdotool", {"key", "--clearmodifiers", keys});
    }
    Geometry Place(const std::string& window) const
    {
        static const std::regex numbers("Position: (-?\\d+),(-?\\d+).*\\n.*Geometry: (\\d+)x(\\d+)");
        const std::string text = Tool("xdotool", {"getwindowgeometry", window});
        std::smatch found;
        if (!std::regex_search(text, found, numbers))
            return {};
        return {std::stoi(found[1]), std::stoi(found[2]), std::stoi(found[3]), std::stoi(found[4])};
    }

    std::string display;

private:
    Child m_server;
    Child m_windowManager;
    std::map<std::string, std::string> m_tools;
};

class DesktopRunTest : public ::testing::Test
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
    // of what it tells the user.
    void WriteSettings()
    {
        WriteFile(work / "bin/inst_data/quendel-wizard.ini",
                  "[LOG]\nFile.Error = ALL\nFile.Warning = ALL\nFile.Info = MelcoraWizard\n"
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
    bool StartWizard(const std::string& language)
    {
        WriteFile(work / "config/Trevandor/Car NavigationWizard.conf", "Language=" + language + "\n");
        std::vector<std::string> environment = desktop.Environment();
        for (const std::string& entry : std::vector<std::string>{
                 "QT_QPA_PLATFORM=xcb", "XDG_CONFIG_HOME=" + (work / "config"),
                 "XDG_DATA_HOME=" + (work / "data"), "XDG_RUNTIME_DIR=" + (work / "runtime"),
                 "QND_CARD_DIRS=" + (work / "card"), std::string("QND_RAPI_LIBRARY=/nonexistent/librapi.so"),
                 std::string("LANG=en_US.UTF-8")})
            environment.push_back(entry);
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
    // Escape on `role`'s window brings the question to quit; Escape answers No.
    void EscapeAsksAndNoKeeps(const std::string& role)
    {
        const std::string window = Window(role);
        ASSERT_FALSE(window.empty()) << role << " did not show";
        const size_t logged = Log().size();
        desktop.Keys(window, "Escape");
        const std::string box = Window("MessageBox");
        ASSERT_FALSE(box.empty()) << "Escape on " << role << " asked nothing";
        EXPECT_TRUE(WaitForLog("Asking \"", logged));
        desktop.Keys(box, "Escape");
        ASSERT_TRUE(desktop.WaitGone(wizard.Pid(), "MessageBox"));
        EXPECT_FALSE(Window(role).empty()) << "No keeps " << role;
    }
    // Escape on a progress dialog, then Yes (Alt+Y: Enter is No there): the
    // run is stopped.
    void CancelTheRun()
    {
        const std::string download = Window("DlgDownload");
        ASSERT_FALSE(download.empty());
        desktop.Keys(download, "Escape");
        const std::string box = Window("MessageBox");
        ASSERT_FALSE(box.empty());
        desktop.Keys(box, "alt+y");
    }

    TempDir work;
    Desktop desktop;
    std::unique_ptr<testsupport::LocalHttpServer> server;
    Child wizard;
};

TEST_F(DesktopRunTest, AUserThroughTheWindows)
{
    // The application's program comes slowly, so that the download dialog
    // stays up long enough to act on it.
    const std::string slowPath = "/files/quendel-app/3.2.0/Quendel.exe";
    testsupport::LocalHttpServer::Body slow;
    slow.content = ReadFile(work / "site/files/quendel-app/3.2.0/Quendel.exe");
    slow.chunk = 4096;
    slow.delayMs = 150;
    server->AddBody(slowPath, slow);
    WriteSettings();
    ASSERT_TRUE(StartWizard("1033"));

    // Escape on each step asks, as closing would; No keeps the step.
    EscapeAsksAndNoKeeps("DlgInstStep1");
    desktop.Keys(Window("DlgInstStep1"), "Return");
    EscapeAsksAndNoKeeps("DlgInstStep2");
    desktop.Keys(Window("DlgInstStep2"), "Return");
    EscapeAsksAndNoKeeps("QndWizardDlg");
    const std::string main = Window("QndWizardDlg");
    ASSERT_TRUE(server->WaitForRequests(1)) << "the catalogue is asked for";
    std::this_thread::sleep_for(1s);

    // The user puts the window somewhere else and installs what is ticked at
    // first (Alt+N: the install page's Install, whose I the left column's
    // Install has), then cancels.
    desktop.Tool("xdotool", {"windowmove", "--sync", main, "61", "43"});
    std::this_thread::sleep_for(300ms);
    const Geometry placed = desktop.Place(main);
    desktop.Keys(main, "alt+n");
    ASSERT_FALSE(Window("DlgDownload").empty()) << "Alt+N started no install";
    ASSERT_TRUE(server->WaitForBodySent(slowPath, 4096));
    size_t logged = Log().size();
    CancelTheRun();
    ASSERT_TRUE(WaitForLog("InstFailedDialog: The installation was cancelled.", logged)) << Log();
    EXPECT_TRUE(WaitForLog("Nothing was installed", logged));
    desktop.Keys(Window("InstFailedDialog"), "Escape");
    ASSERT_TRUE(desktop.WaitGone(wizard.Pid(), "InstFailedDialog"));
    ASSERT_EQ(Window("QndWizardDlg"), main);
    EXPECT_EQ(desktop.Place(main), placed) << "the window keeps its place and size after an install";

    // Again, and the server stops in the middle of the download: the dialog
    // waits for the server's return, and the user cancels meanwhile.
    const size_t earlier = server->RequestsFor(slowPath).size();
    desktop.Keys(main, "alt+n");
    ASSERT_FALSE(Window("DlgDownload").empty());
    const auto until = std::chrono::steady_clock::now() + kPatience;
    for (;;) {
        const auto requests = server->RequestsFor(slowPath);
        if (requests.size() > earlier && requests.back().bodySent >= 8192)
            break;
        ASSERT_LT(std::chrono::steady_clock::now(), until) << "the program's download did not start";
        std::this_thread::sleep_for(20ms);
    }
    logged = Log().size();
    server.reset();
    ASSERT_TRUE(WaitForLog("for the server before trying Quendel.exe again", logged)) << Log();
    EXPECT_FALSE(Window("DlgDownload").empty()) << "the dialog stays while it waits";
    CancelTheRun();
    ASSERT_TRUE(WaitForLog("InstFailedDialog: The installation was cancelled.", logged)) << Log();
    desktop.Keys(Window("InstFailedDialog"), "Return");
    ASSERT_EQ(Window("QndWizardDlg"), main);
    EXPECT_EQ(desktop.Place(main), placed);

    // Quitting: Escape, then Yes; the program ends with 1.
    desktop.Keys(main, "Escape");
    desktop.Keys(Window("MessageBox"), "Return");
    EXPECT_EQ(wizard.Wait(10s), 1);

    // The next start, in Czech, with the server back: the question speaks
    // Czech, buttons included, and the main window comes back where the user
    // left it, and stays there after a whole install.
    ServeTheDemo();
    UpdateServerAddress();
    EXPECT_NE(ReadFile(work / "bin/inst_data/quendel-wizard.ini").find("MainWindowGeometry"),
              std::string::npos);
    ASSERT_TRUE(StartWizard("1029"));
    logged = Log().size();
    EscapeAsksAndNoKeeps("DlgInstStep1");
    EXPECT_NE(Log().find("Asking \"Opravdu chcete ukončit instalaci?\" [Ano, Ne]", logged), std::string::npos)
        << Log().substr(logged);
    desktop.Keys(Window("DlgInstStep1"), "Return");
    desktop.Keys(Window("DlgInstStep2"), "Return");
    const std::string again = Window("QndWizardDlg");
    ASSERT_FALSE(again.empty());
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(desktop.Place(again), placed) << "the place is remembered between starts";
    ASSERT_TRUE(server->WaitForRequests(1)) << "the catalogue is asked for";
    std::this_thread::sleep_for(1s);
    // Alt+N: "Instalovat" on the page, whose I the left column's "Instalace" has.
    logged = Log().size();
    desktop.Keys(again, "alt+n");
    ASSERT_TRUE(WaitForLog("InstSuccessDialog: ", logged)) << Log().substr(logged);
    desktop.Keys(Window("InstSuccessDialog"), "Return");
    ASSERT_TRUE(desktop.WaitGone(wizard.Pid(), "InstSuccessDialog"));
    ASSERT_EQ(Window("QndWizardDlg"), again);
    EXPECT_EQ(desktop.Place(again), placed) << "after a whole install";
    EXPECT_TRUE(fs::exists(work / "card/Trevandor Car Navigation/Quendel.exe"));
    desktop.Keys(again, "Escape");
    desktop.Keys(Window("MessageBox"), "Return");
    EXPECT_EQ(wizard.Wait(10s), 1);
}

} // namespace
