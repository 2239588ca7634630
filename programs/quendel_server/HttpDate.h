#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace quendelserver {

// "Sun, 06 Nov 1994 08:49:37 GMT": the date form of Date, Last-Modified and
// the conditional headers.
std::string FormatHttpDate(std::time_t time);

// A date in any of the three forms HTTP/1.1 recipients accept: the one above,
// "Sunday, 06-Nov-94 08:49:37 GMT" and asctime's "Sun Nov  6 08:49:37 1994".
// Nothing for anything else, which a conditional header then does not count.
std::optional<std::time_t> ParseHttpDate(std::string_view text);

// "06/Nov/1994:08:49:37 +0000": the time of an access log line.
std::string FormatLogTime(std::time_t time);

} // namespace quendelserver
