/*
 * Checks the device agent end to end against an emulated device folder. DeployAgent writes the
 * embedded agent, and on a marked device also a launcher. RunAgentCommand then starts the agent
 * and waits on its running flag and answer file. The answer is turned into an exit code and text.
 * FakeAgent stands a shell script in for the agent so each timing and answer shape can be forced.
 * SplitAgentAnswer and AgentAnswerBlockText, which decode the answer, are also checked on their
 * own.
 */
#include "installer/rapi/DeviceAgent.h"

#include "installer/rapi/EmbeddedPrograms.h"
#include "installer/support/EmulatedDevice.h"
#include "platform/DiskSpace.h"
#include "platform/Ticks.h"
#include "support/TempDir.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace {

using namespace wizard;
using testsupport::ReadFile;
using testsupport::WriteFile;
using wizardtest::EmulatedDevice;

// Copies the embedded program's bytes into a string so they can be compared with a file read from
// the device.
std::string ProgramBytes(int id)
{
    const auto bytes = ProgramResource(id);
    return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// Short waits so that a stuck agent fails in a fraction of a second, but a
// slow start on a busy machine is still waited for.
constexpr AgentWaits kQuickWaits{10, 300, 10000};
// For an agent that never answers: it is given up quickly.
constexpr AgentWaits kNoAnswerWaits{10, 300, 300};

class DeviceAgentTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // Three storages are made; "Windows" is the one the agent must leave out of its report.
        std::filesystem::create_directories(device / "Storage Card");
        std::filesystem::create_directories(device / "My Flash Disk");
        std::filesystem::create_directories(device / "Windows");
        ASSERT_TRUE(Connect(connector));
    }

    // Puts a shell script where the agent belongs, as if it had been deployed.
    void FakeAgent(const std::string& script)
    {
        // The shebang lets the emulator run the script as a program. Setting agentDeployed skips
        // the not-deployed check, which AgentThatCannotRun shows fails when the flag is false.
        WriteFile(device / "qnd_agent.exe", "#!/bin/sh\n" + script + "\n");
        connector.agentDeployed = true;
    }

    EmulatedDevice device;
    RapiConnector connector;
};

TEST_F(DeviceAgentTest, DeployedAgentReportsTheDeviceStorages)
{
    ASSERT_TRUE(DeployAgent(connector));
    EXPECT_TRUE(connector.agentDeployed);
    EXPECT_EQ(ReadFile(device / "qnd_agent.exe"), ProgramBytes(kAgentProgramId));
    EXPECT_FALSE(std::filesystem::exists(device / "Windows/HoluxNavi.exe"));

    std::string data;
    ASSERT_EQ(RunAgentCommand(connector, "GetMountPoints", "", data), kAgentDone);
    const auto space = platform::QueryDiskSpace(device.Path());
    ASSERT_TRUE(space);
    // The storage sizes come from the host disk holding the device folder, so the card's entry
    // must carry that total after a slash, ending in a semicolon.
    const std::string total = "/" + std::to_string(space->totalBytes) + ";";
    // Folders in name order, the device's own "Windows" left out.
    const size_t flash = data.find("\"\\My Flash Disk\":");
    const size_t card = data.find("\"\\Storage Card\":");
    EXPECT_EQ(flash, 0u) << data;
    EXPECT_NE(card, std::string::npos) << data;
    EXPECT_LT(flash, card);
    EXPECT_EQ(data.find("Windows"), std::string::npos);
    // Searching from the card's position ties the total to the card's entry and not to the flash
    // entry before it.
    EXPECT_NE(data.find(total, card), std::string::npos) << data;
    // The agent's flag and answer are gone once the command is done.
    EXPECT_FALSE(std::filesystem::exists(device / "qnd_agent_running.flg"));
    EXPECT_FALSE(std::filesystem::exists(device / "qnd_agent_output.dta"));
}

TEST_F(DeviceAgentTest, MarkedDeviceModelAlsoGetsTheLauncher)
{
    // A marker file in the device's Windows folder makes DeployAgent add the launcher beside the
    // agent.
    WriteFile(device / "Windows/PlayMP3.exe", "player");
    ASSERT_TRUE(DeployAgent(connector));
    EXPECT_EQ(ReadFile(device / "Windows/HoluxNavi.exe"), ProgramBytes(kLauncherProgramId));
    EXPECT_EQ(ReadFile(device / "qnd_agent.exe"), ProgramBytes(kAgentProgramId));
}

TEST_F(DeviceAgentTest, RedeployingReplacesTheAgent)
{
    WriteFile(device / "qnd_agent.exe", "an old agent");
    ASSERT_TRUE(DeployAgent(connector));
    EXPECT_EQ(ReadFile(device / "qnd_agent.exe"), ProgramBytes(kAgentProgramId));
}

TEST_F(DeviceAgentTest, UnknownCommandIsReportedByTheAgent)
{
    ASSERT_TRUE(DeployAgent(connector));
    // "stale" proves the output text is cleared when the agent reports an error.
    std::string data = "stale";
    EXPECT_EQ(RunAgentCommand(connector, "FormatCard", "now", data), kAgentReportedError);
    EXPECT_EQ(data, "");
}

TEST_F(DeviceAgentTest, AgentThatNeverFinishesFailsAfterTheLimit)
{
    // The script raises the running flag and never removes it, so the command can only end by
    // timing out.
    FakeAgent("touch qnd_agent_running.flg");
    std::string data;
    const uint32_t start = platform::TickCount();
    EXPECT_EQ(RunAgentCommand(connector, "GetMountPoints", "", data, kQuickWaits), kAgentNotRun);
    // At least 300 ticks must pass, matching the 300 in kQuickWaits, so the agent is not given up
    // early.
    EXPECT_GE(platform::TickDiff(platform::TickCount(), start), 300);
}

