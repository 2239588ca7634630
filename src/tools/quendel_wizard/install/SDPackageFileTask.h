#pragma once

#include "tools/quendel_wizard/install/WizardPackageFileTask.h"

#include <string>
#include <string_view>

namespace wizard {

// A package file on a memory card: installed with the installer's block copy
// (a read-only file on the card is overwritten), removed by deleting it; a
// file that is already gone counts as removed.
//
// Threads: as WizardPackageFileTask.
class SDPackageFileTask : public WizardPackageFileTask
{
public:
    // `installPath`: the application folder on the card.
    SDPackageFileTask(updaterlib::PackageTask& task, const updaterlib::PackageFile& file,
                      std::string installPath);

protected:
    updaterlib::TaskError RemoveImpl() override;
    bool _CopyToTarget(const std::string& local, const std::string& destination, int32_t& error) override;

private:
    static bool _OnCopyProgress(std::u16string_view destination, uint64_t block, uint64_t done, uint64_t size,
                                double value, void* context);
};

} // namespace wizard
