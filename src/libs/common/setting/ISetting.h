#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace common::setting {

// A setting as read: its text, and whether the key was present at all.
struct SettingText
{
    std::string text;
    bool found = false;
};

// Settings by section and key. Every typed accessor goes through the two text
// operations, so an implementation only provides those and the directories.
class ISetting
{
public:
    virtual ~ISetting() = default;

    virtual std::string Directory1() const = 0;
    virtual std::string Directory2() const = 0;
    virtual std::string Directory3() const = 0;
    virtual std::string Directory4() const = 0;
    virtual std::string MandatoryDirectory() const;

    virtual SettingText GetString(const std::string& section, const std::string& key,
                                  const std::string& defaultValue) = 0;
    virtual bool SetString(const std::string& section, const std::string& key, const std::string& value) = 0;

    // A missing key gives the default; otherwise true for "1" or a value that
    // begins with YES, ON or TRUE in any letter case.
    virtual bool GetBool(const std::string& section, const std::string& key, bool defaultValue);
    virtual bool SetBool(const std::string& section, const std::string& key, bool value);
    // A missing key or a value that does not convert gives the default.
    virtual int64_t GetInt(const std::string& section, const std::string& key, int64_t defaultValue);
    virtual bool SetInt(const std::string& section, const std::string& key, int64_t value);
    virtual double GetDouble(const std::string& section, const std::string& key, double defaultValue);
    virtual bool SetDouble(const std::string& section, const std::string& key, double value);
    virtual std::string GetText(const std::string& section, const std::string& key,
                                const std::string& defaultValue);
    // Writes the text registered for `value` in `names`, or "undefined".
    virtual bool SetEnum(const std::string& section, const std::string& key, int value,
                         const std::vector<std::pair<int, const char*>>& names);
};

} // namespace common::setting
