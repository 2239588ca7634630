#pragma once

namespace updaterlib {

// The update server asked when the settings name none (key "PackagesUrl" of
// section "Updater"): the reference server on this computer at its default
// port. It answers the catalogue request at "/" with any query.
inline constexpr const char* kDefaultUpdateServerUrl = "http://127.0.0.1:8642/";

} // namespace updaterlib
