/*
 * Starts and measures other processes for the benchmarks. ServerProcess launches quendel-server in
 * the background through a shell, reads its pid from `echo $!` and polls the server's log for the
 * address it listens on; its destructor sends SIGTERM. PeakResidentBytesOf reads VmHWM from /proc,
 * Md5Sum reads md5sum's output through a pipe, and RunProcess spawns a program with no shell and
 * waits for it with wait4. It collects the wall time, the peak memory and the exit status.
 */
#include "Processes.h"

#include "Bench.h"
#include "platform/Paths.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace bench {

ServerProcess::ServerProcess(const std::string& site)
{
    const std::string program = platform::ProgramFolder() + "quendel-server";
    const std::string log = site + ".server.log";
    // A log left from an earlier run would hold a "Listening on" line, and the poll below would
    // take that stale address.
    std::remove(log.c_str());
    // The trailing `& echo $!` sends the server to the background and prints its pid, so pclose
    // returns once the shell exits while the server keeps running.
    const std::string command =
        "'" + program + "' serve '" + site + "' --port 0 > '" + log + "' 2>&1 & echo $!";
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char line[64] = {};
        if (std::fgets(line, sizeof line, pipe))
            m_pid = std::atoi(line);
        pclose(pipe);
    }
    const std::string marker = "Listening on ";
    // This makes at most 500 polls with a 10 ms sleep between them, so it gives up after about 5 s
    // and leaves m_url empty. The whole log is read again on each poll, and the last matching line
    // wins.
    for (int wait = 0; m_pid > 0 && wait < 500 && m_url.empty(); ++wait) {
        std::ifstream in(log);
        std::string text;
        while (std::getline(in, text)) {
            const size_t at = text.find(marker);
            if (at != std::string::npos)
                m_url = text.substr(at + marker.size());
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

ServerProcess::~ServerProcess()
{
    // The signal is sent but the process is not waited for.
    if (m_pid > 0)
        kill(m_pid, SIGTERM);
}

long long PeakResidentBytesOf(int pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stoll(line.substr(6)) * 1024;
    return 0;
}

std::string Md5Sum(const std::string& path)
{
    std::string digest;
    if (FILE* pipe = popen(("md5sum '" + path + "'").c_str(), "r")) {
        char line[512] = {};
        // A line shorter than the 32 hex digits leaves the digest empty.
        if (std::fgets(line, sizeof line, pipe) && std::strlen(line) >= 32)
            digest.assign(line, 32);
        pclose(pipe);
    }
    return digest;
}

ProcessRun RunProcess(const std::vector<std::string>& argv, const std::string& log)
{
    ProcessRun run;
    std::vector<char*> args;
    for (const std::string& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard output is opened on the log and truncated first. The dup2 then makes standard error
    // share it, so the two steps must stay in this order.
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    const double start = Seconds();
    pid_t pid = 0;
    // posix_spawn, unlike posix_spawnp, does no PATH search, so argv[0] must be a usable path.
    const int spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return run;
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid)
        return run;
    run.seconds = Seconds() - start;
    run.peakBytes = static_cast<long long>(usage.ru_maxrss) * 1024;
    // A child ended by a signal reports -1.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

} // namespace bench
