#pragma once

#include <string>
#include <string_view>

namespace common::xml {

// `text` as XML character data or attribute value: the five markup
// characters as entities, and tab and line ends as character references, so
// that an attribute value keeps them. Any thread.
std::string Escaped(std::string_view text);

} // namespace common::xml
