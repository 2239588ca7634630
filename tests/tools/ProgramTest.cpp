#include "support/TempDir.h"
#include "tools/SmallPackages.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>

namespace {

using namespace tools_test;
using testing::HasSubstr;
using testsupport::TempDir;

struct Outcome
{
    int exitCode = -1;
    std::string output; // standard output and standard error together
};

std::string Quoted(const std::string& text)
{
    std::string quoted = "'";
    for (char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

Outcome RunProgram(const std::string& arguments)
{
    Outcome outcome;
    FILE* pipe = popen((Quoted(QND_SERVER_PROGRAM) + " " + arguments + " 2>&1").c_str(), "r");
    if (!pipe)
        return outcome;
    char buffer[4096];
    for (size_t got; (got = fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        outcome.output.append(buffer, got);
    const int status = pclose(pipe);
    outcome.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return outcome;
}

TEST(ProgramTest, BuildsAndServesACatalogue)
{
    SmallPackages packages;
    TempDir out;
    const Outcome build = RunProgram("build " + Quoted(packages.Root()) + " " + Quoted(out.Path())
                                     + " --base-url http://127.0.0.1:8642/");
    ASSERT_EQ(build.exitCode, 0) << build.output;
    EXPECT_THAT(build.output, HasSubstr("Wrote 2 packages in 3 groups"));
    EXPECT_THAT(build.output, HasSubstr("updates.1029.xml (cs, lang=1029)"));

    // The shell reports its process id and then becomes the server.
    FILE* pipe = popen(("echo $$; exec " + Quoted(QND_SERVER_PROGRAM) + " serve " + Quoted(out.Path())
                        + " --port 0 2>/dev/null")
                           .c_str(),
                       "r");
    ASSERT_TRUE(pipe);
    char line[256] = {};
    ASSERT_TRUE(fgets(line, sizeof line, pipe));
    const pid_t pid = std::atoi(line);
    ASSERT_TRUE(fgets(line, sizeof line, pipe));
    const std::string listening = line;
    int port = 0;
    EXPECT_EQ(std::sscanf(line, "Listening on http://127.0.0.1:%d/", &port), 1) << listening;

    httplib::Client client("127.0.0.1", port);
    const auto catalogue =
        client.Get("/?platform=p&appversion=&installer=1&installer_platform=linux&brand=b&lang=1029");
    kill(pid, SIGTERM);
    pclose(pipe);
    ASSERT_TRUE(catalogue) << listening;
    EXPECT_EQ(catalogue->status, 200);
    EXPECT_THAT(catalogue->body, HasSubstr("Česká republika"));
}

TEST(ProgramTest, ReportsProblemsAndMisuse)
{
    SmallPackages packages;
    packages.ReplaceLine("map-cz/package.ini", "groups = europe, maps", "groups = asia");
    TempDir out;
    struct Case
    {
        std::string arguments;
        int exitCode;
        std::string message;
    };
    const Case cases[] = {
        {"build " + Quoted(packages.Root()) + " " + Quoted(out.Path()) + " --base-url http://h/", 1,
         "quendel-server: error: " + packages.Root() + "/map-cz/package.ini:5: group 'asia' is not defined"},
        {"build " + Quoted(packages.Root()) + " " + Quoted(out.Path()), 2, "build needs --base-url"},
        {"serve " + Quoted(out.Path()), 1, "holds no updates.xml"},
        {"serve " + Quoted(out.Path()) + " --port 70000", 2, "--port takes a number from 0 to 65535"},
        {"serve " + Quoted(out.Path()) + " --verbose 1", 2, "unknown option --verbose"},
        {"publish", 2, "unknown command 'publish'"},
        {"", 2, "no command"},
    };
    for (const Case& c : cases) {
        const Outcome outcome = RunProgram(c.arguments);
        EXPECT_EQ(outcome.exitCode, c.exitCode) << c.arguments << "\n" << outcome.output;
        EXPECT_THAT(outcome.output, HasSubstr(c.message)) << c.arguments;
    }
}

} // namespace
