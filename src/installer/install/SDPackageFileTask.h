#pragma once

#include "installer/install/WizardPackageFileTask.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace wizard {

// The first failure of a run's writes onto a card, in the user's words;
// shared by a card's factory and its file tasks. Any thread.
class CardWriteNote
{
public:
    // Keeps `text` unless a failure is noted already.
    void Note(std::string text);
    // The noted failure, which is cleared for the next run.
    std::string Take();

private:
    std::mutex m_lock; // guards m_text
    std::string m_text;
};

// The translated text of `key` with `file` in place of its "{file}" and
// `other` in place of "{other}"; the key and the names when no text is loaded.
std::string CardMessage(const char* key, const std::string& file, const std::string& other = {});

// A package file on a memory card: installed with the installer's block copy
// (a read-only file on the card is overwritten), removed by deleting it; a
// file that is already gone counts as removed. Nothing is written once the
// card's folder is gone or holds another file system than when the run
// began (a card pulled, or another one in its place). With verification,
// each copy is flushed, its pages dropped from the PC's cache, read back
// from the card and its MD5 compared with the catalogue's; the read counts
// as install work as the copy does. A failed write is noted in words on the
// factory's note.
//
// Threads: as WizardPackageFileTask.
class SDPackageFileTask : public WizardPackageFileTask
{
public:
    // `installPath`: the application folder on the card; `cardId`: the file
    // system it was on when the run began (none: not checked).
    // `note` (may be null) takes the first failure in words; `verify` reads
    // every copy back.
    SDPackageFileTask(updaterlib::PackageTask& task, const updaterlib::PackageFile& file,
                      std::string installPath, std::optional<uint64_t> cardId = std::nullopt,
                      std::shared_ptr<CardWriteNote> note = nullptr, bool verify = false);

    // Called between a copy and its verification with the copy's path, on
    // the job thread; for tests that change the card's data there. Null
    // removes it.
    static void SetBeforeVerifyHook(std::function<void(const std::string& path)> hook);
    // How often an install goes over a file's bytes: the copy, and the read back.
    static constexpr uint32_t InstallPasses(bool verify) { return verify ? 2 : 1; }

protected:
    updaterlib::TaskError RemoveImpl() override;
    bool _CopyToTarget(const std::string& local, const std::string& destination, int32_t& error) override;
    bool _MoveOnTarget(const std::string& from, const std::string& to, int32_t& error) override;
    bool _DeleteOnTarget(const std::string& path, int32_t& error) override;
    bool _ExistsOnTarget(const std::string& path) override;
    bool _TargetPresent(int32_t& error) const override;
    void _SyncTargetFolder(const std::string& folder) override;
    uint32_t _InstallPasses() const override { return InstallPasses(m_verify); }

private:
    static bool _OnCopyProgress(std::u16string_view destination, uint64_t block, uint64_t done, uint64_t size,
                                double value, void* context);

    // Reads the copy back from the card and compares its MD5.
    bool _Verify(const std::string& destination, int32_t& error);
    // Notes the failure of this file's write with `error`.
    void _NoteFailure(int32_t error) const;
    // False, with the error and a note naming the link, when the way to
    // `path` on the card passes a symbolic link.
    bool _NoLinkOnTheWay(const std::string& path, int32_t& error) const;

    const std::optional<uint64_t> m_cardId;
    const std::shared_ptr<CardWriteNote> m_note;
    const bool m_verify;
};

} // namespace wizard
