/*
 * Records the first stop request and calls the stop outside the lock; SetStop calls a stop at once
 * when a request came already, so whichever side arrives second runs it.
 */
#include "quendel_cli/Interruption.h"

#include <cstdio>

namespace quendelcli {

void Interruption::Request(int)
{
    std::function<void()> stop;
    {
        std::lock_guard lock(m_lock);
        // Later requests return silently.
        if (m_requested)
            return;
        m_requested = true;
        stop = m_stop;
    }
    std::fputs("quendel-cli: interrupted, stopping... (interrupt again to end at once)\n", stderr);
    std::fflush(stderr);
    if (stop)
        stop();
}

bool Interruption::Requested() const
{
    std::lock_guard lock(m_lock);
    return m_requested;
}

void Interruption::SetStop(std::function<void()> stop)
{
    bool now = false;
    {
        std::lock_guard lock(m_lock);
        m_stop = stop;
        now = m_requested;
    }
    if (now && stop)
        stop();
}

void Interruption::ClearStop()
{
    std::lock_guard lock(m_lock);
    m_stop = nullptr;
}

} // namespace quendelcli
