/*
 * Each Exec runs its own QEventLoop and stays listed in s_running while it runs, so PostQuit can
 * end every running loop at once and, through s_quitCode, stop later Exec calls from starting
 * until ClearQuit.
 */
#include "quendel_wizard/ModalLoop.h"

#include <algorithm>

namespace wizard {

std::vector<ModalLoop*> ModalLoop::s_running;
std::optional<int> ModalLoop::s_quitCode;

bool ModalLoop::Exec()
{
    if (s_quitCode)
        return false;
    m_exited = false;
    s_running.push_back(this);
    m_loop.exec(QEventLoop::DialogExec);
    s_running.erase(std::find(s_running.begin(), s_running.end(), this));
    return m_exited;
}

void ModalLoop::Exit()
{
    m_exited = true;
    m_loop.exit();
}

void ModalLoop::PostQuit(int exitCode)
{
    s_quitCode = exitCode;
    for (ModalLoop* loop : s_running)
        loop->m_loop.exit();
}

std::optional<int> ModalLoop::PostedQuit()
{
    return s_quitCode;
}

void ModalLoop::ClearQuit()
{
    s_quitCode.reset();
}

} // namespace wizard
