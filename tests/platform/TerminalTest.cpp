/*
 * Checks IsTerminal on a temporary file, a pipe, a null stream and, where the system offers one,
 * the secondary side of a pseudo-terminal.
 */
#include "platform/Terminal.h"

#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

TEST(TerminalTest, TellsATerminalFromAFileAndAPipe)
{
    std::FILE* file = std::tmpfile();
    ASSERT_TRUE(file);
    EXPECT_FALSE(platform::IsTerminal(file));
    std::fclose(file);

    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    std::FILE* pipeEnd = fdopen(ends[1], "w");
    ASSERT_TRUE(pipeEnd);
    EXPECT_FALSE(platform::IsTerminal(pipeEnd));
    std::fclose(pipeEnd);
    close(ends[0]);

    EXPECT_FALSE(platform::IsTerminal(nullptr));
}

TEST(TerminalTest, APseudoTerminalIsATerminal)
{
    // O_NOCTTY keeps the pseudo-terminal from becoming the test's controlling terminal.
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0)
        GTEST_SKIP() << "no pseudo-terminals here";
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    // grantpt and unlockpt must succeed before the secondary named by ptsname can be opened.
    const int secondary = open(ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(secondary, 0);
    std::FILE* stream = fdopen(secondary, "w");
    ASSERT_TRUE(stream);
    EXPECT_TRUE(platform::IsTerminal(stream));
    std::fclose(stream);
    close(master);
}

} // namespace
