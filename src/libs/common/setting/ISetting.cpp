/*
 * Builds every typed getter and setter on the abstract GetString and SetString by converting to
 * and from text. Booleans are written as "1" or "0", integers in base 10, doubles in their
 * shortest form that reads back exactly, and enums through a name table the caller supplies.
 * Getters return the caller's default for a missing key, and the numeric getters also return it
 * for text that does not convert.
 */
#include "libs/common/setting/ISetting.h"

#include "libs/common/file/Path.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <strings.h>

namespace common::setting {

std::string ISetting::MandatoryDirectory() const
{
    return file::ComposePath(Directory1(), "mandatory", "");
}

bool ISetting::GetBool(const std::string& section, const std::string& key, bool defaultValue)
{
    // A key that is present but empty gives false, not the default. Prefixes count, so "Only" or
    // "yes please" is true, while "10" is false because "1" must match the whole text.
    const SettingText value = GetString(section, key, std::string());
    if (!value.found)
        return defaultValue;
    const char* t = value.text.c_str();
    return strncasecmp(t, "YES", 3) == 0 || strncasecmp(t, "ON", 2) == 0 || strncasecmp(t, "TRUE", 4) == 0
           || value.text == "1";
}

bool ISetting::SetBool(const std::string& section, const std::string& key, bool value)
{
    return SetString(section, key, value ? "1" : "0");
}

int64_t ISetting::GetInt(const std::string& section, const std::string& key, int64_t defaultValue)
{
    const SettingText value = GetString(section, key, std::string());
    if (!value.found || value.text.empty())
        return defaultValue;
    // Clearing errno first lets an ERANGE from strtoll be told apart from an earlier error.
    // strtoll skips leading blanks and the loop skips trailing ones, so " 12\t" gives 12 while
    // "12abc" gives the default.
    errno = 0;
    char* end = nullptr;
    const long long n = std::strtoll(value.text.c_str(), &end, 10);
    while (end && (*end == ' ' || *end == '\t'))
        ++end;
    if (errno != 0 || !end || *end != '\0')
        return defaultValue;
    return n;
}

bool ISetting::SetInt(const std::string& section, const std::string& key, int64_t value)
{
    return SetString(section, key, std::to_string(value));
}

double ISetting::GetDouble(const std::string& section, const std::string& key, double defaultValue)
{
    const SettingText value = GetString(section, key, std::string());
    if (!value.found || value.text.empty())
        return defaultValue;
    errno = 0;
    char* end = nullptr;
    const double d = std::strtod(value.text.c_str(), &end);
    while (end && (*end == ' ' || *end == '\t'))
        ++end;
    if (errno != 0 || !end || *end != '\0')
        return defaultValue;
    return d;
}

bool ISetting::SetDouble(const std::string& section, const std::string& key, double value)
{
    // Shortest text that reads back as the same double.
    char buffer[32];
    // The 17-digit form is only the fallback; the loop keeps the fewest digits that read back
    // exactly, so 0.1 is stored as "0.1" at precision 1 while 1.0/3 needs 16 digits.
    std::snprintf(buffer, sizeof buffer, "%.17g", value);
    for (int precision = 1; precision <= 17; ++precision) {
        char shorter[32];
        std::snprintf(shorter, sizeof shorter, "%.*g", precision, value);
        if (std::strtod(shorter, nullptr) == value) {
            std::snprintf(buffer, sizeof buffer, "%s", shorter);
            break;
        }
    }
    return SetString(section, key, buffer);
}

std::string ISetting::GetText(const std::string& section, const std::string& key,
                              const std::string& defaultValue)
{
    return GetString(section, key, defaultValue).text;
}

bool ISetting::SetEnum(const std::string& section, const std::string& key, int value,
                       const std::vector<std::pair<int, const char*>>& names)
{
    // When the same number appears twice in the table, the first pair wins.
    for (const auto& [v, name] : names)
        if (v == value)
            return SetString(section, key, name);
    return SetString(section, key, "undefined");
}

} // namespace common::setting
