/*
 * Puts the agent program on a connected device and runs it there through the remote link,
 * exchanging results through files on the device. While it works, the agent is shown by a running
 * flag, and its output is a UTF-16 answer file. DeployAgent must succeed first, since
 * RunAgentCommand refuses to run without agentDeployed. Each run deletes any stale answer, starts
 * the process and polls the flag, then reads, deletes and splits the answer.
 */
#include "installer/rapi/DeviceAgent.h"

#include "installer/app/WizardLog.h"
#include "installer/rapi/DeviceFiles.h"
#include "installer/rapi/EmbeddedPrograms.h"
#include "installer/rapi/RapiFunctions.h"
#include "libs/common/debug/Log.h"
#include "platform/Ticks.h"
#include "platform/Utf.h"

#include <chrono>
#include <span>
#include <thread>

namespace wizard {
namespace {

// Answer files are read in blocks of this many bytes, each decoded on its own by
// AgentAnswerBlockText.
constexpr size_t kAnswerBlockSize = 256;
// Returned by ReadAnswer when the answer file cannot be opened; RunAgentCommand compares against
// it to report kAgentNoAnswer.
constexpr const char* kNoAnswer = "<error>";
// The data the agent writes when its command failed; it is matched exactly.
constexpr const char* kAgentFailed = "error occured";

bool WriteDeviceProgram(const char* path, std::span<const uint8_t> program)
{
    const RapiFunctions& rapi = Rapi();
    // An empty program resource is refused before the device is touched.
    if (program.empty())
        return false;
    const std::u16string target = platform::Utf8ToUtf16(path);
    const devlink::Handle file = rapi.CeCreateFile(target.c_str(), devlink::kGenericWrite, 0, nullptr,
                                                   devlink::kCreateAlways, 0, nullptr);
    if (file == devlink::InvalidHandle() || file == nullptr) {
        rapi.CeGetLastError();
        QND_LOG(MelcoraWizard, common::debug::LogWarning, "Cannot write '%s' to the device", path);
        return false;
    }
    uint32_t written = 0;
    // A short write counts as a failure, so a partly written program is never reported as written;
    // the handle is closed either way.
    const bool ok =
        rapi.CeWriteFile(file, program.data(), static_cast<uint32_t>(program.size()), &written, nullptr)
        && written == program.size();
    rapi.CeCloseHandle(file);
    if (!ok)
        QND_LOG(MelcoraWizard, common::debug::LogWarning, "Cannot write '%s' to the device", path);
    return ok;
}

void DeleteAnswer(const std::u16string& path)
{
    const RapiFunctions& rapi = Rapi();
    rapi.CeSetFileAttributes(path.c_str(), devlink::kAttributeNormal);
    rapi.CeDeleteFile(path.c_str());
}

std::string ReadAnswer(const RapiConnector& connector)
{
    const RapiFunctions& rapi = Rapi();
    const std::u16string path = platform::Utf8ToUtf16(kAgentAnswerPath);
    const devlink::Handle file = rapi.CeCreateFile(path.c_str(), devlink::kGenericRead, devlink::kShareRead,
                                                   nullptr, devlink::kOpenExisting, 0, nullptr);
    if (file == devlink::InvalidHandle() || file == nullptr) {
        rapi.CeGetLastError();
        return kNoAnswer;
    }
    std::u16string text;
    unsigned char block[kAnswerBlockSize];
    uint32_t got = 0;
    while (rapi.CeReadFile(file, block, kAnswerBlockSize, &got, nullptr) && got > 0)
        text += AgentAnswerBlockText(block, got);
    rapi.CeCloseHandle(file);
    // The answer is deleted only while the connector still reports a connection.
    if (connector.connected)
        DeleteAnswer(path);
    return platform::Utf16ToUtf8(text);
}

} // namespace

bool DeployAgent(RapiConnector& connector)
{
    EnsureRapiLoaded();
    // Cleared first, so that every early return leaves the connector marked as not deployed.
    connector.agentDeployed = false;
    if (!RapiAvailable())
        return false;
    // The launcher is written only to a connected device that has the marker program; if that
    // write fails, the agent is not written at all.
    if (connector.connected && DeviceFileExists(kLauncherMarkerPath)
        && !WriteDeviceProgram(kLauncherPath, ProgramResource(kLauncherProgramId)))
        return false;
    connector.agentDeployed = WriteDeviceProgram(kAgentPath, ProgramResource(kAgentProgramId));
    return connector.agentDeployed;
}

int RunAgentCommand(RapiConnector& connector, std::string_view command, std::string_view argument,
                    std::string& data, const AgentWaits& waits)
{
    data.clear();
    if (!connector.agentDeployed)
        return kAgentNotDeployed;
    EnsureRapiLoaded();
    if (!connector.connected || !RapiAvailable())
        return kAgentNotRun;
    const RapiFunctions& rapi = Rapi();
    const std::u16string answerPath = platform::Utf8ToUtf16(kAgentAnswerPath);
    // An answer left by an earlier run would be taken for this run's.
    DeleteAnswer(answerPath);

    const std::u16string program = platform::Utf8ToUtf16(kAgentPath);
    const std::u16string commandLine =
        platform::Utf8ToUtf16(std::string(command) + " " + std::string(argument));
    if (!rapi.CeCreateProcess(program.c_str(), commandLine.c_str(), nullptr, nullptr, 0, 0, nullptr, nullptr,
                              nullptr, nullptr)) {
        QND_LOG(MelcoraWizard, common::debug::LogWarning, "The device agent could not be started (%u)",
                rapi.CeGetLastError());
        return kAgentNotRun;
    }

    // finishLimitMs is counted from the process start, so the start grace lies inside it rather
    // than being added to it.
    const uint32_t start = platform::TickCount();
    for (;;) {
        const int32_t waited = platform::TickDiff(platform::TickCount(), start);
        // With the defaults, while the flag exists polling goes on every 50 ms until 300000 ms
        // have passed. With neither flag nor answer it waits up to 10000 ms, then reads whatever
        // is there, which gives kAgentNoAnswer when nothing was written.
        if (DeviceFileExists(kAgentRunningFlag)) {
            if (waited >= static_cast<int32_t>(waits.finishLimitMs)) {
                QND_LOG(MelcoraWizard, common::debug::LogWarning,
                        "The device agent did not finish '%s' within %u ms", std::string(command),
                        waits.finishLimitMs);
                return kAgentNotRun;
            }
        } else if (DeviceFileExists(kAgentAnswerPath) || waited >= static_cast<int32_t>(waits.startGraceMs)) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(waits.pollMs));
    }

