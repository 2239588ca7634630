#pragma once

#include "updaterlib/SnapshotTable.h"

namespace updaterlib {

class PackageDatabase;

// The child groups of one group (-1: the top level) that hold, themselves or
// below, a package the variant lists: variant 0 (install) a package neither
// prepared nor installed, variant 1 (uninstall) a prepared or installed one.
// Each row counts its children that qualify the same way. Rows come in the
// database's order. Filled once, at construction.
//
// Threads: made and read on the user-interface thread; the query waits for
// the database's lock.
class GroupModel : public SnapshotTable
{
public:
    enum ColumnIndex : int
    {
        kGroupId = 0,
        kGroupName = 1,
        kGroupType = 2,
        kChildrenCount = 3,
        kRequired = 4,
        kDescription = 5,
    };

    // Empty for a database that is null or not open, or for another variant.
    GroupModel(PackageDatabase* database, int parentId, int variant);

    int ParentId() const { return m_parentId; }

private:
    const int m_parentId;
};

} // namespace updaterlib
