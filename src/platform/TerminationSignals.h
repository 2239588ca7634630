#pragma once

#include <functional>
#include <thread>

namespace platform {

// SIGINT and SIGTERM as events of the program instead of the end of the
// process. The signals must be blocked in every thread, or the kernel hands
// them to a thread that does not block them and the default action ends the
// process; so main blocks them before any thread starts, and every thread
// inherits the mask. A signal that was ignored when the program started
// (a background job of a shell) stays ignored.
//
// Returns false when the mask could not be set.
bool BlockTerminationSignals();

// Empties the calling thread's signal mask. For a child between fork and
// exec (it is async-signal-safe): a blocked mask survives exec, and the
// program started would otherwise not answer Ctrl-C.
void ClearSignalMask();

// Waits for the blocked SIGINT and SIGTERM on a thread of its own. The first
// one calls `onFirst` with its number; a second one ends the process at once
// as the signal's default action does (a shell reports 128 + the number).
//
// Threads: Start and the destructor on the owner's thread; `onFirst` on the
// watcher's, where it should not wait for long: a second signal is seen only
// after it has returned.
class TerminationWatcher
{
public:
    using Handler = std::function<void(int signal)>;

    TerminationWatcher() = default;
    // Stops the watcher's thread; signals that come later stay pending.
    ~TerminationWatcher();
    TerminationWatcher(const TerminationWatcher&) = delete;
    TerminationWatcher& operator=(const TerminationWatcher&) = delete;

    // Needs BlockTerminationSignals first; signals already pending are seen
    // at once. False when the watcher could not start.
    bool Start(Handler onFirst);

private:
    void _Run();

    Handler m_onFirst;
    int m_signals = -1; // the signalfd
    int m_wake = -1;    // an eventfd that ends the thread
    std::thread m_thread;
};

} // namespace platform
