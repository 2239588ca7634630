#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The per-user values that stand in for the installer's registry key: an INI
// file "Trevandor/Car NavigationWizard.conf" under the configuration home.
std::string UserConfigPath();

// A key outside any section, compared without regard to ASCII case. Read only.
std::optional<std::string> UserConfigValue(std::string_view key);

} // namespace platform
