#pragma once

#include "updaterlib/EngineValues.h"
#include "updaterlib/SnapshotTable.h"

namespace updaterlib {

class PackageDatabase;

// The packages of one group, as the install page lists them: variant 0
// (install) lists what can still be installed, not outdated, each with the
// installed version of the same name if there is one; variant 1 (uninstall)
// lists what is installed or prepared. Rows are ordered by display name in
// the user's language, then by name. Filled once, at construction.
//
// Threads: made and read on the user-interface thread; the query waits for
// the database's lock.
class PackageModel : public SnapshotTable
{
public:
    enum ColumnIndex : int
    {
        kId = 0,
        kName = 1,
        kSize = 2,
        kMandatory = 3,
        kOutdated = 4,
        kDescription = 5,
        kVersion = 6,
        kStatus = 7,
        kOperation = 8,
        kType = 9,
        kOldId = 10,
        kOldVersion = 11,
        kOldSize = 12,
        kCountryCode = 13,
        kMapFormat = 14,
        kMapProvider = 15,
        kMapRelease = 16,
        kRecommended = 17,
        kTrial = 18,
    };

    // Empty for a database that is null or not open, or for another variant.
    PackageModel(PackageDatabase* database, int groupId, int variant);

    PackageStatus Status(int row) const { return static_cast<PackageStatus>(GetIntValue(row, kStatus)); }
    PackageOrder Order(int row) const { return static_cast<PackageOrder>(GetIntValue(row, kOperation)); }
};

} // namespace updaterlib
