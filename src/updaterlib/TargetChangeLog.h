#pragma once

#include "updaterlib/Package.h"

namespace updaterlib {

// A record, kept on the target, of each package change while it is made, so
// that a run stopped abruptly (killed, the card pulled, the power lost) is
// finished or taken back by the next one before the target's own database
// is believed: that database is written back only at the end of a run.
//
// Threads: the transaction calls it on the service thread.
class TargetChangeLog
{
public:
    enum class Change
    {
        Install,
        Remove,
    };

    virtual ~TargetChangeLog() = default;
    // Before the first file of the change is touched, on the target's storage
    // before it answers; false (errno set) stops the package.
    virtual bool Begin(Change change, const Package& package) = 0;
    // Every file of the change is in its place (resp. gone), before what an
    // install kept for an undo is dropped and before the database learns of
    // it. A change begun and not ended is the next run's to finish or take back.
    virtual void End(Change change, const Package& package) = 0;
    // An install that did not complete was taken off the target again, whole.
    virtual void TakenBack(const Package& package) = 0;
};

} // namespace updaterlib
