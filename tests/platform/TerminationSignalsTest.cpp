#include "platform/TerminationSignals.h"

#include <csignal>
#include <future>
#include <gtest/gtest.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using platform::TerminationWatcher;

// Each case runs in a child of its own (a death test): blocking the signals
// and sending them to the own process must not touch the test program,
// whose other threads do not block them.
class TerminationSignalsTest : public testing::TestWithParam<int>
{
protected:
    TerminationSignalsTest() { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

INSTANTIATE_TEST_SUITE_P(Signals, TerminationSignalsTest, testing::Values(SIGINT, SIGTERM),
                         [](const auto& info) { return info.param == SIGINT ? "Int" : "Term"; });

// A test program started in the background by a script ignores SIGINT, and
// an ignored signal is dropped even when blocked.
void TakeDefaultActions()
{
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
}

// The first signal reaches the handler with its number; exits with 0 when it
// came right, else with 1 or 2 (the process ending by the signal fails too).
void FirstSignalReachesTheHandler(int signal, bool sendBeforeStart)
{
    TakeDefaultActions();
    if (!platform::BlockTerminationSignals())
        _exit(2);
    std::promise<int> received;
    TerminationWatcher watcher;
    if (sendBeforeStart)
        kill(getpid(), signal);
    if (!watcher.Start([&received](int number) { received.set_value(number); }))
        _exit(2);
    if (!sendBeforeStart)
        kill(getpid(), signal);
    _exit(received.get_future().get() == signal ? 0 : 1);
}

TEST_P(TerminationSignalsTest, FirstSignalIsAnEvent)
{
    EXPECT_EXIT(FirstSignalReachesTheHandler(GetParam(), false), testing::ExitedWithCode(0), "");
    // One that came while nothing watched waited, blocked, for the watcher.
    EXPECT_EXIT(FirstSignalReachesTheHandler(GetParam(), true), testing::ExitedWithCode(0), "");
}

// Two signals: the second ends the process by the signal itself, also while
// the handler of the first is still busy stopping the program's work.
void SecondSignalEnds(int signal, int second)
{
    TakeDefaultActions();
    platform::BlockTerminationSignals();
    std::promise<void> first;
    std::promise<void> never;
    TerminationWatcher watcher;
    watcher.Start([&first](int) { first.set_value(); });
    kill(getpid(), signal);
    first.get_future().get();
    kill(getpid(), second);
    never.get_future().wait();
    _exit(0);
}

TEST_P(TerminationSignalsTest, SecondSignalEndsTheProcessAtOnce)
{
    const int other = GetParam() == SIGINT ? SIGTERM : SIGINT;
    EXPECT_EXIT(SecondSignalEnds(GetParam(), GetParam()), testing::KilledBySignal(GetParam()), "");
    EXPECT_EXIT(SecondSignalEnds(GetParam(), other), testing::KilledBySignal(other), "");
}

// A program started with the signals blocked would not answer Ctrl-C; the
// child clears its mask before exec. The shell sends the signal to itself:
// it ends by it with the mask cleared, and reaches "exit 3" without.
void StartShellThatSignalsItself(int signal, bool clear)
{
    TakeDefaultActions();
    platform::BlockTerminationSignals();
    const std::string script = "kill -" + std::to_string(signal) + " $$; exit 3";
    const pid_t child = fork();
    if (child == 0) {
        if (clear)
            platform::ClearSignalMask();
        execl("/bin/sh", "sh", "-c", script.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child)
        _exit(100);
    _exit(WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status));
}

TEST_P(TerminationSignalsTest, ChildProcessGetsAnEmptyMask)
{
    EXPECT_EXIT(StartShellThatSignalsItself(GetParam(), true), testing::ExitedWithCode(128 + GetParam()), "");
    EXPECT_EXIT(StartShellThatSignalsItself(GetParam(), false), testing::ExitedWithCode(3), "");
}

TEST(TerminationWatcherTest, StopsWithoutASignal)
{
    // Nothing is blocked in the test program: the watcher starts, waits and
    // is destroyed without ever reading a signal.
    bool called = false;
    {
        TerminationWatcher watcher;
        ASSERT_TRUE(watcher.Start([&called](int) { called = true; }));
    }
    EXPECT_FALSE(called);
}

} // namespace
