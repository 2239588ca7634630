#pragma once

#include <string>

namespace quendelserver {

// Prepares a packages folder for the demo without keeping large files in the
// repository: copies `sourceDir` (manifests and the small files written by
// hand) to `destDir` and creates every file a package manifest lists but the
// source does not hold, with placeholder content that depends only on the
// package folder and the file's path. Sizes follow the package type (a few
// KB for a localisation, a few hundred KB for a map or the application).
//
// `destDir` must be missing, empty, or an earlier result, which is replaced.
// Problems are logged once on the DemoContent channel. Used by one thread.
bool WriteDemoContent(const std::string& sourceDir, const std::string& destDir);

} // namespace quendelserver
