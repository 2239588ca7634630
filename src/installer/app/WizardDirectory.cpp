#include "installer/app/WizardDirectory.h"

#include "libs/common/file/FileSystem.h"
#include "libs/common/file/Path.h"
#include "platform/Paths.h"
#include "platform/UserConfig.h"

namespace wizard {
namespace {

std::string WithTrailingSeparator(std::string path)
{
    if (path.empty() || !common::file::IsSeparator(path.back()))
        path += '/';
    return path;
}

} // namespace

std::string ResolveWizardDirectory(const std::string& programFolder, bool installed)
{
    // A "TempDir" that names an existing path wins. Windows would append '\';
    // here paths are composed with '/', which every tool on this system reads.
    if (const auto tempDir = platform::UserConfigValue("TempDir");
        tempDir && !tempDir->empty() && common::file::FileExists(*tempDir)) {
        const std::string directory = WithTrailingSeparator(*tempDir);
        common::file::CreateDirectories(directory);
        return directory;
    }
    if (!installed) {
        const std::string beside =
            WithTrailingSeparator(platform::ToSystemPath(programFolder)) + "inst_data/";
        if (common::file::CreateDirectories(beside))
            return beside;
    }
    // An installed program's folder belongs to the system (and is read-only
    // but for root): work in the user's data home.
    const std::string dataHome = platform::DataHome() + "/Trevandor Car Wizard/";
    common::file::CreateDirectories(dataHome);
    return dataHome;
}

std::string WizardDirectory()
{
    static const std::string directory =
        ResolveWizardDirectory(platform::ProgramFolder(), platform::Layout().installed);
    return directory;
}

} // namespace wizard
