#pragma once

#include "libs/common/eventloop/EventLoopSource.h"

#include <memory>

namespace updaterlib {

class PackageTask;
class PackageTransaction;

// A one-shot list source that lets a package task take its next step (or a
// transaction continue) on the next loop iteration in which no event is
// waiting, instead of calling itself from the completion that ended its last
// file step. Its priority places it after events (1000) and due timers (1500)
// and before job starts (4000) and job steps (5500). It dispatches once and
// leaves the loop, which destroys it. A stepper whose transaction has been
// destroyed in the meantime does nothing.
//
// Threads: created, attached and dispatched on the updater service's thread.
class PackageTaskIdleStepper : public common::eventloop::EventLoopSource
{
public:
    static constexpr int kPriority = 3000;

    explicit PackageTaskIdleStepper(PackageTask& task);
    explicit PackageTaskIdleStepper(PackageTransaction& transaction);

    // Attaches a new stepper for `task` to the loop of its service thread.
    static void Schedule(PackageTask& task);
    static void Schedule(PackageTransaction& transaction);

    bool Prepare(int32_t& timeout) override;
    bool Check() override;
    bool Dispatch() override;

private:
    PackageTask* const m_task;
    PackageTransaction* const m_transaction;
    std::weak_ptr<const void> m_alive; // the transaction's lifetime
};

} // namespace updaterlib
