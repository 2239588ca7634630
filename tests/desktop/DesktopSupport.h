#pragma once

// What the tests of the real program on a desktop share: an X server (Xvfb)
// with a window manager (openbox), the tools that look at it and type into
// it (xdotool, xprop), and the programs a test starts and ends.

#include <chrono>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <sys/types.h>
#include <vector>

namespace desktoptest {

using namespace std::chrono_literals;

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

} // namespace desktoptest
