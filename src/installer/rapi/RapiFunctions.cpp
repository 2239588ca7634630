/*
 * Loads the device link library under a lock, looks up its functions by name into one shared
 * table, and decides whether enough of them were found to use the device. The explicit loads
 * always reload with a newly chosen name. The lazy path loads only when no load has run yet, and a
 * failed load also counts as having run. Readers use the table without the lock, so a load must
 * finish before other threads read it.
 */
#include "installer/rapi/RapiFunctions.h"

#include "installer/app/WizardLog.h"
#include "libs/common/debug/Log.h"
#include "libs/common/setting/ISetting.h"
#include "platform/DynamicLibrary.h"

#include <atomic>
#include <cstdlib>
#include <mutex>

namespace wizard {
namespace {

// The library, its table and the name to load lazily; written under the lock
// only, before the workers that read the table exist.
std::mutex g_lock;
platform::DynamicLibrary g_library;
RapiFunctions g_functions;
std::string g_libraryName;
std::atomic<bool> g_loadRan{false};

template <class Fn> void Find(Fn& entry, const char* name)
{
    entry = reinterpret_cast<Fn>(g_library.Symbol(name));
}

void LoadLocked(const std::string& file)
{
    // The table is emptied before the old library is closed, so that no entry keeps pointing into
    // the library being closed.
    g_functions = RapiFunctions();
    g_library.Close();
    if (!g_library.Open(file)) {
        // Marked as run even on failure, so EnsureRapiLoaded does not try again; only LoadRapi or
        // LoadRapiLibrary load anew.
        g_loadRan = true;
        QND_LOG(MelcoraWizard, common::debug::LogInfo, "Device link library '%s' not loaded: %s", file,
                g_library.Error());
        return;
    }
    RapiFunctions& f = g_functions;
    Find(f.CeRapiInitEx, "CeRapiInitEx");
    Find(f.CeCreateFile, "CeCreateFile");
    Find(f.CeRapiUninit, "CeRapiUninit");
    Find(f.CeCreateDirectory, "CeCreateDirectory");
    Find(f.CeSetFileAttributes, "CeSetFileAttributes");
    Find(f.CeGetLastError, "CeGetLastError");
    Find(f.CeWriteFile, "CeWriteFile");
    Find(f.CeCloseHandle, "CeCloseHandle");
    Find(f.CeCreateProcess, "CeCreateProcess");
    Find(f.CeGetFileSize, "CeGetFileSize");
    Find(f.CeReadFile, "CeReadFile");
    Find(f.CeDeleteFile, "CeDeleteFile");
    Find(f.CeGetSpecialFolderPath, "CeGetSpecialFolderPath");
    Find(f.CeSHCreateShortcut, "CeSHCreateShortcut");
    Find(f.CeFindFirstFile, "CeFindFirstFile");
    Find(f.CeFindNextFile, "CeFindNextFile");
    Find(f.CeFindClose, "CeFindClose");
    Find(f.CeGetFileAttributes, "CeGetFileAttributes");
    Find(f.CeMoveFile, "CeMoveFile");
    // Only a complete table may be seen by a thread that skips loading.
    g_loadRan = true;
    if (!RapiAvailable())
        QND_LOG(MelcoraWizard, common::debug::LogWarning, "Device link library '%s' lacks required functions",
                file);
}

} // namespace

std::string RapiLibraryName(common::setting::ISetting* settings)
{
    // An empty variable counts as unset, and an empty setting likewise falls through to the
    // default name.
    if (const char* variable = std::getenv(kRapiLibraryVariable); variable && *variable)
        return variable;
    if (settings) {
        const std::string configured = settings->GetText(kDeviceSection, kRapiLibraryKey, "");
        if (!configured.empty())
            return configured;
    }
    return kRapiLibraryDefault;
}

void LoadRapi(common::setting::ISetting* settings)
{
    // The name is worked out from the environment and settings before the lock is taken.
    const std::string name = RapiLibraryName(settings);
    std::lock_guard lock(g_lock);
    g_libraryName = name;
    LoadLocked(name);
}

void LoadRapiLibrary(std::string_view file)
{
    std::lock_guard lock(g_lock);
    g_libraryName = std::string(file);
    LoadLocked(g_libraryName);
}

void EnsureRapiLoaded()
{
    // Checked without the lock once loaded, then again under it, so that two threads arriving
    // together load only once.
    if (g_loadRan)
        return;
    std::lock_guard lock(g_lock);
    if (g_loadRan)
        return;
    // With no name kept, the environment variable or the default decides, since no settings are
    // passed here.
    if (g_libraryName.empty())
        g_libraryName = RapiLibraryName(nullptr);
    LoadLocked(g_libraryName);
}

bool RapiAvailable()
{
    const RapiFunctions& f = g_functions;
    // Only these fourteen entries are required; the find, attribute and move entries may be null
    // without making the link unavailable.
    return g_library.IsOpen() && f.CeRapiInitEx && f.CeCreateFile && f.CeRapiUninit && f.CeCreateDirectory
           && f.CeSetFileAttributes && f.CeGetLastError && f.CeWriteFile && f.CeCloseHandle
           && f.CeCreateProcess && f.CeGetFileSize && f.CeReadFile && f.CeDeleteFile
           && f.CeGetSpecialFolderPath && f.CeSHCreateShortcut;
}

const RapiFunctions& Rapi()
{
    return g_functions;
}

} // namespace wizard
