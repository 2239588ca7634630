#pragma once

#include "libs/common/setting/ISetting.h"
#include "libs/common/setting/Ini.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <string>

namespace common::setting {

// The process-wide settings store: an INI file in Directory4 named after the
// program, loaded on the first get or set and created from the defaults
// function when it does not exist yet. Changes stay in memory, except what
// Persist writes.
//
// Threads: the first get or set (whichever thread) loads under the lock; later
// gets and sets are unlocked and come from one thread at a time (start-up and
// the user-interface thread).
class Settings : public ISetting
{
public:
    using DefaultsFunction = std::function<void(Ini&)>;

    // The file is "<program stem>.ini" in `directory4`, or "Car Navigation.ini"
    // there when only that one exists.
    Settings(std::string directory1, std::string directory2, std::string directory3, std::string directory4,
             DefaultsFunction defaults);

    std::string Directory1() const override { return m_directories[0]; }
    std::string Directory2() const override { return m_directories[1]; }
    std::string Directory3() const override { return m_directories[2]; }
    std::string Directory4() const override { return m_directories[3]; }

    SettingText GetString(const std::string& section, const std::string& key,
                          const std::string& defaultValue) override;
    bool SetString(const std::string& section, const std::string& key, const std::string& value) override;
    // Sets the value and writes it into the file at once, for what must
    // outlive the run (a window's place): the file as it is on disk now,
    // with only this value changed, so that other changes made in memory
    // stay there and changes made by hand meanwhile survive. False when the
    // file cannot be written.
    bool Persist(const std::string& section, const std::string& key, const std::string& value);

    const std::string& Path() const { return m_path; }

private:
    void _EnsureLoaded();

    std::string m_directories[4];
    std::string m_path;
    DefaultsFunction m_defaults;

    std::mutex m_lock; // guards loading: m_ini until m_loaded is set
    std::atomic<bool> m_loaded{false};
    Ini m_ini;
};

} // namespace common::setting
