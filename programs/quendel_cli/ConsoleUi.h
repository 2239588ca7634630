#pragma once

#include "installer/app/UserInterfaceServices.h"

#include <cstdio>
#include <map>
#include <mutex>
#include <string>

namespace quendelcli {

// What the engine asks of a person, answered without one: every question
// gets a fixed answer and a printed line saying what was asked and answered.
// Notices are acknowledged; questions that offer to try again are given up,
// so that nothing loops unattended; any other question is confirmed, since
// the command line already said what to do. A command may set its own
// answer for a text key. File and folder choices are cancelled.
//
// Threads: any; the lock keeps the printed lines whole and guards `m_answers`.
class ConsoleUi : public wizard::UserInterfaceServices
{
public:
    explicit ConsoleUi(std::FILE* stream);

    void SetAnswer(const std::string& textKey, int answer);

    int ShowMessage(const wizard::MessageRequest& request) override;
    std::vector<std::string> ChooseOpenFiles(const wizard::FileChoice& choice) override;
    std::string ChooseSaveFile(const wizard::FileChoice& choice) override;
    std::string ChooseFolder() override;
    void SetBusy(bool busy) override;

    // The answer given when no command set one.
    static int DefaultAnswer(wizard::MessageButtons buttons);

private:
    void _Print(const std::string& line);

    std::FILE* m_stream;
    std::mutex m_lock;
    std::map<std::string, int> m_answers;
};

} // namespace quendelcli