    const std::string answer = ReadAnswer(connector);
    if (answer == kNoAnswer)
        return kAgentNoAnswer;
    data = SplitAgentAnswer(answer).data;
    // Only the exact failure text counts as a reported error, and the caller then gets empty data.
    if (data == kAgentFailed) {
        data.clear();
        return kAgentReportedError;
    }
    return kAgentDone;
}

AgentAnswer SplitAgentAnswer(std::string_view answer)
{
    AgentAnswer result;
    // A '[' opens a header anywhere, even after the line feed: "[OK]\nab[x]c" gives header "OKx"
    // and data "abc". Line feeds never enter either part.
    bool inHeader = false;
    bool afterLineFeed = false;
    for (const char c : answer) {
        if (inHeader) {
            if (c == ']')
                inHeader = false;
            else
                result.header += c;
        } else if (c == '[') {
            inHeader = true;
        } else if (c == '\n') {
            afterLineFeed = true;
        } else if (afterLineFeed) {
            result.data += c;
        }
    }
    return result;
}

std::u16string AgentAnswerBlockText(const unsigned char* bytes, size_t count)
{
    std::u16string text;
    text.reserve(count / 2);
    // Each pair is read low byte first, so 0x41 0x00 gives u'A'; with an odd count the loop stops
    // before the unpaired last byte.
    for (size_t i = 0; i + 1 < count; i += 2)
        text += static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8));
    return text;
}

} // namespace wizard
