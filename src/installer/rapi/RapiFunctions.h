#pragma once

#include "platform/DeviceLinkApi.h"

#include <string>
#include <string_view>

namespace common::setting {
class ISetting;
}

namespace wizard {

namespace devlink = platform::devicelink;

// The device link library's functions, found by name when the library is
// loaded; an entry the library lacks stays null.
struct RapiFunctions
{
    devlink::CeRapiInitExFn CeRapiInitEx = nullptr;
    devlink::CeCreateFileFn CeCreateFile = nullptr;
    devlink::CeRapiUninitFn CeRapiUninit = nullptr;
    devlink::CeCreateDirectoryFn CeCreateDirectory = nullptr;
    devlink::CeSetFileAttributesFn CeSetFileAttributes = nullptr;
    devlink::CeGetLastErrorFn CeGetLastError = nullptr;
    devlink::CeWriteFileFn CeWriteFile = nullptr;
    devlink::CeCloseHandleFn CeCloseHandle = nullptr;
    devlink::CeCreateProcessFn CeCreateProcess = nullptr;
    devlink::CeGetFileSizeFn CeGetFileSize = nullptr;
    devlink::CeReadFileFn CeReadFile = nullptr;
    devlink::CeDeleteFileFn CeDeleteFile = nullptr;
    devlink::CeGetSpecialFolderPathFn CeGetSpecialFolderPath = nullptr;
    devlink::CeSHCreateShortcutFn CeSHCreateShortcut = nullptr;
    // Not required: without them a device folder lists as empty.
    devlink::CeFindFirstFileFn CeFindFirstFile = nullptr;
    devlink::CeFindNextFileFn CeFindNextFile = nullptr;
    devlink::CeFindCloseFn CeFindClose = nullptr;
    devlink::CeGetFileAttributesFn CeGetFileAttributes = nullptr;
    // Not required: without it a file is written in place instead of beside
    // the old one and renamed.
    devlink::CeMoveFileFn CeMoveFile = nullptr;
};

// Where the link library's file name comes from: the environment variable,
// else the setting, else the default name.
inline constexpr const char* kRapiLibraryVariable = "QND_RAPI_LIBRARY";
inline constexpr const char* kDeviceSection = "Device";
inline constexpr const char* kRapiLibraryKey = "RapiLibrary";
inline constexpr const char* kRapiLibraryDefault = "librapi.so";

std::string RapiLibraryName(common::setting::ISetting* settings);

// (Re)loads the link library named as above, freeing a previous one first,
// and fills the table. Called once by the start sequence on the user-interface
// thread before any worker exists; the name is kept for later loads. A
// missing library is no error: the installer then works with memory cards only.
void LoadRapi(common::setting::ISetting* settings);
// The same with a library file given directly.
void LoadRapiLibrary(std::string_view file);
// Loads with the kept (or environment's, or default) name unless a load has run.
void EnsureRapiLoaded();

// True when the library is loaded and every function the installer relies on was found.
bool RapiAvailable();

// The table; entries are null while nothing is loaded. Read from any thread
// once loaded.
const RapiFunctions& Rapi();

} // namespace wizard
