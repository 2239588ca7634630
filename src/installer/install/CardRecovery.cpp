/*
 * Puts a card back into a consistent state after a run that stopped part way, using the journal's
 * entries. A Recovery applies each entry in order: removals are finished, installs are finished
 * when they ended or when every file is already in place with its checksum, and all other installs
 * are taken back, with replaced files restored. An entry's outcome is written to the package
 * database only if its file work raised no problem, and a finished install also removes the
 * versions it upgraded. RecoverCard then deletes a leftover new database file and logs every
 * problem collected.
 */
#include "installer/install/CardRecovery.h"

#include "installer/app/WizardLog.h"
#include "installer/install/TargetPath.h"
#include "installer/install/WizardPackageFileTask.h"
#include "installer/install/WizardPackageTransactionFactory.h"
#include "libs/checksum/AsyncMd5.h"
#include "libs/common/file/FileSystem.h"
#include "platform/FileAttributes.h"
#include "platform/LastError.h"
#include "updaterlib/PackageDatabase.h"
#include "updaterlib/PackageParser.h"

#include <cstring>

namespace wizard {

using namespace common::debug;
using updaterlib::Package;
using updaterlib::PackageFile;

namespace {

// A card's file and the two temporary names the install gives it.
struct CardFile
{
    // Refers into the package's file list, so it is valid only while the entry being applied
    // lives.
    const PackageFile& file;
    std::string relative;
    std::string path;

    // The name a file is written under before it is moved in; if one is still there, that move
    // never happened.
    std::string Fresh() const { return path + WizardPackageFileTask::kNewSuffix; }
    // The name an overwritten file is kept under: taking back moves it back to the file's name,
    // and confirming deletes it.
    std::string Replaced() const { return path + WizardPackageFileTask::kOldSuffix; }
};

class Recovery
{
public:
    Recovery(updaterlib::PackageDatabase& database, std::string installPath)
        : m_database(database), m_installPath(std::move(installPath))
    {}

    void Apply(const CardJournal::Entry& entry)
    {
        const Package& package = entry.package;
        const std::string name = package.name + " " + package.version;
        // Problems are counted before the work, so that only this entry's new problems decide
        // whether its record is written.
        const size_t problems = m_result.problems.size();
        bool installed = false;
        if (entry.change == updaterlib::TargetChangeLog::Change::Remove) {
            for (const PackageFile& file : package.files)
                if (Ours(file))
                    _Remove(package, _File(file));
        } else if (!entry.takenBack && (entry.ended || _AllInPlace(package))) {
            installed = true;
            for (const PackageFile& file : package.files)
                if (Ours(file))
                    _Confirm(_File(file));
        } else {
            for (const PackageFile& file : package.files)
                if (Ours(file))
                    _TakeBack(package, _File(file));
        }
        // Any file problem in this entry means no record is written for it.
        if (m_result.problems.size() != problems)
            return;
        // RecordRecoveredChange fills in id; if it stays -1, _RemoveReplaced reports that the
        // replaced versions could not be read.
        int id = -1;
        if (m_database.RecordRecoveredChange(package, installed, &id) != updaterlib::DbResult::Ok) {
            m_result.problems.push_back(name + ": the record could not be written");
            return;
        }
        // An upgrade's run removes the version it replaces right after the
        // new one is in place; a stop may have come before.
        if (installed && !_RemoveReplaced(id))
            return;
        // A removal always counts as finished; only an install that was not counted as installed
        // counts as taken back.
        const bool takenBack = entry.change == updaterlib::TargetChangeLog::Change::Install && !installed;
        (takenBack ? m_result.takenBack : m_result.finished).push_back(name);
        QND_LOG(MelcoraWizard, LogInfo, "An interrupted %s of %s was %s.",
                entry.change == updaterlib::TargetChangeLog::Change::Install ? "install" : "removal", name,
                takenBack ? "taken back" : "finished");
    }

    void RemoveDatabaseLeftover()
    {
        // The database's file name with the new-database suffix; a file there is deleted unless a
        // link lies on its way.
        const std::string fresh = JoinTargetPath(m_installPath,
                                                 std::string(WizardPackageTransactionFactory::kDatabaseName)
                                                     + WizardPackageTransactionFactory::kNewDatabaseSuffix,
                                                 kCardSeparator);
        if (!LinkOnCard(m_installPath, fresh))
            _Delete(fresh, fresh);
    }

    // Moves the result out, so it is called once, after the last Apply.
    CardRecovery Result() { return std::move(m_result); }

private:
    // Only a record whose path stays in the application folder names one of its files.
    static bool Ours(const PackageFile& file) { return updaterlib::PackageParser::IsSafeFileRecord(file); }

    // Joins the record's target-relative path to the install path with the card separator.
    CardFile _File(const PackageFile& file) const
    {
        const std::string relative = updaterlib::TargetRelativePath(file);
        return {file, relative, JoinTargetPath(m_installPath, relative, kCardSeparator)};
    }

    bool _NoLink(const CardFile& file)
    {
        // Checks the file and both temporary names, so that no delete or move below goes through a
        // link.
        for (const std::string& path : {file.path, file.Fresh(), file.Replaced()})
            if (const auto link = LinkOnCard(m_installPath, path)) {
                m_result.problems.push_back(file.relative + ": " + *link + " is a link");
                return false;
            }
        return true;
    }

