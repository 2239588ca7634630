#pragma once

#include "installer/app/UserInterfaceServices.h"

#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace wizardtest {

// Answers message boxes and file and folder choices from a script and
// records what was asked. A message box answer may run a step first (for
// example to make the device answer in time). A choice without a scripted
// answer is cancelled.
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
    std::vector<std::string> ChooseOpenFiles(const wizard::FileChoice& choice) override
    {
        fileChoices.push_back(choice);
        return Next(openFiles, std::vector<std::string>());
    }
    std::string ChooseSaveFile(const wizard::FileChoice& choice) override
    {
        fileChoices.push_back(choice);
        return Next(saveFiles, std::string());
    }
    std::string ChooseFolder() override
    {
        ++folderChoices;
        return Next(folders, std::string());
    }
    void SetBusy(bool busy) override { busyCalls.push_back(busy); }

    std::deque<Answer> answers;
    std::vector<wizard::MessageRequest> asked;
    std::vector<bool> busyCalls;

    std::deque<std::vector<std::string>> openFiles;
    std::deque<std::string> saveFiles;
    std::deque<std::string> folders;
    std::vector<wizard::FileChoice> fileChoices;
    int folderChoices = 0;

private:
    template <class T> static T Next(std::deque<T>& answers, T cancelled)
    {
        if (answers.empty())
            return cancelled;
        T answer = std::move(answers.front());
        answers.pop_front();
        return answer;
    }
};

} // namespace wizardtest
