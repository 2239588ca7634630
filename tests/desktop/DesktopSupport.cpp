/*
 * Starts and watches the programs a desktop test needs, and reads the X server back through
 * command-line tools. Child wraps posix_spawn and waitpid: Start sends the child's output to a log
 * file, Running reaps the child without blocking and keeps its exit code, and Wait and Stop build
 * on Running. Desktop::Start finds the four tools with Which, starts Xvfb and reads its display
 * number from a pipe, then starts openbox and polls xprop until it is up. Every later Tool call
 * runs through RunTool with Environment, so it relies on Start having set display and filled
 * m_tools.
 */
#include "desktop/DesktopSupport.h"

#include "support/ChildProcess.h"
#include "support/TempDir.h"

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <regex>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace desktoptest {

using testsupport::ExecPointers;
using testsupport::ReadFile;

std::string Which(const std::string& name)
{
    // An unset PATH counts as empty, so nothing is found; empty entries are skipped rather than
    // read as the current folder, so "/usr/bin::/bin" tries only /usr/bin and /bin.
    const char* path = std::getenv("PATH");
    std::stringstream folders(path ? path : "");
    for (std::string folder; std::getline(folders, folder, ':');)
        if (!folder.empty() && access((folder + "/" + name).c_str(), X_OK) == 0)
            return folder + "/" + name;
    return {};
}

bool Child::Start(std::vector<std::string> argv, std::vector<std::string> environment, const std::string& log,
                  int keepFd)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Descriptor 1 must be opened on the log before the next action copies it onto 2, so both
    // streams append to one file.
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    if (keepFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, keepFd, 3);
    std::vector<char*> args = ExecPointers(argv);
    std::vector<char*> env = ExecPointers(environment);
    // posix_spawn does not search PATH, so argv[0] must be a full path, such as Which or m_tools
    // gives.
    const int spawned = posix_spawn(&m_pid, argv[0].c_str(), &actions, nullptr, args.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    // Resetting the pid makes Running and Stop treat a failed start as a child that never ran.
    if (spawned != 0)
        m_pid = -1;
    return spawned == 0;
}

bool Child::Running()
{
    if (m_pid <= 0)
        return false;
    int status = 0;
    // WNOHANG makes waitpid answer 0 at once while the child still runs, so this check never
    // blocks.
    if (waitpid(m_pid, &status, WNOHANG) == 0)
        return true;
    // A child ended by a signal gets -1. Clearing m_pid means later calls answer false, and Wait
    // returns the stored code.
    m_exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    m_pid = -1;
    return false;
}

std::optional<int> Child::Wait(std::chrono::milliseconds patience)
{
    const auto until = std::chrono::steady_clock::now() + patience;
    // Polls every 20 ms until the child is reaped or patience runs out. A child that never started
    // answers m_exit at once, which stays empty unless an earlier run ended.
    while (Running() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(20ms);
    if (Running())
        return std::nullopt;
    return m_exit;
}

void Child::Stop()
{
    if (!Running())
        return;
    kill(m_pid, SIGTERM);
    // SIGTERM gets five seconds before SIGKILL. The second Wait then reaps the killed child.
    if (!Wait(5s))
        kill(m_pid, SIGKILL);
    Wait(5s);
}

std::string RunTool(std::vector<std::string> argv, const std::vector<std::string>& environment)
{
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard output goes into the pipe, the child's copy of the read end is closed, and standard
    // error is discarded, so only stdout comes back.
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> args = ExecPointers(argv);
    std::vector<std::string> env = environment;
    std::vector<char*> envp = ExecPointers(env);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent must drop its write end before reading; otherwise read would never reach end of
    // file, even after the tool has exited.
    close(pipeFds[1]);
    std::string output;
    char buffer[4096];
    // A failed spawn skips the loop and returns empty. Callers such as Start's xprop poll read
    // that as "not yet".
    for (ssize_t got; spawned == 0 && (got = read(pipeFds[0], buffer, sizeof buffer)) > 0;)
        output.append(buffer, static_cast<size_t>(got));
    close(pipeFds[0]);
    // Reaps the tool; its exit status is ignored and only its output counts.
    if (spawned == 0)
        waitpid(pid, nullptr, 0);
    return output;
}

std::ostream& operator<<(std::ostream& out, const Geometry& geometry)
{
    // Prints in X geometry notation, for example 800x600+61+43, so a failed EXPECT_EQ on places
    // reads plainly.
    return out << geometry.width << "x" << geometry.height << "+" << geometry.x << "+" << geometry.y;
}

std::string Desktop::Start(const std::string& folder)
{
    // The first missing tool ends Start with a reason before anything is started; the fixture
    // turns that reason into a skip.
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
    // Reads up to the newline after the number, so "1\n" gives display ":1". If Xvfb did not start
    // or closed the pipe without writing, number stays empty.
    while (started && read(displayPipe[0], &c, 1) == 1 && c != '\n')
        number += c;
    close(displayPipe[0]);
    if (number.empty())
        return "Xvfb did not start: " + ReadFile(folder + "/xvfb.log");
    display = ":" + number;
    if (!m_windowManager.Start({m_tools["openbox"], "--sm-disable"}, Environment(), folder + "/openbox.log"))
        return "openbox did not start";
    const auto until = std::chrono::steady_clock::now() + kPatience;
    // xprop prints "window id" only once the window manager has set this root property. Waiting
    // for it ensures openbox manages the windows before any are activated or moved.
    while (Tool("xprop", {"-root", "_NET_SUPPORTING_WM_CHECK"}).find("window id") == std::string::npos) {
        if (std::chrono::steady_clock::now() > until)
            return "openbox did not come up: " + ReadFile(folder + "/openbox.log");
        std::this_thread::sleep_for(50ms);
    }
    return {};
}

std::vector<std::string> Desktop::Environment() const
{
    const char* home = std::getenv("HOME");
    // Only these three variables are passed on, so nothing else from the test's environment
    // reaches the tools; StartWizard appends its own entries.
    return {"DISPLAY=" + display, "PATH=/usr/bin:/bin", "HOME=" + std::string(home ? home : "/tmp")};
}

std::string Desktop::Tool(const std::string& name, std::vector<std::string> arguments) const
{
    // at() throws for a tool that Start did not record, for example when Start returned early.
    arguments.insert(arguments.begin(), m_tools.at(name));
    return RunTool(arguments, Environment());
}

std::map<std::string, std::string> Desktop::Windows(pid_t pid) const
{
    std::map<std::string, std::string> byRole;
    std::stringstream ids(
        Tool("xdotool", {"search", "--onlyvisible", "--pid", std::to_string(pid), "--name", "."}));
    static const std::regex role("WM_WINDOW_ROLE\\(STRING\\) = \"([^\"]*)\"");
    for (std::string id; ids >> id;) {
        std::smatch found;
        const std::string property = Tool("xprop", {"-id", id, "WM_WINDOW_ROLE"});
        // Windows without a role are left out, and when two share a role, the one listed last
        // wins.
        if (std::regex_search(property, found, role))
            byRole[found[1]] = id;
    }
    return byRole;
}

std::string Desktop::WaitFor(pid_t pid, const std::string& role) const
{
    const auto until = std::chrono::steady_clock::now() + kPatience;
    // The first check comes before any sleep, so a window already shown is answered without delay.
    do {
        const auto windows = Windows(pid);
        if (const auto found = windows.find(role); found != windows.end())
            return found->second;
        std::this_thread::sleep_for(100ms);
    } while (std::chrono::steady_clock::now() < until);
    return {};
}

bool Desktop::WaitGone(pid_t pid, const std::string& role) const
{
    const auto until = std::chrono::steady_clock::now() + kPatience;
    while (Windows(pid).count(role)) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(100ms);
    }
    return true;
}

void Desktop::Keys(const std::string& window, const std::string& keys) const
{
    // "--sync" waits until the window is really active, so the keys land in it; "--clearmodifiers"
    // keeps modifiers already held from mixing into combinations such as "alt+y".
    Tool("xdotool", {"windowactivate", "--sync", window});
    Tool("xdotool", {"key", "--clearmodifiers", keys});
}

Geometry Desktop::Place(const std::string& window) const
{
    // The output is "Position: X,Y (screen: N)" with "Geometry: WxH" on the next line, and the
    // pattern spans that newline: "Position: 61,43 (screen: 0)\n  Geometry: 800x600" gives {61,
    // 43, 800, 600}. Output that does not match gives an all-zero Geometry.
    static const std::regex numbers("Position: (-?\\d+),(-?\\d+).*\\n.*Geometry: (\\d+)x(\\d+)");
    const std::string text = Tool("xdotool", {"getwindowgeometry", window});
    std::smatch found;
    if (!std::regex_search(text, found, numbers))
        return {};
    return {std::stoi(found[1]), std::stoi(found[2]), std::stoi(found[3]), std::stoi(found[4])};
}

} // namespace desktoptest
