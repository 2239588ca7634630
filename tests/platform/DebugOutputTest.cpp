/*
 * Checks that platform::DebuggerAttached agrees with the TracerPid line of /proc/self/status, and
 * that OutputDebugString writes nothing to standard error while no debugger is attached.
 */
#include "platform/DebugOutput.h"

#include <fstream>
#include <gtest/gtest.h>
#include <string>

namespace {

bool TracedNow()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    // "TracerPid:" is ten characters long, and stol skips the whitespace before the number; a
    // missing file or line counts as not traced.
    while (std::getline(status, line))
        if (line.rfind("TracerPid:", 0) == 0)
            return std::stol(line.substr(10)) != 0;
    return false;
}

TEST(DebugOutputTest, DebuggerOutputOnlyWhileOneListens)
{
    EXPECT_EQ(platform::DebuggerAttached(), TracedNow());
    if (platform::DebuggerAttached())
        GTEST_SKIP() << "a debugger is attached; its output cannot be checked for silence";
    ::testing::internal::CaptureStderr();
    platform::OutputDebugString("nobody hears this\r\n");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

} // namespace
