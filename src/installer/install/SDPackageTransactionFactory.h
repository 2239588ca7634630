#pragma once

#include "installer/install/SDPackageFileTask.h"
#include "installer/install/WizardPackageTransactionFactory.h"
#include "installer/targets/CardRules.h"

#include <optional>

namespace wizard {

// The factory for a memory card: its file tasks copy onto the card with the
// installer's block copy, and the package database travels the same way.
// It remembers which file system held the card when the database was
// taken, and writes nothing onto another.
//
// Threads: as WizardPackageTransactionFactory.
class SDPackageTransactionFactory : public WizardPackageTransactionFactory
{
public:
    // Empty texts take the defaults of WizardPackageTransactionFactory.
    explicit SDPackageTransactionFactory(std::string localDataRoot = {}, std::string installPath = {},
                                         std::string packageDatSource = {});

    // Whether each copy is read back from the card and compared (on by
    // default); before the service starts. Only cards of the FAT family
    // are read back: a folder of the PC's own disk named as a card is as
    // trustworthy as the working folder the file came from.
    void SetVerifyAfterCopy(bool verify) { m_verify = verify; }
    bool VerifyAfterCopy() const { return m_verify && m_cardKind.fileSystem != CardFileSystem::Folder; }
    std::string TakeWriteFailure() override;

    bool CopyDBtoTmp() override;
    // Also deletes the card's change record once every change it holds has
    // ended: the database now records them.
    bool CopyDBtoTarget() override;
    // The card's change record of each install and removal (CardJournal).
    std::shared_ptr<updaterlib::TargetChangeLog> ChangeLog() override { return m_journal; }
    bool HasInterruptedRun() const override;
    CardRecovery RecoverInterruptedRun(updaterlib::PackageDatabase& database) override;
    // The card's rules (CardRules.h) for the file system that CopyDBtoTmp
    // found, stated in the user's language with the file that breaks one.
    std::string RefuseInstalls(const std::vector<updaterlib::Package>& installs,
                               const std::vector<std::string>& kept) const override;
    const CardKind& Kind() const { return m_cardKind; }

protected:
    std::unique_ptr<updaterlib::PackageTask> _CreatePackageTask(updaterlib::PackageTransaction& transaction,
                                                                const updaterlib::Package& package) override;
    std::unique_ptr<updaterlib::PackageFileTask>
    _CreatePackageFileTask(updaterlib::PackageTask& task, const updaterlib::PackageFile& file) override;

private:
    // The card's file system when its database was taken; written by
    // CopyDBtoTmp before the service starts, read by the file tasks after.
    std::optional<uint64_t> m_cardId;
    // What the card's file system allows; found with m_cardId.
    CardKind m_cardKind;
    bool m_verify = true;
    // The file tasks' first failure in words.
    const std::shared_ptr<CardWriteNote> m_writeNote = std::make_shared<CardWriteNote>();
    const std::shared_ptr<CardJournal> m_journal;
    // Problems of the last recovery, which keep the change record for another try.
    bool m_recoveryIncomplete = false;

    static bool _OnDatabaseCopyProgress(std::u16string_view destination, uint64_t block, uint64_t done,
                                        uint64_t size, double value, void* context);
    // Notes why the write-back of `file` failed (the Windows error `error`); false.
    bool _WriteBackFailed(const std::string& file, uint32_t error);
};

} // namespace wizard
