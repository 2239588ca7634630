#pragma once

#include "libs/common/debug/Log.h"
#include "updaterlib/PackageFileTask.h"

#include <atomic>
#include <cstdint>
#include <string>

namespace wizard {

// A package file installed onto a target rather than in place: the verified
// download in the local data root is moved onto the file's own name there
// (where it stays after the install) and copied onto the target, below the
// install path; removal deletes it on the target. Install work is counted in
// bytes as the copy goes; the transaction's install progress is published at
// most every 150 ms while a copy runs, and a copy stops between two blocks
// once the task is cancelled.
//
// On a target that can rename, the copy is written under a name of its own
// beside the destination and takes the destination's name only when it is
// complete and on the storage; a file it replaces steps aside under another
// name, so that the install can be taken back whole until the package's
// install is confirmed. A target that cannot rename is written in place.
//
// The local paths are those of PackageFileTask, in the updater service's
// data directory, which is the local data root of the target's factory.
//
// Threads: as PackageFileTask. InstallImpl, RemoveImpl and the copy's
// progress run on a job thread; the undo and the confirmation on the service
// thread, never while a job of this file runs; GetInstallDone, GetRemoveDone
// and the paths may be read from any thread.
class WizardPackageFileTask : public updaterlib::PackageFileTask
{
public:
    static constexpr int32_t kReportIntervalMs = 150;
    // The names beside the destination: the copy while it is written, and
    // the file it replaced until the package's install is confirmed.
    static constexpr const char* kNewSuffix = ".qnd-new";
    static constexpr const char* kOldSuffix = ".qnd-old";

    // `separator` is the target's own ('/' on a card, '\' on a device);
    // `channel` the concrete task's log channel, which this part logs on too.
    WizardPackageFileTask(updaterlib::PackageTask& task, const updaterlib::PackageFile& file,
                          std::string installPath, char separator, const common::debug::LogChannel& channel);

    // The bytes copied onto the target so far.
    uint64_t GetInstallDone() const override;
    // The bytes of the local file to copy, in its final place or still under
    // its download's name, once for each pass over them (_InstallPasses).
    uint64_t GetInstallSize() const override;
    // Removal is not measured: always 0.
    uint64_t GetRemoveDone() const override;

    // The install path, the file's folder and its path, joined with the
    // target's separator; empty when the file's record was refused.
    std::string Destination() const;
    const std::string& InstallPath() const { return m_installPath; }

protected:
    updaterlib::TaskError InstallImpl() override;
    updaterlib::TaskError UndoInstallImpl() override;
    void ConfirmInstallImpl() override;

    // The target's own operations. Each failure answers false with `error`
    // set to the Windows error of the failing operation.
    // Copies the local file onto `destination`, handing every block to
    // _OnBlockCopied; stops when that answers false.
    virtual bool _CopyToTarget(const std::string& local, const std::string& destination, int32_t& error) = 0;
    // Renames `from` to `to`, replacing what is there.
    virtual bool _MoveOnTarget(const std::string& from, const std::string& to, int32_t& error) = 0;
    // Deletes a file, read-only or not; a file that is not there counts as deleted.
    virtual bool _DeleteOnTarget(const std::string& path, int32_t& error) = 0;
    virtual bool _ExistsOnTarget(const std::string& path) = 0;
    // Whether the target can rename files at all.
    virtual bool _CanRenameOnTarget() const { return true; }
    // Whether the target is still the one the run started on.
    virtual bool _TargetPresent(int32_t& error) const;
    // Makes the names in `folder` durable after a rename.
    virtual void _SyncTargetFolder(const std::string& folder);
    // How often the install goes over the file's bytes: once to copy, and
    // once more where the copy is read back.
    virtual uint32_t _InstallPasses() const { return 1; }

    // The copy callbacks' work: counts the block and publishes the
    // transaction's progress when the last report is more than 150 ms old.
    // False once the task is cancelled: the copy stops there.
    bool _OnBlockCopied(uint64_t bytes);

private:
    // Whether the local file holds what the file's record describes: an
    // earlier install moved the download there and then failed to copy it.
    bool _LocalCopyMatches(const std::string& local) const;
    // Writes the local file under the destination's name as described above.
    updaterlib::TaskError _Place(const std::string& local, const std::string& destination);

    const std::string m_installPath;
    const char m_separator;
    const common::debug::LogChannel& m_channel;
    std::atomic<uint64_t> m_installedBytes{0};
    // Job thread only: one install runs at a time.
    uint32_t m_lastReport = 0;
    bool m_reported = false;
    // The replaced file's name while it waits beside the destination; set by
    // the install job, read by the undo and the confirmation after it.
    std::string m_replaced;
};

} // namespace wizard
