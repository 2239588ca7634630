/*
 * Start-up values read from build information and from the per-user configuration.
 */
#include "installer/app/StartupValues.h"

#include "installer/app/UserInterfaceServices.h"
#include "platform/BuildInfo.h"
#include "platform/UserConfig.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace wizard {

std::string ProductVersion()
{
    return platform::kProductVersion;
}

std::optional<int> StoredLanguage()
{
    const auto value = platform::UserConfigValue("Language");
    if (!value || value->empty())
        return std::nullopt;
    errno = 0;
    char* end = nullptr;
    // Base 10 only, and trailing text is accepted: "1031x" gives 1031, while "x" or an
    // out-of-range number gives none.
    const long lcid = std::strtol(value->c_str(), &end, 10);
    if (end == value->c_str() || errno != 0 || lcid < INT_MIN || lcid > INT_MAX)
        return std::nullopt;
    return static_cast<int>(lcid);
}

int ExitCodeForResult(int mainDialogResult)
{
    // Only kResultCancel maps to a failing exit code.
    return mainDialogResult == kResultCancel ? 1 : 0;
}

} // namespace wizard
