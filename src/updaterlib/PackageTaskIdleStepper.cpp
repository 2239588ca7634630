/*
 * Runs one deferred step on the service thread's event loop. Schedule allocates a stepper and
 * attaches it to that loop. Prepare and Check always report it ready, and Dispatch either steps
 * the task or continues the transaction. Dispatch then returns false, so the loop drops the
 * stepper. The weak lifetime handle makes a stepper that outlives its transaction do nothing.
 */
#include "updaterlib/PackageTaskIdleStepper.h"

#include "updaterlib/PackageTask.h"
#include "updaterlib/PackageTransaction.h"
#include "updaterlib/ServiceContext.h"

namespace updaterlib {

PackageTaskIdleStepper::PackageTaskIdleStepper(PackageTask& task)
    : EventLoopSource("PackageTaskIdleStepper/task", kPriority), m_task(&task), m_transaction(nullptr),
      m_alive(task.Transaction().Lifetime())
{}

PackageTaskIdleStepper::PackageTaskIdleStepper(PackageTransaction& transaction)
    : EventLoopSource("PackageTaskIdleStepper/task", kPriority), m_task(nullptr), m_transaction(&transaction),
      m_alive(transaction.Lifetime())
{}

void PackageTaskIdleStepper::Schedule(PackageTask& task)
{
    (new PackageTaskIdleStepper(task))->Attach(&task.Transaction().Service().ServiceLoop());
}

void PackageTaskIdleStepper::Schedule(PackageTransaction& transaction)
{
    (new PackageTaskIdleStepper(transaction))->Attach(&transaction.Service().ServiceLoop());
}

bool PackageTaskIdleStepper::Prepare(int32_t&)
{
    return true;
}

bool PackageTaskIdleStepper::Check()
{
    return true;
}

bool PackageTaskIdleStepper::Dispatch()
{
    // Checked first because the transaction, and with it any task pointer, may have been destroyed
    // between attaching and dispatching; the transaction's destructor expires the lifetime before
    // its tasks go.
    if (m_alive.expired())
        return false;
    if (m_task)
        m_task->Step();
    else
        m_transaction->_ProcessNext();
    // Returning false in both branches makes the source one-shot.
    return false;
}

} // namespace updaterlib
