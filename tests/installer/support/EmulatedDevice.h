#pragma once

#include "installer/rapi/RapiFunctions.h"
#include "platform/Paths.h"
#include "support/TempDir.h"

#include <cstdlib>
#include <string>

namespace wizardtest {

// Sets an environment variable for the lifetime of the object, restoring the old value.
class ScopedEnv
{
public:
    ScopedEnv(const char* name, const char* value) : m_name(name)
    {
        if (const char* old = std::getenv(name)) {
            m_hadOld = true;
            m_old = old;
        }
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedEnv()
    {
        if (m_hadOld)
            setenv(m_name.c_str(), m_old.c_str(), 1);
        else
            unsetenv(m_name.c_str());
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string m_name;
    std::string m_old;
    bool m_hadOld = false;
};

inline std::string EmulatorLibrary()
{
    return platform::ProgramFolder() + "libqnd_device_emulator.so";
}

// A device of the emulator on a fresh folder, with the link library loaded
// and answering at once.
class EmulatedDevice
{
public:
    EmulatedDevice() { wizard::LoadRapiLibrary(EmulatorLibrary()); }

    // The PC path of a device path given with '/'.
    std::string operator/(const std::string& relative) const { return m_dir / relative; }
    const std::string& Path() const { return m_dir.Path(); }

private:
    testsupport::TempDir m_dir;
    ScopedEnv m_folder{"QND_DEVICE_DIR", m_dir.Path().c_str()};
    ScopedEnv m_delay{"QND_DEVICE_CONNECT_DELAY_MS", nullptr};
};

} // namespace wizardtest
