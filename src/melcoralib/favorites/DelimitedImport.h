#pragma once

#include <string>

namespace melcoralib::favorites {

class FavCat;

// Reads a delimited text file into a category, one favourite a line after a
// header line: name, address, phone, e-mail, web, longitude, latitude and
// comments. The header decides the delimiter (a tab when it holds one, else
// ";" when it holds one, else a tab); fields written in double quotes lose
// the outer quotes. Reading stops at the first line with fewer than eight
// fields, or when the category's import is stopped; a line whose longitude
// or latitude is empty is skipped. Opens the category's transaction, which
// the caller commits. The number of favourites inserted, or -1 when the file
// cannot be opened or no transaction could begin. On the importing thread.
int ImportDelimited(FavCat& category, const std::string& path);

} // namespace melcoralib::favorites