TEST_F(DeviceAgentTest, AgentThatStartsLateIsWaitedFor)
{
    // The flag appears only after 0.2 s, and the answer is UTF-16 little-endian bytes that come
    // out as "ok".
    FakeAgent("sleep 0.2\n"
              "touch qnd_agent_running.flg\n"
              "printf '[\\0x\\0]\\0\\n\\0o\\0k\\0' > qnd_agent_output.dta\n"
              "rm qnd_agent_running.flg");
    std::string data;
    // A start wait of 5000 covers the 0.2 s delay; a much shorter one would turn this into a
    // failure.
    EXPECT_EQ(RunAgentCommand(connector, "GetMountPoints", "", data, AgentWaits{10, 300000, 5000}),
              kAgentDone);
    EXPECT_EQ(data, "ok");
}

TEST_F(DeviceAgentTest, AgentAnswers)
{
    struct Case
    {
        const char* name;
        // Each character is written as its byte followed by a zero byte, little-endian, as the
        // agent writes them.
        const char* printfBytes; // the answer file's bytes, written with printf; null: no answer
        int result;
        const char* data;
    };
    const Case cases[] = {
        {"error reported", "[\\0v\\0]\\0\\n\\0e\\0r\\0r\\0o\\0r\\0 \\0o\\0c\\0c\\0u\\0r\\0e\\0d\\0",
         kAgentReportedError, ""},
        {"two lines joined", "h\\0\\n\\0a\\0\\n\\0b\\0", kAgentDone, "ab"},
        {"odd byte count", "\\n\\0z\\0\\377", kAgentDone, "z"},
        {"lone surrogate", "\\n\\0\\0\\330q\\0", kAgentDone, "\xEF\xBF\xBDq"},
        {"no line feed", "x\\0y\\0", kAgentDone, ""},
        {"empty", "", kAgentDone, ""},
        {"literal <error>", "<\\0e\\0r\\0r\\0o\\0r\\0>\\0", kAgentNoAnswer, ""},
        {"no answer file", nullptr, kAgentNoAnswer, ""},
    };
    for (const Case& c : cases) {
        // The answer appears whole, as the real agent's does before its flag goes.
        if (c.printfBytes)
            FakeAgent(std::string("printf '") + c.printfBytes
                      + "' > answer.tmp && mv answer.tmp qnd_agent_output.dta");
        else
            FakeAgent("true");
        std::string data;
        EXPECT_EQ(RunAgentCommand(connector, "GetMountPoints", "", data,
                                  c.printfBytes ? kQuickWaits : kNoAnswerWaits),
                  c.result)
            << c.name;
        EXPECT_EQ(data, c.data) << c.name;
        // Whatever the answer, RunAgentCommand leaves no output file behind for the next case.
        EXPECT_FALSE(std::filesystem::exists(device / "qnd_agent_output.dta")) << c.name;
    }
}

TEST_F(DeviceAgentTest, StaleAnswerIsNotTakenForANewOne)
{
    // The length is given because the bytes contain zeros, and a plain literal would end at the
    // first one.
    WriteFile(device / "qnd_agent_output.dta", std::string("\n\0s\0t\0a\0l\0e\0", 12));
    FakeAgent("true");
    std::string data;
    // The old file was there before the command ran, so it must not be read as this command's
    // answer.
    EXPECT_EQ(RunAgentCommand(connector, "GetMountPoints", "", data, kNoAnswerWaits), kAgentNoAnswer);
}

TEST_F(DeviceAgentTest, AgentThatCannotRun)
{
    std::string data;
    EXPECT_EQ(RunAgentCommand(connector, "GetMountPoints", "", data), kAgentNotDeployed);

    // With the flag set but no file on the device, starting the agent fails and the result becomes
    // kAgentNotRun.
    connector.agentDeployed = true; // but no agent on the device
    EXPECT_EQ(RunAgentCommand(connector, "GetMountPoints", "", data), kAgentNotRun);

    ASSERT_TRUE(DeployAgent(connector));
    // Dropping the connection after a good deploy also yields kAgentNotRun, not kAgentNotDeployed.
    connector.connected = false;
    EXPECT_EQ(RunAgentCommand(connector, "GetMountPoints", "", data), kAgentNotRun);
}

TEST(AgentAnswerTest, HeaderAndData)
{
    struct Case
    {
        const char* answer;
        const char* header;
        const char* data;
    };
    const Case cases[] = {
        {"[QndAgent 1.0]\n\"\\SD\":1/2;\n", "QndAgent 1.0", "\"\\SD\":1/2;"},
        {"[h]\nfirst\nsecond\n", "h", "firstsecond"},
        {"ignored before\ndata", "", "data"},
        {"no line feed", "", ""},
        {"[a]\n[b]x", "ab", "x"},
        {"[unclosed\nnot data", "unclosed\nnot data", ""},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        const AgentAnswer answer = SplitAgentAnswer(c.answer);
        EXPECT_EQ(answer.header, c.header) << c.answer;
        EXPECT_EQ(answer.data, c.data) << c.answer;
    }
}

TEST(AgentAnswerTest, BlocksAreLittleEndianAndDropAnOddByte)
{
    // Bytes 0x0D, 0x01 read little-endian give U+010D. The fifth byte has no partner and is
    // dropped.
    const unsigned char bytes[] = {'A', 0, 0x0D, 0x01, 'z'};
    EXPECT_EQ(AgentAnswerBlockText(bytes, 5), u"A\u010D");
    // A single byte cannot form a unit, so it yields empty text.
    EXPECT_EQ(AgentAnswerBlockText(bytes, 1), u"");
}

} // namespace
