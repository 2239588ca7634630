#pragma once

#include <QEventLoop>
#include <optional>
#include <vector>

namespace wizard {

// The message loop of one modal run of a window, and the quit request that
// ends every such run: once a quit has been posted, running loops end and
// new ones end at once, until the next run of the program clears it (as a
// quit message in the thread's queue ends every modal loop it reaches).
// User-interface thread only.
class ModalLoop
{
public:
    ModalLoop() = default;
    ModalLoop(const ModalLoop&) = delete;
    ModalLoop& operator=(const ModalLoop&) = delete;

    // Runs until Exit() or a posted quit; true when it ended through Exit().
    bool Exec();
    void Exit();

    static void PostQuit(int exitCode);
    // The exit code of the posted quit; none while no quit was posted.
    static std::optional<int> PostedQuit();
    static void ClearQuit();

private:
    QEventLoop m_loop;
    bool m_exited = false;

    static std::vector<ModalLoop*> s_running;
    static std::optional<int> s_quitCode;
};

} // namespace wizard
