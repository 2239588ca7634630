#pragma once

#include <functional>
#include <mutex>

namespace quendelcli {

// The first SIGINT or SIGTERM as a request to stop the running command
// cleanly, so that what it already did on the target stays recorded there.
// The command names how it is stopped; a request that comes before it has
// one is kept and applied when it names it.
//
// Threads: Request on the signal watcher's thread; the rest on the main
// thread. The stop is called on whichever of the two sees both, outside the
// lock, and must be callable from any thread. m_lock guards both fields.
class Interruption
{
public:
    // Tells the user and stops the command.
    void Request(int signal);
    bool Requested() const;

    // `stop` asks the command to stop; at once when a request came already.
    void SetStop(std::function<void()> stop);
    void ClearStop();

private:
    mutable std::mutex m_lock;
    bool m_requested = false;
    std::function<void()> m_stop;
};

// Clears the interruption's stop when it goes, so that no request reaches
// a command that has ended.
class InterruptionScope
{
public:
    InterruptionScope(Interruption& interruption, std::function<void()> stop) : m_interruption(interruption)
    {
        m_interruption.SetStop(std::move(stop));
    }
    ~InterruptionScope() { m_interruption.ClearStop(); }
    InterruptionScope(const InterruptionScope&) = delete;
    InterruptionScope& operator=(const InterruptionScope&) = delete;

private:
    Interruption& m_interruption;
};

} // namespace quendelcli
