#pragma once

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace localetest {

// A translation file as the installer reads it, with everything about it that
// would make the installer read something else than its author meant.
struct TranslationFile
{
    int lcid = 0;
    std::map<std::string, std::string> texts;
    std::vector<std::string> faults;
};

// Reads and checks the file at `path`: root "melcora", one non-zero decimal
// "languagecode", one "translations" holding only "string" elements (and
// comments), each with an upper-case "code" unique in the file and a text
// without faults (TextFaults).
TranslationFile ReadTranslationFile(const std::string& path);

// What is wrong with one text: empty; not single-line or with white space that
// TinyXML would condense or trim; not valid UTF-8 or outside the 16-bit range
// the windows show; a '%', '|' or '&', which would change the formats, file
// filters and button labels built around the text; a '$' that is not one of
// the placeholders $A, $B, $D or $W.
std::vector<std::string> TextFaults(std::string_view text);

// The letters of the placeholders in a text ("$W … $D" gives {'D', 'W'}).
std::set<char> Placeholders(std::string_view text);

} // namespace localetest
