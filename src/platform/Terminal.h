#pragma once

#include <cstdio>

namespace platform {

// Whether `stream` writes to a terminal, where a line may be redrawn in place.
bool IsTerminal(std::FILE* stream);

} // namespace platform
