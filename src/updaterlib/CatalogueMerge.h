#pragma once

#include "libs/data/sqlite/Command.h"
#include "updaterlib/Package.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace updaterlib {

class PackageDatabase;

// Merges one parsed catalogue into the package database in one immediate
// transaction: it applies completely or leaves the file as it was. Runs under
// the database's lock, on the thread that calls PackageDatabase::UpdateDatabase.
class CatalogueMerge
{
public:
    explicit CatalogueMerge(PackageDatabase& database);
    ~CatalogueMerge();
    CatalogueMerge(const CatalogueMerge&) = delete;
    CatalogueMerge& operator=(const CatalogueMerge&) = delete;

    // `stopRequested`, when given, is asked between groups and packages: true
    // rolls the merge back (answering StatementFailed), so that a user's stop
    // is heard within moments.
    DbResult Run(std::vector<PackageGroup> groups, std::vector<Package> packages,
                 const std::function<bool()>& stopRequested = {});

private:
    enum class Lookup
    {
        Found,
        NotFound,
        Failed,
    };

    bool _Steps(std::vector<PackageGroup>& groups, std::vector<Package>& packages);
    bool _InsertNewAndUpdateOldGroups(std::vector<PackageGroup>& groups);
    bool _UpdateGroup(PackageGroup& group);
    bool _InsertGroup(PackageGroup& group);
    bool _RebuildClosure(const std::vector<PackageGroup>& groups);
    bool _MarkPackagesOutdated(const std::vector<Package>& packages);
    bool _InsertNewAndUpdateOldPackages(std::vector<Package>& packages);
    bool _UpdatePackage(Package& package);
    // True in `untouched` when the package is only available and none of its files has a local copy.
    bool _IsUntouched(int packageId, bool& untouched);
    bool _RefreshFiles(Package& package);
    bool _InsertPackage(Package& package);
    bool _InsertPackageFile(const Package& package, const PackageFile& file);
    bool _UpdatePackageMembershipInGroups(const Package& package);
    bool _DeleteOutdatedPackages();
    bool _DeleteEmptyGroups();

    Lookup FindGroupId(const std::string& name, int& id);
    Lookup FindPackageId(const Package& package, int& id);
    // Prepares a statement once per merge; null when it cannot be prepared.
    data::sqlite::Command* _Statement(std::unique_ptr<data::sqlite::Command>& slot, const char* sql);
    void _FinalizeStatements();
    bool _StepFailed() const;
    // False once a stop was asked for.
    bool _GoOn();

    PackageDatabase& m_db;
    std::function<bool()> m_stopRequested;
    bool m_stopped = false;
    std::unique_ptr<data::sqlite::Command> m_findGroup;
    std::unique_ptr<data::sqlite::Command> m_findPackage;
    std::unique_ptr<data::sqlite::Command> m_groupParent;
    std::unique_ptr<data::sqlite::Command> m_updateGroup;
    std::unique_ptr<data::sqlite::Command> m_insertGroup;
    std::unique_ptr<data::sqlite::Command> m_markOutdated;
    std::unique_ptr<data::sqlite::Command> m_updatePackage;
    std::unique_ptr<data::sqlite::Command> m_updateFileUrl;
    std::unique_ptr<data::sqlite::Command> m_checkUntouched;
    std::unique_ptr<data::sqlite::Command> m_storedFiles;
    std::unique_ptr<data::sqlite::Command> m_updateSize;
    std::unique_ptr<data::sqlite::Command> m_clearFiles;
    std::unique_ptr<data::sqlite::Command> m_insertPackage;
    std::unique_ptr<data::sqlite::Command> m_insertFile;
    std::unique_ptr<data::sqlite::Command> m_clearMembership;
    std::unique_ptr<data::sqlite::Command> m_insertMembership;
};

} // namespace updaterlib