    // Whether the file at `path` holds the bytes of `file` (any bytes when its checksum is unknown).
    static bool Holds(const std::string& path, const PackageFile& file)
    {
        if (!common::file::FileExists(path) || common::file::DirectoryExists(path))
            return false;
        // A checksum of any other length than a digest matches nothing, unless it is empty, which
        // accepts any bytes.
        if (file.md5.size() != melcoralib::core::AsyncMd5::kDigestSize)
            return file.md5.empty();
        melcoralib::core::AsyncMd5 md5(path, nullptr);
        // Step runs the checksum to the end; a read error then fails the match.
        while (md5.Step()) {
        }
        return md5.Error() == 0 && std::memcmp(md5.Digest(), file.md5.data(), file.md5.size()) == 0;
    }

    bool _AllInPlace(const Package& package)
    {
        for (const PackageFile& file : package.files) {
            if (!Ours(file))
                continue;
            const CardFile card = _File(file);
            // A link, a fresh copy still waiting, or bytes that differ means this file's install
            // is not whole.
            if (LinkOnCard(m_installPath, card.path) || common::file::FileExists(card.Fresh())
                || !Holds(card.path, file))
                return false;
        }
        return true;
    }

    void _Confirm(const CardFile& file)
    {
        if (!_NoLink(file))
            return;
        // Confirming keeps the file in place and only drops both temporary names.
        _Delete(file.relative, file.Fresh());
        _Delete(file.relative, file.Replaced());
    }

    void _TakeBack(const Package& package, const CardFile& file)
    {
        if (!_NoLink(file))
            return;
        _Delete(file.relative, file.Fresh());
        // When a replaced copy exists, it is moved back to the file's name; the file is not
        // deleted first.
        if (common::file::FileExists(file.Replaced())) {
            // What the install replaced comes back.
            if (!common::file::MoveFile(file.path, file.Replaced()))
                m_result.problems.push_back(file.relative + ": the file it replaced could not be put back ("
                                            + std::to_string(platform::LastError(file.path)) + ")");
            return;
        }
        // Only a copy of this package's bytes goes: anything else was there before.
        if (Holds(file.path, file.file) && !_InstalledByOther(package, file))
            _Delete(file.relative, file.path);
    }

    void _Remove(const Package& package, const CardFile& file)
    {
        if (!_NoLink(file))
            return;
        _Delete(file.relative, file.Fresh());
        _Delete(file.relative, file.Replaced());
        // The file itself stays when another installed package names it.
        if (!_InstalledByOther(package, file))
            _Delete(file.relative, file.path);
    }

    bool _RemoveReplaced(int id)
    {
        std::vector<Package> replaced;
        // An id below 0 means no record id came back, so the replaced versions cannot be looked
        // up.
        if (id < 0 || m_database.GetReplacedPackages({id}, replaced) != updaterlib::DbResult::Ok) {
            m_result.problems.push_back("the versions an upgrade replaces could not be read");
            return false;
        }
        for (const Package& old : replaced) {
            const size_t problems = m_result.problems.size();
            for (const PackageFile& file : old.files)
                if (file.mode == updaterlib::FileMode::Installed && Ours(file))
                    _Remove(old, _File(file));
            // An old version is recorded as removed only when its own files raised no problem; the
            // first failure stops the versions after it.
            if (m_result.problems.size() != problems
                || m_database.RecordRecoveredChange(old, false) != updaterlib::DbResult::Ok)
                return false;
            m_result.finished.push_back(old.name + " " + old.version);
        }
        return true;
    }

    bool _InstalledByOther(const Package& package, const CardFile& file)
    {
        bool other = false;
        // A failed lookup counts as owned by another package, so the file is kept and a problem is
        // recorded.
        if (m_database.IsPathInstalledByOther(package, file.file.targetDir, file.file.path, other)
            != updaterlib::DbResult::Ok) {
            m_result.problems.push_back(file.relative + ": the record could not be read");
            return true;
        }
        return other;
    }

    void _Delete(const std::string& shown, const std::string& path)
    {
        // A missing path or a folder of that name is left alone without a problem.
        if (!common::file::FileExists(path) || common::file::DirectoryExists(path))
            return;
        // Attributes are cleared first, so read-only files are deleted too.
        platform::SetFileAttributes(path, platform::kAttributeNormal);
        if (!common::file::DeleteFile(path))
            m_result.problems.push_back(shown + ": " + path + " could not be deleted ("
                                        + std::to_string(platform::LastError(path)) + ")");
    }

    updaterlib::PackageDatabase& m_database;
    const std::string m_installPath;
    CardRecovery m_result;
};

} // namespace

CardRecovery RecoverCard(updaterlib::PackageDatabase& database, const std::string& installPath,
                         const std::vector<CardJournal::Entry>& entries)
{
    // Entries are applied in journal order, so a later change of a package acts on the state an
    // earlier one left.
    Recovery recovery(database, installPath);
    for (const CardJournal::Entry& entry : entries)
        recovery.Apply(entry);
    // The leftover database file is handled after every entry, whether or not they raised
    // problems.
    recovery.RemoveDatabaseLeftover();
    CardRecovery result = recovery.Result();
    for (const std::string& problem : result.problems)
        QND_LOG(MelcoraWizard, LogError, "After an interrupted run on %s: %s", installPath, problem);
    return result;
}

} // namespace wizard
