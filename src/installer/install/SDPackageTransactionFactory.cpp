/*
 * Makes the memory card's transaction pieces and moves the package database between card and PC
 * around a run. CopyDBtoTmp must run first: it clears the local copy, records the card's
 * file-system id and kind, and fetches the card's database unless none exists yet. The id then
 * goes into every file task made afterwards and guards the write-back, while the kind decides
 * verification and the card's rules. CopyDBtoTarget writes the package data and the database under
 * a new name, renames it over the old one, syncs the folder and removes the change journal when
 * nothing is left open. Failures of the file tasks and of the write-back land, in words, on one
 * shared CardWriteNote.
 */
#include "installer/install/SDPackageTransactionFactory.h"

#include "installer/install/SDPackageFileTask.h"
#include "installer/install/TargetPath.h"
#include "installer/targets/InstCommon.h"
#include "libs/common/file/FileSystem.h"
#include "libs/common/file/Path.h"
#include "platform/FileSync.h"
#include "platform/LastError.h"
#include "platform/Utf.h"
#include "updaterlib/PackageTask.h"

#include <new>

QND_DEFINE_LOG_CHANNEL(SDPackageTransactionFactory)

namespace wizard {

using namespace common::debug;

namespace {

bool CopyOnPc(const std::string& source, const std::string& destination)
{
    // Plain copy on the PC's side, with no progress callback.
    return InstCommon::CopyFileW(platform::Utf8ToUtf16(source), platform::Utf8ToUtf16(destination), nullptr,
                                 nullptr);
}

// Removes what a failed write-back left of the new database.
void DiscardNewDatabase(const std::string& fresh)
{
    // Checked first, so a new file the copy never made is left alone; the delete's result is not
    // checked.
    if (common::file::FileExists(fresh))
        common::file::DeleteFile(fresh);
}

} // namespace

SDPackageTransactionFactory::SDPackageTransactionFactory(std::string localDataRoot, std::string installPath,
                                                         std::string packageDatSource)
    : WizardPackageTransactionFactory(std::move(localDataRoot), std::move(installPath), kCardSeparator,
                                      std::move(packageDatSource),
                                      common::debug::channels::SDPackageTransactionFactory),
      m_journal(std::make_shared<CardJournal>(InstallPath()))
{}

bool SDPackageTransactionFactory::HasInterruptedRun() const
{
    // A link in the journal's place also counts, so recovery gets to refuse it instead of the run
    // passing it by.
    return common::file::DirectoryExists(m_journal->Path()) || common::file::IsLink(m_journal->Path());
}

CardRecovery SDPackageTransactionFactory::RecoverInterruptedRun(updaterlib::PackageDatabase& database)
{
    CardRecovery recovery;
    // A journal reached through a link is not read; marking recovery incomplete keeps the journal
    // past CopyDBtoTarget for another try.
    if (LinkOnCard(InstallPath(), m_journal->Path())) {
        recovery.problems.push_back(std::string(CardJournal::kFileName) + " is a link");
        m_recoveryIncomplete = true;
        return recovery;
    }
    const std::optional<std::vector<CardJournal::Entry>> entries = CardJournal::Read(m_journal->Path());
    if (!entries) {
        recovery.problems.push_back(std::string(CardJournal::kFileName) + " could not be read");
        m_recoveryIncomplete = true;
        return recovery;
    }
    recovery = RecoverCard(database, InstallPath(), *entries);
    // Any problem reported by RecoverCard keeps the journal at the end of this run; none lets it
    // be removed.
    m_recoveryIncomplete = !recovery.problems.empty();
    return recovery;
}

bool SDPackageTransactionFactory::CopyDBtoTmp()
{
    const std::string local = LocalDatabase();
    // Removed first so that, when the card has no database, no earlier local file is left behind
    // for the engine to pick up.
    if (!_RemoveLocalDatabase()) {
        QND_LOG(SDPackageTransactionFactory, LogError, "Failed to remove old database file '%s'.", local);
        return false;
    }
    // Recorded before any file task exists: _CreatePackageFileTask hands m_cardId to each task,
    // and VerifyAfterCopy and RefuseInstalls read m_cardKind.
    m_cardId = CardFileSystemId(InstallPath());
    m_cardKind = CardKindAt(InstallPath());
    // A card that never had the application has no database yet; the engine
    // makes a new one, which the end of the install writes to the card.
    const std::string target = TargetDatabase();
    // The card's database is never read through a link.
    if (_LinkOnTheWay(target))
        return false;
    if (!common::file::FileExists(target)) {
        const uint32_t code = platform::LastError(target);
        // Only not-found errors mean a card without a database; any other error from the check
        // falls through to the copy and its result.
        if (code == platform::kErrorFileNotFound || code == platform::kErrorPathNotFound) {
            QND_LOG(SDPackageTransactionFactory, LogInfo, "No package database at '%s', starting a new one.",
                    target);
            return true;
        }
    }
    return CopyOnPc(target, local);
}

bool SDPackageTransactionFactory::CopyDBtoTarget()
{
    const std::string target = TargetDatabase();
    const std::string fresh = NewTargetDatabase();
    // Checked before anything is written, so nothing lands on a pulled or swapped card.
    if (!CardStillThere(InstallPath(), m_cardId))
        return _WriteBackFailed(kDatabaseName, platform::kErrorPathNotFound);
    // All three paths are checked before the first write: a link on the way to any of them stops
    // the run, with that file's name and the link in the note.
    for (const std::string& path : {PackageDatDestination(), fresh, target}) {
        if (_LinkOnTheWay(path)) {
            const std::string holder = HoldingFolder(InstallPath());
            m_writeNote->Note(CardMessage("CARD_FAIL_LINK", common::file::PathFileName(path),
                                          RefusedLink().substr(holder.size() + 1)));
            return false;
        }
    }
    // The package data is copied only when a source exists on the PC; a failure names
    // kPackageDatName in the note.
    if (common::file::FileExists(PackageDatSource())
        && !CopyOnPc(PackageDatSource(), PackageDatDestination()))
        return _WriteBackFailed(kPackageDatName, platform::LastError(PackageDatDestination()));
    // The copy logs its own failures.
    if (!InstCommon::CopyFileW(platform::Utf8ToUtf16(LocalDatabase()), platform::Utf8ToUtf16(fresh),
                               &SDPackageTransactionFactory::_OnDatabaseCopyProgress, this)) {
        // The error is read before the cleanup, whose own calls could change the last error.
        const uint32_t error = platform::LastError(fresh);
        DiscardNewDatabase(fresh);
        return _WriteBackFailed(kDatabaseName, error);
    }
    // MoveFile takes the destination first here: fresh replaces target, as the log line states.
    if (!common::file::MoveFile(target, fresh)) {
        const uint32_t error = platform::LastError(fresh);
        QND_LOG(SDPackageTransactionFactory, LogError, "Could not move file from %s to %s (%u)", fresh,
                target, error);
        DiscardNewDatabase(fresh);
        return _WriteBackFailed(kDatabaseName, error);
    }
    // The new name must reach the card as well before the run counts as done.
    if (!platform::SyncFolder(InstallPath())) {
        const uint32_t error = platform::LastError(InstallPath());
        QND_LOG(SDPackageTransactionFactory, LogError, "Could not make the folder %s durable (%u)",
                InstallPath(), error);
        return _WriteBackFailed(kDatabaseName, error);
    }
    // A change left open stays for the next session to finish or take back.
    if (m_journal->AllEnded() && !m_recoveryIncomplete)
        m_journal->Remove();
    return true;
}

bool SDPackageTransactionFactory::_WriteBackFailed(const std::string& file, uint32_t error)
{
    // Presence is asked now, letting the classification tell a pulled card apart from another
    // error with the same code.
    const CardWriteFailure failure =
        ClassifyCardWriteError(error, file, CardStillThere(InstallPath(), m_cardId));
    m_writeNote->Note(CardMessage(CardWriteFailureTextKey(failure), file));
    return false;
}

std::string SDPackageTransactionFactory::TakeWriteFailure()
{
    // Takes and clears the first failure noted by this factory or any of its file tasks.
    return m_writeNote->Take();
}

std::string SDPackageTransactionFactory::RefuseInstalls(const std::vector<updaterlib::Package>& installs,
                                                        const std::vector<std::string>& kept) const
{
    std::vector<CardFile> incoming;
    // Every file of every package to install is listed with its card-relative path and size, to be
    // checked together with the files kept.
    for (const updaterlib::Package& package : installs)
        for (const updaterlib::PackageFile& file : package.files)
            incoming.push_back({updaterlib::TargetRelativePath(file), file.size});
    const CardRuleBreach breach = CheckCardFiles(m_cardKind, incoming, kept);
    // No breach gives the empty text, meaning nothing is refused.
    if (!breach)
        return {};
    QND_LOG(SDPackageTransactionFactory, LogError, "The card at %s cannot hold %s (%s)", InstallPath(),
            breach.file, CardRuleTextKey(breach.rule));
    return CardMessage(CardRuleTextKey(breach.rule), breach.file, breach.other);
}

bool SDPackageTransactionFactory::_OnDatabaseCopyProgress(std::u16string_view, uint64_t, uint64_t done,
                                                          uint64_t size, double, void* context)
{
    // Trampoline: context is this factory, and only the running total and the size go on.
    return static_cast<SDPackageTransactionFactory*>(context)->_OnDatabaseBlock(done, size);
}

std::unique_ptr<updaterlib::PackageTask>
SDPackageTransactionFactory::_CreatePackageTask(updaterlib::PackageTransaction& transaction,
                                                const updaterlib::Package& package)
{
    // Bytes are counted once per pass, so a 100 MB package counts as 200 MB of work when copies
    // are read back; VerifyAfterCopy depends on m_cardKind, which CopyDBtoTmp sets.
    return _CreateByteCountingTask(transaction, package, SDPackageFileTask::InstallPasses(VerifyAfterCopy()));
}

std::unique_ptr<updaterlib::PackageFileTask>
SDPackageTransactionFactory::_CreatePackageFileTask(updaterlib::PackageTask& task,
                                                    const updaterlib::PackageFile& file)
{
    try {
        // An allocation failure is logged and gives null instead of throwing.
        return std::make_unique<SDPackageFileTask>(task, file, InstallPath(), m_cardId, m_writeNote,
                                                   VerifyAfterCopy());
    } catch (const std::bad_alloc&) {
        QND_LOG(SDPackageTransactionFactory, LogError, "Failed to allocate memory for PackageFileTask.");
        return nullptr;
    }
}

} // namespace wizard
