#pragma once

#include <optional>
#include <string>

namespace wizard {

// The installer's product version ("1.0.0.0"); empty when unknown.
std::string ProductVersion();

// The language the user chose in an earlier run: the per-user "Language" value
// as a Windows language identifier; none when it is missing, empty or not a number.
std::optional<int> StoredLanguage();

// The main dialog's result turned into the process exit code: 1 after Cancel, else 0.
int ExitCodeForResult(int mainDialogResult);

} // namespace wizard
