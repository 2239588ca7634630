#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quendelserver {

// Reads a whole file; false when it cannot be opened or read.
bool ReadWholeFile(const std::string& path, std::string& content);

// Creates or replaces a file with `content`.
bool WriteWholeFile(const std::string& path, std::string_view content);

// Whether a text is well-formed UTF-8 without characters that XML 1.0 cannot
// carry (control characters other than tab, line feed and carriage return).
// `offset` receives the position of the first offending byte.
bool IsCleanUtf8(std::string_view text, size_t* offset = nullptr);

} // namespace quendelserver
