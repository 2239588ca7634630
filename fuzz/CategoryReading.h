#pragma once

#include <string>

namespace fuzzsupport {

// Opens a file as a favourites category and reads it as the favourites
// pages read it (counts, records, areas, icons).
void ReadAsCategory(const std::string& path);

} // namespace fuzzsupport
