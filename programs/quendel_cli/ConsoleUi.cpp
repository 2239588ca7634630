/*
 * Stands in for a person when the engine asks something: each message gets an answer without
 * waiting and one printed line. ShowMessage takes the answer set for the text key, else the
 * default for the buttons, and prints the text, followed by that answer unless the message only
 * offers Ok. File and folder choices print a line and return nothing. _Print holds the lock while
 * printing and flushing; SetAnswer and the answer lookup take the same lock.
 */
#include "quendel_cli/ConsoleUi.h"

namespace quendelcli {
namespace {

using namespace wizard;

// The text key of the question about connecting the device again; the constructor answers it No.
constexpr const char* kConnectRetryKey = "MB_TEXT_ERRCONNDEV";

// Names an answer code for the printed line; any code not listed prints "nothing".
const char* AnswerName(int answer)
{
    switch (answer) {
    case kResultOk:
        return "OK";
    case kResultCancel:
        return "Cancel";
    case kResultAbort:
        return "Abort";
    case kResultRetry:
        return "Retry";
    case kResultIgnore:
        return "Ignore";
    case kResultYes:
        return "Yes";
    case kResultNo:
        return "No";
    default:
        return "nothing";
    }
}

// One line, whatever breaks the text held.
std::string OneLine(const std::string& text)
{
    // Carriage returns are dropped and line feeds become spaces, so "a\r\nb" prints as "a b".
    std::string line;
    for (char c : text) {
        if (c == '\r')
            continue;
        line += c == '\n' ? ' ' : c;
    }
    return line;
}

} // namespace

ConsoleUi::ConsoleUi(std::FILE* stream) : m_stream(stream)
{
    // "Try connecting the device again?" asks Yes/No; unattended, one failed
    // attempt is the answer.
    m_answers[kConnectRetryKey] = kResultNo;
}

void ConsoleUi::SetAnswer(const std::string& textKey, int answer)
{
    std::lock_guard lock(m_lock);
    m_answers[textKey] = answer;
}

// Retry questions default to Cancel so that nothing retries unattended; a value outside the switch
// falls through to Ok.
int ConsoleUi::DefaultAnswer(MessageButtons buttons)
{
    switch (buttons) {
    case MessageButtons::Ok:
    case MessageButtons::OkCancel:
        return kResultOk;
    case MessageButtons::RetryCancel:
        return kResultCancel;
    case MessageButtons::YesNo:
    case MessageButtons::YesNoCancel:
        return kResultYes;
    }
    return kResultOk;
}

int ConsoleUi::ShowMessage(const MessageRequest& request)
{
    // An answer set for the text key overrides the default.
    int answer = DefaultAnswer(request.buttons);
    {
        std::lock_guard lock(m_lock);
        if (auto it = m_answers.find(request.textKey); it != m_answers.end())
            answer = it->second;
    }
    // A message with no text prints its key instead.
    const std::string text = OneLine(request.text.empty() ? request.textKey : request.text);
    if (request.buttons == MessageButtons::Ok)
        _Print(text);
    else
        _Print(text + " -> " + AnswerName(answer));
    return answer;
}

std::vector<std::string> ConsoleUi::ChooseOpenFiles(const FileChoice& choice)
{
    _Print("A file choice (" + choice.filter + ") was asked for; none made");
    return {};
}

std::string ConsoleUi::ChooseSaveFile(const FileChoice& choice)
{
    _Print("A file to save (" + choice.filter + ") was asked for; none made");
    return {};
}

std::string ConsoleUi::ChooseFolder()
{
    _Print("A folder was asked for; none chosen");
    return {};
}

void ConsoleUi::SetBusy(bool) {}

// The lock keeps lines from interleaving; the flush makes each line appear at once.
void ConsoleUi::_Print(const std::string& line)
{
    std::lock_guard lock(m_lock);
    std::fprintf(m_stream, "quendel-cli: %s\n", line.c_str());
    std::fflush(m_stream);
}

} // namespace quendelcli
