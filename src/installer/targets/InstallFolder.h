#pragma once

#include <string>
#include <string_view>

namespace wizard {

// The application folder's names on a target, in order of preference; the
// later two are the layouts of earlier releases.
inline constexpr const char* kInstallFolderDefault = "Trevandor Car Navigation";
inline constexpr const char* kInstallFolderMelcora = "Program Files\\Melcora Software\\Quendel\\";
inline constexpr const char* kInstallFolderRozAza = "RozAza\\RozAza\\";

// Both functions may be called from any thread.

// `path` unchanged when it ends with '/' or '\', otherwise with '\' appended;
// an empty path becomes "\".
std::string EnsureTrailingSeparator(std::string_view path);

// The application folder under a target root on the PC: the first candidate
// that exists there as a folder, else the default name.
std::string InstallFolderUnder(std::string_view root);

} // namespace wizard
