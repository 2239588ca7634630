#pragma once

#include <string>
#include <string_view>

namespace device_agent {

// Writes the agent's answer: a bracketed header line, then the data, as
// UTF-16 little-endian text without a byte-order mark.
bool WriteAnswerFile(const std::string& path, std::string_view header, std::string_view data);

} // namespace device_agent
