#pragma once

#include <string>

namespace melcoralib::favorites {

class FavCat;

// Reads a delimited text file into a category, one favourite a line after a
// header line: name, address, phone, e-mail, web, longitude, latitude and
// comments. The header decides the delimiter (a tab when it holds one, else
// ";" when it holds one, else a tab); fields written in double quotes lose
// the outer quotes, and fields after the eighth are ignored. A line with
// fewer than eight fields, or without a name and both coordinates as
// numbers on earth, is skipped and recorded in the category's import report
// with its line number; the import goes on until the end of the file or
// until the category's import is stopped. Blank lines are passed over. Opens
// the category's transaction, which the caller commits. The number of
// favourites inserted, or -1 when the file cannot be opened or no
// transaction could begin. On the importing thread.
int ImportDelimited(FavCat& category, const std::string& path);

} // namespace melcoralib::favorites
