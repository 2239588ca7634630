/*
 * Implements the settings interface over a plain map for tests: reads and writes go through the
 * public values map keyed by (section, key), and each of the four directory getters returns the
 * one folder given to the constructor.
 */
#pragma once

#include "libs/common/setting/ISetting.h"

#include <map>
#include <string>
#include <utility>

namespace testsupport {

// Settings kept in memory by section and key; all four directories are the
// one folder given (none by default).
class MemorySettings : public common::setting::ISetting
{
public:
    explicit MemorySettings(std::string directory = {}) : m_directory(std::move(directory)) {}

    std::string Directory1() const override { return m_directory; }
    std::string Directory2() const override { return m_directory; }
    std::string Directory3() const override { return m_directory; }
    std::string Directory4() const override { return m_directory; }

    common::setting::SettingText GetString(const std::string& section, const std::string& key,
                                           const std::string& defaultValue) override
    {
        // A missing key answers the caller's default with the flag false, so callers can tell it
        // from a stored value.
        const auto it = values.find({section, key});
        if (it == values.end())
            return {defaultValue, false};
        return {it->second, true};
    }
    bool SetString(const std::string& section, const std::string& key, const std::string& value) override
    {
        // An earlier value under the same pair is replaced, and storing never reports failure.
        values[{section, key}] = value;
        return true;
    }

    std::map<std::pair<std::string, std::string>, std::string> values;

private:
    std::string m_directory;
};

} // namespace testsupport
