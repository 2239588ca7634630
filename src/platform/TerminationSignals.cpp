/*
 * Turns SIGINT and SIGTERM into calls on a watcher thread. The process blocks both signals, a
 * signalfd delivers them to the thread, and an eventfd wakes the thread when the watcher is
 * destroyed. The first signal read calls the handler. The second restores the default action and
 * raises the signal again, so the process ends as that signal's own action would end it.
 * TerminationSet builds the same two-signal set for both the mask and the signalfd.
 */
#include "platform/TerminationSignals.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace platform {
namespace {

constexpr int kTerminationSignals[] = {SIGINT, SIGTERM};

sigset_t TerminationSet()
{
    sigset_t set;
    sigemptyset(&set);
    for (const int signal : kTerminationSignals)
        sigaddset(&set, signal);
    return set;
}

// Ends the process with `signal`'s default action, so that the parent sees
// the signal as the cause (a shell then stops a script, too).
[[noreturn]] void EndBySignal(int signal)
{
    struct sigaction standard = {};
    standard.sa_handler = SIG_DFL;
    sigemptyset(&standard.sa_mask);
    sigaction(signal, &standard, nullptr);
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, signal);
    // Raised at this thread, which then unblocks it: delivered before
    // pthread_sigmask returns.
    raise(signal);
    pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
    // Reached only if the raised signal did not end the process; 128 plus the number matches what
    // a shell reports, e.g. 130 for SIGINT (2).
    _exit(128 + signal);
}

} // namespace

bool BlockTerminationSignals()
{
    const sigset_t set = TerminationSet();
    return pthread_sigmask(SIG_BLOCK, &set, nullptr) == 0;
}

void ClearSignalMask()
{
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
}

TerminationWatcher::~TerminationWatcher()
{
    if (m_thread.joinable()) {
        const uint64_t one = 1;
        // The write is retried when interrupted, because without the wake the thread would poll
        // forever and join would hang.
        while (write(m_wake, &one, sizeof one) < 0 && errno == EINTR) {
        }
        m_thread.join();
    }
    if (m_signals >= 0)
        close(m_signals);
    if (m_wake >= 0)
        close(m_wake);
}

bool TerminationWatcher::Start(Handler onFirst)
{
    // A second Start while the thread runs is refused, so the descriptors are not replaced under
    // the running thread.
    if (m_thread.joinable())
        return false;
    const sigset_t set = TerminationSet();
    m_signals = signalfd(-1, &set, SFD_CLOEXEC);
    m_wake = eventfd(0, EFD_CLOEXEC);
    // On failure any descriptor already made stays in its member, and the destructor closes it.
    if (m_signals < 0 || m_wake < 0)
        return false;
    m_onFirst = std::move(onFirst);
    // The thread reads m_onFirst and both descriptors, so all of them are set before it starts.
    m_thread = std::thread([this] { _Run(); });
    return true;
}

void TerminationWatcher::_Run()
{
    bool seen = false;
    for (;;) {
        pollfd descriptors[2] = {{m_signals, POLLIN, 0}, {m_wake, POLLIN, 0}};
        const int ready = poll(descriptors, 2, -1);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        // The wake descriptor is checked first, so a stop request wins even when a signal arrived
        // at the same moment.
        if (descriptors[1].revents != 0)
            return;
        if (descriptors[0].revents == 0)
            continue;
        signalfd_siginfo info = {};
        const ssize_t got = read(m_signals, &info, sizeof info);
        // A short read carries no usable signal number, so it is skipped without counting as a
        // signal.
        if (got != static_cast<ssize_t>(sizeof info))
            continue;
        const int signal = static_cast<int>(info.ssi_signo);
        // seen is set only after a signal was read, so e.g. SIGINT followed by SIGTERM ends the
        // process by SIGTERM.
        if (seen)
            EndBySignal(signal);
        seen = true;
        if (m_onFirst)
            m_onFirst(signal);
    }
}

} // namespace platform
