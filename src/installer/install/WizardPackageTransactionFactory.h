#pragma once

#include "installer/app/WizardLog.h"
#include "installer/install/CardRecovery.h"
#include "installer/install/TargetLock.h"
#include "updaterlib/PackageTransactionFactory.h"

#include <cstdint>
#include <memory>
#include <string>

namespace wizard {

class UserInterfaceServices;

// What the installer adds to the updater engine's factory: a target that
// must be reached before work starts, and the target's package database
// "packages", which the engine works on as a copy in the local data root,
// copied there before the engine starts and written back, with
// "package.dat", afterwards. This base reaches nothing and answers true to
// all three; SDPackageTransactionFactory and RapiPackageTransactionFactory
// do the real work for a memory card and a device.
//
// The local data root must be the updater service's data directory: the
// engine downloads there and opens the database copy there.
//
// Threads: construction, ConnectTarget, CopyDBtoTmp and CopyDBtoTarget on
// the thread that drives the install (the user-interface thread, or the
// command line's); the creation operations on the updater service's thread;
// the accessors from any thread.
class WizardPackageTransactionFactory : public updaterlib::PackageTransactionFactory
{
public:
    static constexpr const char* kDatabaseName = "packages";
    static constexpr const char* kPackageDatName = "package.dat";
    // The database is written beside the old one under this suffix and
    // renamed into place once complete, so that the target never holds a
    // half-written record of its files.
    static constexpr const char* kNewDatabaseSuffix = ".new";
    // Where a device's old database steps aside while the new one takes its
    // place (a device renames but never replaces).
    static constexpr const char* kOldDatabaseSuffix = ".old";

    // Empty texts take the defaults: the wizard directory, the current
    // target's install path, "package.dat" in the program's data folder.
    // `separator` is the target's own ('/' on a card, '\' on a device).
    // `channel`: the concrete factory's log channel, which this part logs on too.
    WizardPackageTransactionFactory(
        std::string localDataRoot, std::string installPath, char separator, std::string packageDatSource,
        const common::debug::LogChannel& channel = common::debug::channels::MelcoraWizard);
    ~WizardPackageTransactionFactory() override;

    // Makes the target reachable, asking the user to retry where that can
    // fail; false when it cannot be reached.
    virtual bool ConnectTarget(UserInterfaceServices& ui);
    // Replaces the local database copy by the target's database; a target
    // without one leaves no copy, so that the engine starts a fresh one.
    // False when the old copy cannot be removed or the target's database
    // cannot be read.
    virtual bool CopyDBtoTmp();
    // Writes "package.dat" and the local database copy to the target; the
    // target's old database stays as it was unless the new one arrived whole.
    virtual bool CopyDBtoTarget();
    // The first failed write of the last run onto the target, in the user's
    // words (which file, and why); empty when none was noted. Clears it.
    virtual std::string TakeWriteFailure();
    // Whether the target holds the change record of a run that was stopped
    // part way (CardJournal); the base keeps none.
    virtual bool HasInterruptedRun() const { return false; }
    // Finishes or takes back what that run left, in the target's files and
    // in `database`, the working copy of its record (RecoverCard); the
    // record is the caller's to write back, after which the change record goes.
    virtual CardRecovery RecoverInterruptedRun(updaterlib::PackageDatabase& database);

    // Takes the target for this installer until UnlockTarget (TargetLock.h):
    // before its database is copied, so that no other installer works on it
    // meanwhile. `holder` names the other installer when it is in use.
    TargetLockResult LockTarget(std::string& holder);
    void UnlockTarget();
    // The install path joined with "packages.lock".
    std::string LockPath() const;
    // The symbolic link on the target that stopped the last copy of the
    // database or the lock (LinkOnCard), or empty.
    const std::string& RefusedLink() const { return m_refusedLink; }

    const std::string& LocalDataRoot() const { return m_localDataRoot; }
    const std::string& InstallPath() const { return m_installPath; }
    const std::string& PackageDatSource() const { return m_packageDatSource; }
    // The local data root joined with "packages".
    std::string LocalDatabase() const;
    // The install path joined with "packages", resp. "package.dat".
    std::string TargetDatabase() const;
    std::string PackageDatDestination() const;
    // Where the new database is written before it is renamed into place.
    std::string NewTargetDatabase() const;

protected:
    const common::debug::LogChannel& Channel() const { return m_channel; }

    // A package task that counts install and removal work in bytes, as the
    // target file tasks do; its install goes over the bytes `installPasses`
    // times (a copy that is read back: twice).
    std::unique_ptr<updaterlib::PackageTask>
    _CreateByteCountingTask(updaterlib::PackageTransaction& transaction, const updaterlib::Package& package,
                            uint32_t installPasses = 1);
    // Deletes the local database copy when there is one; false when it stays.
    bool _RemoveLocalDatabase() const;
    // How the lock file is made, read and removed on the target; the base
    // works on the PC's file system, as for a card.
    virtual LockFileOperations _LockFiles() const;
    // Called after each block of the database's write-back with the bytes
    // done and the size; false stops the write-back. The base goes on.
    virtual bool _OnDatabaseBlock(uint64_t done, uint64_t size);
    // True, with errno ELOOP and RefusedLink set, when the way to `path` on
    // a card passes a symbolic link (LinkOnCard); a device has none.
    bool _LinkOnTheWay(const std::string& path);

private:
    const std::string m_localDataRoot;
    const std::string m_installPath;
    const char m_separator;
    const std::string m_packageDatSource;
    const common::debug::LogChannel& m_channel;
    std::string m_refusedLink;
};

} // namespace wizard
