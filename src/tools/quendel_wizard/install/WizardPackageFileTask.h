#pragma once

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
// most every 150 ms while a copy runs.
//
// The local paths are those of PackageFileTask, in the updater service's
// data directory, which is the local data root of the target's factory.
//
// Threads: as PackageFileTask. InstallImpl, RemoveImpl and the copy's
// progress run on a job thread; GetInstallDone, GetRemoveDone and the paths
// may be read from any thread.
class WizardPackageFileTask : public updaterlib::PackageFileTask
{
public:
    static constexpr int32_t kReportIntervalMs = 150;

    // `separator` is the target's own ('/' on a card, '\' on a device).
    WizardPackageFileTask(updaterlib::PackageTask& task, const updaterlib::PackageFile& file,
                          std::string installPath, char separator);

    // The bytes copied onto the target so far.
    uint64_t GetInstallDone() const override;
    // The bytes of the local file to copy; 0 before it is in its final place.
    uint64_t GetInstallSize() const override;
    // Removal is not measured: always 0.
    uint64_t GetRemoveDone() const override;

    // The install path, the file's folder and its path, joined with the
    // target's separator; empty when the file's record was refused.
    std::string Destination() const;
    const std::string& InstallPath() const { return m_installPath; }

protected:
    updaterlib::TaskError InstallImpl() override;

    // Copies the local file onto the destination, handing every block to
    // _OnBlockCopied. On failure answers false with `error` set to the
    // Windows error of the failing operation.
    virtual bool _CopyToTarget(const std::string& local, const std::string& destination, int32_t& error) = 0;
    // The copy callbacks' work: counts the block and publishes the
    // transaction's progress when the last report is more than 150 ms old.
    void _OnBlockCopied(uint64_t bytes);

private:
    // Whether the local file holds what the file's record describes: an
    // earlier install moved the download there and then failed to copy it.
    bool _LocalCopyMatches(const std::string& local) const;

    const std::string m_installPath;
    const char m_separator;
    std::atomic<uint64_t> m_installedBytes{0};
    // Job thread only: one install runs at a time.
    uint32_t m_lastReport = 0;
    bool m_reported = false;
};

} // namespace wizard
