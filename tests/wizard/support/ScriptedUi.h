#pragma once

#include "tools/quendel_wizard/app/UserInterfaceServices.h"

#include <deque>
#include <functional>
#include <vector>

namespace wizardtest {

// Answers message boxes from a script and records what was asked. An answer
// may run a step first (for example to make the device answer in time).
class ScriptedUi : public wizard::UserInterfaceServices
{
public:
    struct Answer
    {
        int result;
        std::function<void()> before;
    };

    void Expect(int result, std::function<void()> before = {})
    {
        answers.push_back({result, std::move(before)});
    }

    int ShowMessage(const wizard::MessageRequest& request) override
    {
        asked.push_back(request);
        if (answers.empty())
            return wizard::kResultNo;
        Answer answer = answers.front();
        answers.pop_front();
        if (answer.before)
            answer.before();
        return answer.result;
    }
    std::vector<std::string> ChooseOpenFiles(const wizard::FileChoice&) override { return {}; }
    std::string ChooseSaveFile(const wizard::FileChoice&) override { return {}; }
    std::string ChooseFolder() override { return {}; }
    void SetBusy(bool busy) override { busyCalls.push_back(busy); }

    std::deque<Answer> answers;
    std::vector<wizard::MessageRequest> asked;
    std::vector<bool> busyCalls;
};

} // namespace wizardtest
