/*
 * Writes a parsed catalogue of package groups and packages into the SQLite package database inside
 * one transaction. Run commits only when every step succeeds and no stop was asked for. The steps
 * run in a fixed order: groups are inserted or updated and the containment table
 * qnd_recursive_groups is rebuilt, packages are marked outdated, catalogue packages are written
 * with their files and group memberships, packages still outdated are deleted, and groups left
 * without packages are dropped. Statements used in loops are prepared once into member slots and
 * finalized before the transaction ends. Ids found or created are written back into Run's copies
 * of the input, and later steps read them there.
 */
#include "updaterlib/CatalogueMerge.h"

#include "libs/common/debug/Log.h"
#include "updaterlib/PackageDatabase.h"

#include <deque>
#include <set>
#include <sqlite3.h>
#include <unordered_set>

// Every error and information message of the merge goes to this PackageDb channel.
QND_DECLARE_LOG_CHANNEL(PackageDb)

namespace updaterlib {

using common::debug::LogError;
using common::debug::LogInfo;
using data::sqlite::Command;

namespace {

// A catalogue without a display name leaves the translation NULL, so that
// readers fall back to the package's or group's name.
bool BindTranslation(Command& cmd, const std::string& translation)
{
    // The bind's own result is returned, so the call chains into the callers' && lists like any
    // other bind.
    return translation.empty() ? cmd.BindNull(":translation") : cmd.BindText(":translation", translation);
}

} // namespace

// Only a reference is kept, so the database must outlive this object.
CatalogueMerge::CatalogueMerge(PackageDatabase& database) : m_db(database) {}

// Any statement still held in a slot is released here by its unique_ptr.
CatalogueMerge::~CatalogueMerge() = default;

// The first call for a slot prepares the SQL and keeps it; later calls return the same command.
// With 40 groups, FindGroupId prepares its query once and reuses it 39 times. A failed prepare
// leaves the slot empty, so the next call tries again and the caller gets null.
Command* CatalogueMerge::_Statement(std::unique_ptr<Command>& slot, const char* sql)
{
    if (!slot) {
        auto cmd = std::make_unique<Command>(m_db);
        if (!cmd->Create(sql))
            return nullptr;
        slot = std::move(cmd);
    }
    return slot.get();
}

// Run calls this before Commit or Rollback, so no cached statement outlives the transaction, and a
// later Run prepares them afresh. A slot added to the class must also be listed here, or its
// statement lives on until the destructor.
void CatalogueMerge::_FinalizeStatements()
{
    for (auto* slot :
         {&m_findGroup, &m_findPackage, &m_groupParent, &m_updateGroup, &m_insertGroup, &m_markOutdated,
          &m_updatePackage, &m_updateFileUrl, &m_checkUntouched, &m_storedFiles, &m_updateSize, &m_clearFiles,
          &m_insertPackage, &m_insertFile, &m_clearMembership, &m_insertMembership})
        slot->reset();
}

// Used after GetRow answers false, to tell the normal end of the rows (SQLITE_DONE, or SQLITE_OK)
// from a real error. A lookup that matches nothing therefore counts as NotFound, not as a failure.
bool CatalogueMerge::_StepFailed() const
{
    const int code = m_db.LastError().first;
    return code != SQLITE_OK && code != SQLITE_DONE;
}

// The stop is sticky: once the callback has answered true, it is not asked again and every later
// call answers false. With no callback given, the merge never stops.
bool CatalogueMerge::_GoOn()
{
    m_stopped = m_stopped || (m_stopRequested && m_stopRequested());
    return !m_stopped;
}

// The vectors are taken by value because the steps write database ids into them (group.id,
// package.id, file.packageId), and only this call's copies are touched.
DbResult CatalogueMerge::Run(std::vector<PackageGroup> groups, std::vector<Package> packages,
                             const std::function<bool()>& stopRequested)
{
    // Stored so that _GoOn in every step can ask it.
    m_stopRequested = stopRequested;
    // Nothing has been written yet when this fails, so there is nothing to roll back.
    if (!m_db.BeginTransaction(true)) {
        QND_LOG(PackageDb, LogError, "Failed to begin transaction.");
        return DbResult::StatementFailed;
    }
    const bool ok = _Steps(groups, packages);
    // Finalized on every path, before the rollback or the commit.
    _FinalizeStatements();
    // A stop also makes the steps answer false. It is checked first so that it is logged as
    // information, not as an error, and the result is the same StatementFailed.
    if (m_stopped) {
        m_db.Rollback();
        QND_LOG(PackageDb, LogInfo, "Catalogue merge stopped; the database is as it was.");
        return DbResult::StatementFailed;
    }
    if (!ok) {
        m_db.Rollback();
        return DbResult::StatementFailed;
    }
    // A failed commit is rolled back as well, so the transaction is never left open.
    if (!m_db.Commit()) {
        m_db.Rollback();
        QND_LOG(PackageDb, LogError, "Failed to commit transaction.");
        return DbResult::StatementFailed;
    }
    return DbResult::Ok;
}

// The order matters. Groups come first, because memberships look up group ids by name. The
// outdated mark precedes the package writes, which set each catalogue package's own flag again,
// and deletion reads whatever mark is left. Empty groups are judged only after outdated packages
// have lost their memberships. The && chain stops at the first step that fails.
bool CatalogueMerge::_Steps(std::vector<PackageGroup>& groups, std::vector<Package>& packages)
{
    return _InsertNewAndUpdateOldGroups(groups) && _MarkPackagesOutdated(packages)
           && _InsertNewAndUpdateOldPackages(packages) && _DeleteOutdatedPackages() && _DeleteEmptyGroups();
}

// The name must match exactly. `id` is written only on Found.
CatalogueMerge::Lookup CatalogueMerge::FindGroupId(const std::string& name, int& id)
{
    Command* cmd = _Statement(m_findGroup, "SELECT id FROM qnd_groups WHERE name=?");
    if (!cmd || !cmd->BindText(1, name))
        return Lookup::Failed;
    // Only the first matching row is read; the reset readies the cached statement for the next
    // lookup.
    if (cmd->GetRow()) {
        id = cmd->GetInt(0);
        cmd->Reset();
        return Lookup::Found;
    }
    // No row plus no database error means NotFound; anything else is Failed.
    return _StepFailed() ? Lookup::Failed : Lookup::NotFound;
}

// A package is identified by name, version and type together, so another version of the same name
// is a separate record.
CatalogueMerge::Lookup CatalogueMerge::FindPackageId(const Package& package, int& id)
{
    Command* cmd =
        _Statement(m_findPackage, "SELECT id FROM qnd_packages WHERE name=? AND version=? AND type=?");
    if (!cmd || !cmd->BindText(1, package.name) || !cmd->BindText(2, package.version)
        || !cmd->BindInt(3, package.type))
        return Lookup::Failed;
    if (cmd->GetRow()) {
        id = cmd->GetInt(0);
        cmd->Reset();
        return Lookup::Found;
    }
    return _StepFailed() ? Lookup::Failed : Lookup::NotFound;
}

bool CatalogueMerge::_InsertNewAndUpdateOldGroups(std::vector<PackageGroup>& groups)
{
    for (PackageGroup& group : groups) {
        if (!_GoOn())
            return false;
        int id = -1;
        // On Found, the stored id is copied into the group, because the second pass and the
        // closure rebuild use group.id. On NotFound, _InsertGroup sets it.
        switch (FindGroupId(group.name, id)) {
        case Lookup::Found:
            group.id = id;
            if (!_UpdateGroup(group))
                return false;
            break;
        case Lookup::Failed:
            QND_LOG(PackageDb, LogError, "Failed to search existing record.");
            return false;
        case Lookup::NotFound:
            if (!_InsertGroup(group))
                return false;
            break;
        }
    }

    // Parents are resolved in a second pass, so a parent listed after its child is found.
    Command setParent(m_db);
    Command clearContained(m_db);
    if (!setParent.Create("UPDATE qnd_groups SET parent=:parent WHERE id=:id")
        || !clearContained.Create("DELETE FROM qnd_recursive_groups WHERE contains=:id"))
        return false;
    // Runs for every group. A parent name that is still not found after the first pass leaves the
    // parent that _InsertGroup or _UpdateGroup wrote.
    for (const PackageGroup& group : groups) {
        if (!group.parentName.empty()) {
            int parentId = -1;
            const Lookup found = FindGroupId(group.parentName, parentId);
            if (found == Lookup::Failed)
                return false;
            if (found == Lookup::Found
                && (!setParent.BindInt(":parent", parentId) || !setParent.BindInt(":id", group.id)
                    || !setParent.Execute()))
                return false;
        }
        // Removes this group from every closure that listed it as contained, since its parent may
        // have changed; _RebuildClosure then writes the current closures.
        if (!clearContained.BindInt(":id", group.id) || !clearContained.Execute())
            return false;
    }
    return _RebuildClosure(groups);
}

// For each catalogue group, replaces its rows in qnd_recursive_groups with one row per group it
// contains, itself included, found by following parent links downward through the whole table. For
// example, if B has parent A and C has parent B, group A gets the rows (A,A), (A,B) and (A,C), and
// C gets only (C,C).
bool CatalogueMerge::_RebuildClosure(const std::vector<PackageGroup>& groups)
{
    Command insert(m_db);
    Command children(m_db);
    Command clear(m_db);
    if (!insert.Create("INSERT INTO qnd_recursive_groups (gid, contains) VALUES (:gid, :parent_id)")
        || !children.Create("SELECT id FROM qnd_groups WHERE parent=:parent")
        || !clear.Create("DELETE FROM qnd_recursive_groups WHERE gid=:gid"))
        return false;
    for (const PackageGroup& group : groups) {
        if (!_GoOn() || !clear.BindInt(":gid", group.id) || !clear.Execute())
            return false;
        // Breadth-first over the descendants; a group already met is not walked
        // again, so parents that form a cycle end the walk instead of looping.
        std::deque<int> work{group.id};
        // `met` holds every id already queued, starting with the group itself.
        std::unordered_set<int> met{group.id};
        // The current id stays at the front until its row is inserted and its children are queued;
        // only then is it popped.
        while (!work.empty()) {
            const int current = work.front();
            if (!insert.BindInt(":gid", group.id) || !insert.BindInt(":parent_id", current)
                || !insert.Execute())
                return false;
            if (!children.BindInt(":parent", current))
                return false;
            while (children.GetRow()) {
                const int child = children.GetInt(0);
                // insert().second is true only the first time a child is met.
                if (met.insert(child).second)
                    work.push_back(child);
            }
            // The children query ended without a row; only a database error stops the rebuild.
            if (_StepFailed())
                return false;
            work.pop_front();
        }
    }
    return true;
}

// A group without a parent name is written with parent -1. A group with one keeps its stored
// parent (NULL is read as -1) until the second pass in _InsertNewAndUpdateOldGroups sets the
// parent it finds. The name itself is never updated, since it is the lookup key.
bool CatalogueMerge::_UpdateGroup(PackageGroup& group)
{
    int parent = -1;
    if (!group.parentName.empty()) {
        Command* stored = _Statement(m_groupParent, "SELECT parent FROM qnd_groups WHERE name=:name");
        if (!stored || !stored->BindText(":name", group.name))
            return false;
        if (stored->GetRow()) {
            parent = stored->IsNull(0) ? -1 : stored->GetInt(0);
            stored->Reset();
        } else if (_StepFailed()) {
            return false;
        }
    }
    Command* update =
        _Statement(m_updateGroup, "UPDATE qnd_groups SET translation=:translation, type=:type, "
                                  "parent=:parent, required=:required, description=:description "
                                  "WHERE id=:id");
    if (!update || !BindTranslation(*update, group.translation) || !update->BindInt(":type", group.type)
        || !update->BindInt(":parent", parent) || !update->BindInt(":required", group.required)
        || !update->BindText(":description", group.description) || !update->BindInt(":id", group.id)
        || !update->Execute()) {
        QND_LOG(PackageDb, LogError,
                "Failed to update group record, id %i, display name=%s, type=%d, parent name=%s id=%d, "
                "required:%i, e:%d",
                group.id, group.translation, group.type, group.parentName, parent, group.required,
                m_db.LastError().first);
        return false;
    }
    return true;
}

// A parent is linked only if it is already in the database. A parent listed later in the catalogue
// is not inserted yet, so the row gets NULL here and the second pass links it.
bool CatalogueMerge::_InsertGroup(PackageGroup& group)
{
    int parentId = -1;
    Lookup parent = Lookup::NotFound;
    if (!group.parentName.empty()) {
        parent = FindGroupId(group.parentName, parentId);
        if (parent == Lookup::Failed)
            return false;
    }
    Command* insert = _Statement(
        m_insertGroup, "INSERT INTO qnd_groups ( name, translation, type, parent, description, required) "
                       "VALUES ( :name, :translation, :type, :parent, :description, :required)");
    if (!insert || !insert->BindText(":name", group.name) || !BindTranslation(*insert, group.translation)
        || !insert->BindInt(":type", group.type)
        || !(parent == Lookup::Found ? insert->BindInt(":parent", parentId) : insert->BindNull(":parent"))
        || !insert->BindText(":description", group.description)
        || !insert->BindInt(":required", group.required) || !insert->Execute()) {
        QND_LOG(PackageDb, LogError, "Failed to create new group record %s.", group.name);
        return false;
    }
    // The new row id is written back into the caller's group for the later passes.
    group.id = static_cast<int>(m_db.LastInsertRowId());
    return true;
}

// Three updates in order. First, every package whose status is below 2 is marked outdated. Then
// the mandatory flag is cleared on all packages, and _UpdatePackage writes back the incoming flag
// for catalogue packages. Last, for each catalogue package, every stored record with the same name
// and type but another version is marked, including records the first update skipped by status.
// For example, catalogue x 2.0 marks stored x 1.0 whatever its status.
bool CatalogueMerge::_MarkPackagesOutdated(const std::vector<Package>& packages)
{
    if (!m_db.ExecuteNonQuery("UPDATE qnd_packages SET outdated=1 WHERE status<2")) {
        QND_LOG(PackageDb, LogError, "Failed to mark all packages as outdated.");
        return false;
    }
    if (!m_db.ExecuteNonQuery("UPDATE qnd_packages SET mandatory=0 WHERE mandatory")) {
        QND_LOG(PackageDb, LogError, "Failed to unmark all mandatory packages.");
        return false;
    }
    // A stop asked for during the marking ends the merge here.
    for (const Package& package : packages) {
        if (!_GoOn())
            return false;
        Command* mark = _Statement(m_markOutdated, "UPDATE qnd_packages SET outdated=1 WHERE name=:name AND "
                                                   "type=:type AND version!=:version");
        if (!mark || !mark->BindText(":name", package.name) || !mark->BindInt(":type", package.type)
            || !mark->BindText(":version", package.version) || !mark->Execute()) {
            QND_LOG(PackageDb, LogError, "Failed to mark all packages as outdated.");
            return false;
        }
    }
    return true;
}

// Every catalogue package, inserted or updated, then has its group memberships rewritten. A lookup
// error ends the merge without a separate log line.
bool CatalogueMerge::_InsertNewAndUpdateOldPackages(std::vector<Package>& packages)
{
    for (Package& package : packages) {
        if (!_GoOn())
            return false;
        int id = -1;
        switch (FindPackageId(package, id)) {
        case Lookup::Found:
            package.id = id;
            if (!_UpdatePackage(package))
                return false;
            break;
        case Lookup::Failed:
            return false;
        case Lookup::NotFound:
            if (!_InsertPackage(package))
                return false;
            break;
        }
        if (!_UpdatePackageMembershipInGroups(package)) {
            QND_LOG(PackageDb, LogError, "Failed group membership update. Package: %s", package.name);
            return false;
        }
    }
    return true;
}

// Overwrites the descriptive columns and the outdated and mandatory flags from the catalogue.
// Name, version, status and size are not written here; size changes only through _RefreshFiles.
// Each incoming file then gets its download URL, matched on package id, path and target directory;
// a file with no stored row matches nothing and is not added by this loop.
bool CatalogueMerge::_UpdatePackage(Package& package)
{
    Command* update = _Statement(
        m_updatePackage,
        "UPDATE qnd_packages SET translation=:translation, outdated=:outdated, description=:description, "
        "type=:type, mandatory=:mandatory, skin_width=:skin_width, skin_height=:skin_height, "
        "skin_density=:skin_density, voice_lang=:voice_lang, voice_speaker=:voice_speaker, "
        "country_code=:country_code, map_format=:map_format, map_provider=:map_provider, "
        "map_release=:map_release, recommended=:recommended, trial=:trial WHERE id=:id");
    bool ok = update && BindTranslation(*update, package.translation)
              && update->BindInt(":outdated", package.outdated ? 1 : 0)
              && update->BindText(":description", package.description)
              && update->BindInt(":type", package.type)
              && update->BindInt(":mandatory", package.mandatory ? 1 : 0)
              && update->BindInt(":skin_width", package.skinWidth)
              && update->BindInt(":skin_height", package.skinHeight)
              && update->BindInt(":skin_density", package.skinDensity)
              && update->BindText(":voice_lang", package.voiceLang)
              && update->BindText(":voice_speaker", package.voiceSpeaker)
              && update->BindText(":country_code", package.countryCode)
              && update->BindInt64(":map_format", package.mapFormat)
              && update->BindInt(":map_provider", package.mapProvider)
              && update->BindInt64(":map_release", package.mapRelease)
              && update->BindInt(":recommended", package.recommended ? 1 : 0)
              && update->BindText(":trial", package.trial) && update->BindInt(":id", package.id)
              && update->Execute();
    // `ok` in the condition stops the loop at the first failure.
    for (auto file = package.files.begin(); ok && file != package.files.end(); ++file) {
        Command* url = _Statement(m_updateFileUrl, "UPDATE qnd_package_files SET source_path=:url WHERE "
                                                   "pkgid=:pkgid AND file_path=:file_path AND "
                                                   "target_dir=:target_dir");
        ok = url && url->BindText(":url", file->url) && url->BindInt(":pkgid", package.id)
             && url->BindText(":file_path", file->path) && url->BindText(":target_dir", file->targetDir)
             && url->Execute();
    }
    // A version the server corrected in place (its size, files or checksums)
    // reaches the record only while nothing of it is on the PC or the target:
    // what is there was checked against the stored checksums.
    bool untouched = false;
    // The file set is rebuilt only when nothing of the package has a local copy; otherwise the
    // stored files and checksums are kept.
    if (ok)
        ok = _IsUntouched(package.id, untouched);
    if (ok && untouched)
        ok = _RefreshFiles(package);
    if (!ok)
        QND_LOG(PackageDb, LogError, "Failed to update package record %d.", package.id);
    return ok;
}

// The query always yields a single row holding 1 or 0: status at most Available, and no file whose
// mode is above NothingLocal. For example, status Available with every file NothingLocal gives 1.
bool CatalogueMerge::_IsUntouched(int packageId, bool& untouched)
{
    Command* check = _Statement(
        m_checkUntouched,
        "SELECT (SELECT status FROM qnd_packages WHERE id=:id) <= :available AND NOT EXISTS (SELECT 1 FROM "
        "qnd_package_files WHERE pkgid=:id AND mode > :nothing)");
    if (!check || !check->BindInt(":id", packageId) || !check->BindInt(":available", PackageStatus::Available)
        || !check->BindInt(":nothing", FileMode::NothingLocal))
        return false;
    if (check->GetRow()) {
        untouched = check->GetInt(0) != 0;
        check->Reset();
        return true;
    }
    return !_StepFailed();
}

// Compares the stored file rows, in id order, with the incoming files position by position: path,
// target directory, MD5, and the package size, which the subquery repeats on every row. If all
// match, the counts are equal and there is at least one file, nothing is written. Otherwise the
// size is rewritten and every file record is replaced. For example, 2 stored rows against 3
// incoming files give count 2 ≠ 3, so the files are rewritten.
bool CatalogueMerge::_RefreshFiles(Package& package)
{
    // Most merges bring the same files again: the records keep their ids then.
    Command* stored = _Statement(m_storedFiles, "SELECT file_path, target_dir, md5, (SELECT size FROM "
                                                "qnd_packages WHERE id=:id) FROM qnd_package_files WHERE "
                                                "pkgid=:id ORDER BY id");
    if (!stored || !stored->BindInt(":id", package.id))
        return false;
    // A NULL column reads as an empty string, so it equals an empty incoming value.
    const auto text = [stored](int column) {
        const char* value = stored->GetText(column);
        return std::string(value ? value : "");
    };
    bool same = true;
    size_t count = 0;
    while (stored->GetRow()) {
        // A stored row beyond the incoming list has no partner and makes `same` false. The loop
        // still reads every row, so that count is complete and the step ends normally.
        const PackageFile* file = count < package.files.size() ? &package.files[count] : nullptr;
        same = same && file && text(0) == file->path && text(1) == file->targetDir
               && Md5FromText(text(2)) == file->md5
               && stored->GetInt64(3) == static_cast<int64_t>(package.size);
        ++count;
    }
    if (_StepFailed())
        return false;
    // With no files on either side, count is 0, so the size is still rewritten and the delete and
    // insert find nothing to do.
    if (same && count == package.files.size() && count > 0)
        return true;

    Command* size = _Statement(m_updateSize, "UPDATE qnd_packages SET size=:size WHERE id=:id");
    Command* clear = _Statement(m_clearFiles, "DELETE FROM qnd_package_files WHERE pkgid=:id");
    if (!size || !size->BindInt64(":size", package.size) || !size->BindInt(":id", package.id)
        || !size->Execute() || !clear || !clear->BindInt(":id", package.id) || !clear->Execute())
        return false;
    // Each file gets NothingLocal, since _IsUntouched found no local copy, and a new record id.
    for (PackageFile& file : package.files) {
        file.packageId = package.id;
        file.mode = FileMode::NothingLocal;
        if (!_InsertPackageFile(package, file))
            return false;
    }
    return true;
}

// Inserts the row with the catalogue's status and operation, then finds its id by name, version
// and type, not by the last row id. Files are inserted with the mode they arrive with, unlike
// _RefreshFiles.
bool CatalogueMerge::_InsertPackage(Package& package)
{
    Command* insert = _Statement(
        m_insertPackage,
        "INSERT INTO qnd_packages ( name, mandatory, translation, description, version, type, status, "
        "operation, "
        "size, skin_width, skin_height, skin_density, voice_speaker, voice_lang, country_code, map_format, "
        "map_provider, map_release, recommended, trial) VALUES ( :name, :mandatory, :translation, "
        ":description, "
        ":version, :type, :status, :operation, :size, :skin_width, :skin_height, :skin_density, "
        ":voice_speaker, "
        ":voice_lang, :country_code, :map_format, :map_provider, :map_release, :recommended, :trial)");
    const bool inserted =
        insert && insert->BindText(":name", package.name)
        && insert->BindInt(":mandatory", package.mandatory ? 1 : 0)
        && BindTranslation(*insert, package.translation)
        && insert->BindText(":description", package.description)
        && insert->BindText(":version", package.version) && insert->BindInt(":type", package.type)
        && insert->BindInt(":status", package.status) && insert->BindInt(":operation", package.operation)
        && insert->BindInt64(":size", package.size) && insert->BindInt(":skin_width", package.skinWidth)
        && insert->BindInt(":skin_height", package.skinHeight)
        && insert->BindInt(":skin_density", package.skinDensity)
        && insert->BindText(":voice_speaker", package.voiceSpeaker)
        && insert->BindText(":voice_lang", package.voiceLang)
        && insert->BindText(":country_code", package.countryCode)
        && insert->BindInt64(":map_format", package.mapFormat)
        && insert->BindInt(":map_provider", package.mapProvider)
        && insert->BindInt64(":map_release", package.mapRelease)
        && insert->BindInt(":recommended", package.recommended ? 1 : 0)
        && insert->BindText(":trial", package.trial) && insert->Execute();
    if (!inserted) {
        QND_LOG(PackageDb, LogError, "Failed to create new package record.");
        return false;
    }
    int id = -1;
    // Anything but Found, including a failed lookup, ends the merge, because the files need the
    // id.
    if (FindPackageId(package, id) != Lookup::Found) {
        QND_LOG(PackageDb, LogError, "Failed to search for newly created package record");
        return false;
    }
    package.id = id;
    for (PackageFile& file : package.files) {
        file.packageId = id;
        if (!_InsertPackageFile(package, file))
            return false;
    }
    return true;
}

// The MD5 is stored as text by Md5ToText; _RefreshFiles reads it back through Md5FromText for its
// comparison.
bool CatalogueMerge::_InsertPackageFile(const Package& package, const PackageFile& file)
{
    Command* insert =
        _Statement(m_insertFile, "INSERT INTO qnd_package_files ( pkgid, file_path, md5, target_dir, "
                                 "source_path, mode, size) VALUES (:package_id, :file_path, :md5, "
                                 ":target_dir, :source_path, :mode, :size)");
    if (!insert || !insert->BindInt(":package_id", package.id) || !insert->BindText(":file_path", file.path)
        || !insert->BindText(":md5", Md5ToText(file.md5)) || !insert->BindText(":target_dir", file.targetDir)
        || !insert->BindText(":source_path", file.url) || !insert->BindInt(":mode", file.mode)
        || !insert->BindInt64(":size", static_cast<int64_t>(file.size)) || !insert->Execute()) {
        QND_LOG(PackageDb, LogError, "Failed to create new package file record.");
        return false;
    }
    return true;
}

// Clears all memberships of the package, then adds one per named group. Every name must already be
// a group, which the group step ensures for catalogue groups; an unknown name fails the whole
// merge.
bool CatalogueMerge::_UpdatePackageMembershipInGroups(const Package& package)
{
    Command* clear =
        _Statement(m_clearMembership, "DELETE FROM qnd_grouped_packages WHERE pkgid = :package_id");
    if (!clear || !clear->BindInt(":package_id", package.id) || !clear->Execute()) {
        QND_LOG(PackageDb, LogError, "Failed to clean old membership of package.");
        return false;
    }
    Command* insert = _Statement(
        m_insertMembership, "INSERT INTO qnd_grouped_packages (pkgid, gid) VALUES(:package_id, :group_id)");
    if (!insert) {
        QND_LOG(PackageDb, LogError, "Failed to update package membership in groups.");
        return false;
    }
    // A group named twice is one membership.
    std::set<int> joined;
    // A name found twice resolves to the same id, and the set skips the second insert.
    for (const std::string& name : package.groups) {
        int groupId = -1;
        if (FindGroupId(name, groupId) != Lookup::Found) {
            QND_LOG(PackageDb, LogError, "Failed to find group id.");
            return false;
        }
        if (!joined.insert(groupId).second)
            continue;
        if (!insert->BindInt(":package_id", package.id) || !insert->BindInt(":group_id", groupId)
            || !insert->Execute()) {
            QND_LOG(PackageDb, LogError, "Failed to insert package member ship in group.");
            return false;
        }
    }
    return true;
}

// Deletes every package still marked outdated whose status is at most Available; packages above
// that status stay even when outdated. The ids are gathered in an inner scope, so the select is
// finished and destroyed before any delete runs.
bool CatalogueMerge::_DeleteOutdatedPackages()
{
    std::vector<int> ids;
    {
        Command select(m_db);
        if (!select.Create("SELECT id FROM qnd_packages WHERE outdated = 1 AND status <= :status")
            || !select.BindInt(":status", PackageStatus::Available))
            return false;
        while (select.GetRow())
            ids.push_back(select.GetInt(0));
        if (_StepFailed())
            return false;
    }
    Command memberships(m_db);
    Command files(m_db);
    Command package(m_db);
    if (!memberships.Create("DELETE FROM qnd_grouped_packages WHERE pkgid = :package_id")
        || !files.Create("DELETE FROM qnd_package_files WHERE pkgid = :package_id")
        || !package.Create("DELETE FROM qnd_packages WHERE id = :package_id"))
        return false;
    for (const int id : ids) {
        if (!_GoOn())
            return false;
        // Order per package: memberships, then files, then the package row itself.
        for (Command* cmd : {&memberships, &files, &package}) {
            if (!cmd->BindInt(":package_id", id) || !cmd->Execute()) {
                QND_LOG(PackageDb, LogError, "Failed to delete outdated package %d.", id);
                return false;
            }
        }
    }
    return true;
}

// Deletes every group in the table, whether or not it is in the catalogue, for which no package
// belongs to it or to any group its closure rows contain. For example, with C contained in P and a
// package in C, the row (P,C) keeps P. A group with no closure row is treated as empty.
bool CatalogueMerge::_DeleteEmptyGroups()
{
    if (!m_db.ExecuteNonQuery(
            "DELETE FROM qnd_groups WHERE NOT EXISTS ( SELECT 1 FROM qnd_grouped_packages AS gp "
            "JOIN qnd_recursive_groups AS rg ON (gp.gid=rg.contains) WHERE rg.gid = "
            "qnd_groups.id)")) {
        QND_LOG(PackageDb, LogError, "Failed to delete empty groups.");
        return false;
    }
    return true;
}

} // namespace updaterlib
