#pragma once

#include "tools/quendel_wizard/install/WizardPackageFileTask.h"

#include <optional>
#include <string>
#include <string_view>

namespace wizard {

// A package file on a memory card: installed with the installer's block copy
// (a read-only file on the card is overwritten), removed by deleting it; a
// file that is already gone counts as removed. Nothing is written once the
// card's folder is gone or holds another file system than when the run
// began (a card pulled, or another one in its place).
//
// Threads: as WizardPackageFileTask.
class SDPackageFileTask : public WizardPackageFileTask
{
public:
    // `installPath`: the application folder on the card; `cardId`: the file
    // system it was on when the run began (none: not checked).
    SDPackageFileTask(updaterlib::PackageTask& task, const updaterlib::PackageFile& file,
                      std::string installPath, std::optional<uint64_t> cardId = std::nullopt);

protected:
    updaterlib::TaskError RemoveImpl() override;
    bool _CopyToTarget(const std::string& local, const std::string& destination, int32_t& error) override;
    bool _MoveOnTarget(const std::string& from, const std::string& to, int32_t& error) override;
    bool _DeleteOnTarget(const std::string& path, int32_t& error) override;
    bool _ExistsOnTarget(const std::string& path) override;
    bool _TargetPresent(int32_t& error) const override;
    void _SyncTargetFolder(const std::string& folder) override;

private:
    static bool _OnCopyProgress(std::u16string_view destination, uint64_t block, uint64_t done, uint64_t size,
                                double value, void* context);

    const std::optional<uint64_t> m_cardId;
};

} // namespace wizard
