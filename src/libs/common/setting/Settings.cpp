/*
 * Resolves the settings path when constructed and loads the INI lazily on the first get or set.
 * When the file is missing it is first created from the defaults function. Values are then served
 * from the in-memory Ini, and Persist also writes single values straight into the file on disk.
 */
#include "libs/common/setting/Settings.h"

#include "libs/common/file/FileSystem.h"
#include "libs/common/file/Path.h"

namespace common::setting {

namespace {

// The name the settings file had before the program got its own.
constexpr const char* kLegacyStem = "Car Navigation";

} // namespace

Settings::Settings(std::string directory1, std::string directory2, std::string directory3,
                   std::string directory4, DefaultsFunction defaults)
    : m_directories{std::move(directory1), std::move(directory2), std::move(directory3),
                    std::move(directory4)},
      m_defaults(std::move(defaults))
{
    // The file named after the program wins; the legacy name is used only when that file is
    // missing and the legacy one exists.
    m_path = file::ComposePath(m_directories[3], file::ModuleFileStem(), "ini");
    if (!file::FileExists(m_path)) {
        const std::string legacy = file::ComposePath(m_directories[3], kLegacyStem, "ini");
        if (file::FileExists(legacy))
            m_path = legacy;
    }
}

void Settings::_EnsureLoaded()
{
    // Double-checked: once loaded, the acquire load skips the lock; the second check under the
    // lock stops a thread that waited from loading again.
    if (m_loaded.load(std::memory_order_acquire))
        return;
    std::lock_guard lock(m_lock);
    if (m_loaded.load(std::memory_order_relaxed))
        return;
    m_ini.Load(m_path);
    if (!file::FileExists(m_path)) {
        if (m_defaults)
            m_defaults(m_ini);
        // Save writes only a dirty Ini, so with no defaults function no file is created and the
        // Read below leaves no entries.
        m_ini.Save();
    }
    m_ini.Read();
    m_loaded.store(true, std::memory_order_release);
}

SettingText Settings::GetString(const std::string& section, const std::string& key,
                                const std::string& defaultValue)
{
    _EnsureLoaded();
    SettingText result;
    result.found = m_ini.GetValue(section, key, result.text);
    if (!result.found)
        result.text = defaultValue;
    return result;
}

bool Settings::SetString(const std::string& section, const std::string& key, const std::string& value)
{
    _EnsureLoaded();
    m_ini.SetValue(section, key, value);
    return true;
}

bool Settings::Persist(const std::string& section, const std::string& key, const std::string& value)
{
    SetString(section, key, value);
    // A separate Ini read fresh from disk, so the file gains only this key while m_ini's other
    // unsaved changes stay in memory.
    Ini onDisk;
    onDisk.Load(m_path);
    onDisk.Read();
    onDisk.SetValue(section, key, value);
    return onDisk.Save();
}

} // namespace common::setting
