#pragma once

#include <optional>
#include <string>
#include <vector>

namespace wizard {

// What the command line asks of a run. Up to three arguments (the program
// path included) start the full installer; four or more start the
// only-install mode when the first is "only_install", taking the language
// from the third (the second is not used); anything else is refused.
struct StartArguments
{
    bool valid = true;
    int runMode = 0;                 // a ProcessSetup::RunMode; unset when not valid
    std::optional<int> languageCode; // only-install mode: the caller's language
};

// `arguments` as SplitCommandLine gives them, argument 0 being the program path.
StartArguments ReadStartArguments(const std::vector<std::u16string>& arguments);

} // namespace wizard
