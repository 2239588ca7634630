#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace wizard {

// Splits a process command line (program path included) into arguments:
// outside quotes a space ends an argument and a double quote opens a quoted
// run; inside one a double quote ends the argument. Quotes are never part of
// an argument and empty arguments are dropped.
std::vector<std::u16string> SplitCommandLine(std::u16string_view commandLine);

// The command line the system hands a Windows program, rebuilt from the
// arguments this system hands us: arguments with blanks are quoted.
std::u16string ComposeCommandLine(const std::vector<std::string>& arguments);

} // namespace wizard
