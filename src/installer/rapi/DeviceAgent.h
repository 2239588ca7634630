#pragma once

#include "installer/rapi/RapiConnector.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace wizard {

// The agent's files on the device.
inline constexpr const char* kAgentPath = "\\qnd_agent.exe";
inline constexpr const char* kAgentRunningFlag = "qnd_agent_running.flg";
inline constexpr const char* kAgentAnswerPath = "\\qnd_agent_output.dta";
// A device model that shows this program also gets the navigator launcher.
inline constexpr const char* kLauncherMarkerPath = "\\Windows\\PlayMP3.exe";
inline constexpr const char* kLauncherPath = "\\Windows\\HoluxNavi.exe";

// Writes the agent (and, on the marked device model, the launcher) to the
// device; answers success and stores it in `agentDeployed`.
bool DeployAgent(RapiConnector& connector);

enum AgentResult : int
{
    kAgentDone = 1,
    kAgentNoAnswer = 2,
    kAgentReportedError = 3,
    kAgentNotRun = 4,
    kAgentNotDeployed = 6,
};

// How the installer waits for the agent: it polls the running flag every
// `pollMs` and gives the agent `finishLimitMs` in all. While neither the flag
// nor an answer exists the agent has not started yet; that is waited for up to
// `startGraceMs`, since the flag can only appear once the agent runs.
struct AgentWaits
{
    uint32_t pollMs = 50;
    uint32_t finishLimitMs = 300000;
    uint32_t startGraceMs = 10000;
};

// Runs the agent once with "<command> <argument>" and answers an AgentResult;
// on kAgentDone `data` holds the answer's data. Blocks for as long as the
// agent works; called on the user-interface thread.
int RunAgentCommand(RapiConnector& connector, std::string_view command, std::string_view argument,
                    std::string& data, const AgentWaits& waits = {});

// An answer of the agent split into its bracketed header and its data: text
// between "[" and "]" is the header; outside brackets, what follows the first
// line feed is the data, without line feeds.
struct AgentAnswer
{
    std::string header;
    std::string data;
};
AgentAnswer SplitAgentAnswer(std::string_view answer);

// Little-endian UTF-16 bytes as read in blocks: each block's odd last byte is dropped.
std::u16string AgentAnswerBlockText(const unsigned char* bytes, size_t count);

} // namespace wizard
