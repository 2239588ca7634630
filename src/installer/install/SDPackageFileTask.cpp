/*
 * Carries out one package file's writes onto a memory card for the base task: copying into place,
 * moving, deleting and checking existence, each refused when a symbolic link lies on the way to
 * the path. Writes are refused unless the card matches the one the run began with. After a copy,
 * the file must still exist, and with verification on it is read back through the MD5 stepper,
 * feeding the same progress count as the copy. Failures become one translated sentence on the
 * CardWriteNote shared with the factory, where only the first survives until Take.
 */
#include "installer/install/SDPackageFileTask.h"

#include "installer/install/TargetPath.h"
#include "installer/localization/LocaleManager.h"
#include "installer/targets/CardRules.h"
#include "installer/targets/InstCommon.h"
#include "libs/checksum/AsyncMd5.h"
#include "libs/common/file/FileSystem.h"
#include "platform/FileAttributes.h"
#include "platform/FileSync.h"
#include "platform/LastError.h"
#include "platform/Utf.h"

#include <cstring>

QND_DEFINE_LOG_CHANNEL(SDPackageFileTask)

namespace wizard {

using updaterlib::TaskError;

namespace {

// Process-wide: one hook serves every task, so setting it changes the verification of all tasks,
// running or later.
std::mutex g_hookLock; // guards g_beforeVerify
std::function<void(const std::string&)> g_beforeVerify;

} // namespace

void CardWriteNote::Note(std::string text)
{
    std::lock_guard lock(m_lock);
    // Only the first failure is kept, so the user sees the one that came first rather than the
    // last of several.
    if (m_text.empty())
        m_text = std::move(text);
}

std::string CardWriteNote::Take()
{
    std::lock_guard lock(m_lock);
    // The text is returned and emptied in one step under the lock, so a Note racing with Take
    // lands either in this result or in the next one.
    return std::exchange(m_text, {});
}

std::string CardMessage(const char* key, const std::string& file, const std::string& other)
{
    std::string text = LocaleManager::CurrentText(key);
    // Without a loaded translation the key itself is shown: key CARD_FAIL_LINK, file a/b.bin and
    // other c give "CARD_FAIL_LINK: {file}, {other}", which the loop turns into "CARD_FAIL_LINK:
    // a/b.bin, c".
    if (text.empty())
        text = std::string(key) + ": {file}" + (other.empty() ? "" : ", {other}");
    // Only the first occurrence of each mark is replaced, and a mark absent from the text leaves
    // it unchanged.
    for (const auto& [mark, name] : {std::pair{std::string_view("{file}"), &file}, {"{other}", &other}}) {
        if (const size_t at = text.find(mark); at != std::string::npos)
            text.replace(at, mark.size(), *name);
    }
    return text;
}

SDPackageFileTask::SDPackageFileTask(updaterlib::PackageTask& task, const updaterlib::PackageFile& file,
                                     std::string installPath, std::optional<uint64_t> cardId,
                                     std::shared_ptr<CardWriteNote> note, bool verify)
    : WizardPackageFileTask(task, file, std::move(installPath), kCardSeparator,
                            common::debug::channels::SDPackageFileTask),
      m_cardId(cardId), m_note(std::move(note)), m_verify(verify)
{}

void SDPackageFileTask::SetBeforeVerifyHook(std::function<void(const std::string& path)> hook)
{
    std::lock_guard lock(g_hookLock);
    g_beforeVerify = std::move(hook);
}

bool SDPackageFileTask::_TargetPresent(int32_t& error) const
{
    // The card is checked against this run's card id; any absence is reported with the
    // path-not-found code and noted for the user.
    if (!CardStillThere(InstallPath(), m_cardId)) {
        error = static_cast<int32_t>(platform::kErrorPathNotFound);
        _NoteFailure(error);
        return false;
    }
    return true;
}

void SDPackageFileTask::_NoteFailure(int32_t error) const
{
    // No note without a shared note, and none after cancellation, so errors a cancel causes never
    // become the user's failure message.
    if (!m_note || IsCancelled())
        return;
    const std::string file = updaterlib::TargetRelativePath(File());
    // Presence is asked again at failure time, so the classification can tell a pulled card apart
    // from an ordinary error with the same code.
    const bool present = CardStillThere(InstallPath(), m_cardId);
    const CardWriteFailure failure = ClassifyCardWriteError(static_cast<uint32_t>(error), file, present);
    m_note->Note(CardMessage(CardWriteFailureTextKey(failure), file));
}

bool SDPackageFileTask::_NoLinkOnTheWay(const std::string& path, int32_t& error) const
{
    const std::optional<std::string> link = LinkOnCard(InstallPath(), path);
    if (!link)
        return true;
    error = static_cast<int32_t>(platform::kErrorCantResolveFilename);
    if (m_note && !IsCancelled()) {
        const std::string holder = HoldingFolder(InstallPath());
        // The link is shown relative to the holding folder when it is longer than the folder plus
        // a separator: a holder of 10 characters and a link of 20 give the link's last 9
        // characters; otherwise the whole path.
        const std::string shown = link->size() > holder.size() + 1 ? link->substr(holder.size() + 1) : *link;
        m_note->Note(CardMessage("CARD_FAIL_LINK", updaterlib::TargetRelativePath(File()), shown));
    }
    return false;
}

bool SDPackageFileTask::_Verify(const std::string& destination, int32_t& error)
{
    std::function<void(const std::string&)> hook;
    {
        std::lock_guard lock(g_hookLock);
        // Copied under the lock and called outside it, so a hook that calls SetBeforeVerifyHook
        // does not deadlock and a swap cannot touch a call in progress.
        hook = g_beforeVerify;
    }
    if (hook)
        hook(destination);
    // What is read back must come from the card, not from the pages the copy left behind.
    if (!platform::DropCachedPages(destination)) {
        error = static_cast<int32_t>(platform::LastError(destination));
        QND_LOG(SDPackageFileTask, common::debug::LogError, "Could not flush %s to the memory card (%d)",
                destination, error);
        return false;
    }
    melcoralib::core::AsyncMd5 md5(destination, nullptr);
    uint64_t counted = 0;
    bool going = true;
    // Each Step reads a further chunk; the difference from the last Done total is that chunk,
    // counted as install work. A false return from _OnBlockCopied stops the read, and the method
    // fails without setting error.
    while (going && md5.Step()) {
        going = _OnBlockCopied(md5.Done() - counted);
        counted = md5.Done();
    }
    if (!going)
        return false;
    // Passes on any bytes counted since the last report, so the read counts in full toward the
    // second pass; the return is ignored since the read is over.
    _OnBlockCopied(md5.Done() - counted);
    // Checked after the progress accounting, so a failed read still reports the bytes it counted.
    if (md5.Error() != 0) {
        error = static_cast<int32_t>(md5.Error());
        QND_LOG(SDPackageFileTask, common::debug::LogError,
                "Could not read %s back from the memory card (%d)", destination, error);
        return false;
    }
    const std::vector<uint8_t>& expected = File().md5;
    // Compared only when the catalogue's digest has the MD5 length; a mismatch is reported with
    // the CRC error code.
    if (expected.size() == melcoralib::core::AsyncMd5::kDigestSize
        && std::memcmp(md5.Digest(), expected.data(), expected.size()) != 0) {
        error = static_cast<int32_t>(platform::kErrorCrc);
        QND_LOG(SDPackageFileTask, common::debug::LogError,
                "The memory card returned different data for %s (MD5 %s, expected %s)", destination,
                md5.DigestText(), updaterlib::Md5ToText(expected));
        return false;
    }
    return true;
}

bool SDPackageFileTask::_CopyToTarget(const std::string& local, const std::string& destination,
                                      int32_t& error)
{
    // The link check comes first, so nothing is written through a link on the card.
    if (!_NoLinkOnTheWay(destination, error))
        return false;
    // This task is the callback's context, so each copied block counts as install work.
    if (!InstCommon::CopyFileW(platform::Utf8ToUtf16(local), platform::Utf8ToUtf16(destination),
                               &SDPackageFileTask::_OnCopyProgress, this)) {
        error = static_cast<int32_t>(platform::LastError(destination));
        _NoteFailure(error);
        return false;
    }
    // A card pulled during the copy takes the file with it, although the
    // writes went through.
    if (!common::file::FileExists(destination)) {
        error = static_cast<int32_t>(platform::kErrorPathNotFound);
        QND_LOG(SDPackageFileTask, common::debug::LogError, "The copied file %s is gone from the memory card",
                destination);
        _NoteFailure(error);
        return false;
    }
    // Verification failures are noted like copy failures; when the read was stopped by
    // _OnBlockCopied, error keeps the value it had.
    if (m_verify && !_Verify(destination, error)) {
        _NoteFailure(error);
        return false;
    }
    return true;
}

bool SDPackageFileTask::_MoveOnTarget(const std::string& from, const std::string& to, int32_t& error)
{
    // Both ends are checked for links; the first one found sets error and the note, and the second
    // check is skipped.
    if (!_NoLinkOnTheWay(from, error) || !_NoLinkOnTheWay(to, error))
        return false;
    if (common::file::MoveFile(to, from))
        return true;
    // A failed move returns the system error without a note.
    error = static_cast<int32_t>(platform::LastError(from));
    return false;
}

bool SDPackageFileTask::_DeleteOnTarget(const std::string& path, int32_t& error)
{
    if (!_NoLinkOnTheWay(path, error))
        return false;
    // A missing file counts as deleted, so deleting twice, or deleting a file that was never
    // copied, succeeds.
    if (!common::file::FileExists(path))
        return true;
    // Attributes are cleared first so a read-only file on the card can be deleted; this call's
    // result is not checked, and the delete reports any failure.
    platform::SetFileAttributes(path, platform::kAttributeNormal);
    if (common::file::DeleteFile(path))
        return true;
    error = static_cast<int32_t>(platform::LastError(path));
    return false;
}

bool SDPackageFileTask::_ExistsOnTarget(const std::string& path)
{
    return common::file::FileExists(path);
}

void SDPackageFileTask::_SyncTargetFolder(const std::string& folder)
{
    // An empty folder is skipped; a failed sync is only logged and never fails the task.
    if (!folder.empty() && !platform::SyncFolder(folder))
        QND_LOG(SDPackageFileTask, common::debug::LogWarning, "Could not make the folder %s durable (%u)",
                folder, platform::LastError(folder));
}

bool SDPackageFileTask::_OnCopyProgress(std::u16string_view, uint64_t block, uint64_t, uint64_t, double,
                                        void* context)
{
    // Trampoline for the copy's callback: context is the task handed to CopyFileW, and only the
    // block size is used.
    return static_cast<SDPackageFileTask*>(context)->_OnBlockCopied(block);
}

TaskError SDPackageFileTask::RemoveImpl()
{
    const std::string destination = Destination();
    // An empty destination means the task has no target path, reported as an internal error rather
    // than a file-system one.
    if (destination.empty())
        return TaskError::Make(updaterlib::ErrorCategory::Internal, 0);
    int32_t error = 0;
    // A missing or swapped card and a link on the way both fail removal as file-system errors; the
    // card check also makes the user's note.
    if (!_TargetPresent(error) || !_NoLinkOnTheWay(destination, error))
        return TaskError::Make(updaterlib::ErrorCategory::FileSystem, error);
    if (common::file::DeleteFile(destination))
        return TaskError();
    const uint32_t code = platform::LastError(destination);
    // A file or folder already gone counts as removed, so removing a partly installed package
    // succeeds.
    if (code == platform::kErrorFileNotFound || code == platform::kErrorPathNotFound)
        return TaskError();
    QND_LOG(SDPackageFileTask, common::debug::LogError, "Failed to delete file %s (%u)", destination, code);
    return TaskError::Make(updaterlib::ErrorCategory::FileSystem, static_cast<int32_t>(code));
}

} // namespace wizard
