// The device link functions under the names the installer looks up.

#include "DeviceEmulator.h"

#include <type_traits>

using device_emulator::DeviceEmulator;
namespace api = platform::devicelink;

// extern "C" keeps the names unmangled so they can be looked up by their plain names, and default
// visibility exports them even from a library built with hidden symbols.
#define QND_EXPORT extern "C" __attribute__((visibility("default")))

// Every export goes through the one Instance(), so all calls share one connection state, one set
// of open handles and one lock.
QND_EXPORT api::HResult CeRapiInitEx(api::InitInfo* info)
{
    return DeviceEmulator::Instance().InitEx(info);
}

QND_EXPORT api::HResult CeRapiUninit()
{
    return DeviceEmulator::Instance().Uninit();
}

// The two unnamed arguments and the trailing handle are ignored; only the name, access, creation
// disposition and flags-and-attributes reach the emulator.
QND_EXPORT api::Handle CeCreateFile(const char16_t* name, uint32_t access, uint32_t, void*, uint32_t creation,
                                    uint32_t flagsAndAttributes, api::Handle)
{
    return DeviceEmulator::Instance().CreateFile(name, access, creation, flagsAndAttributes);
}

// The emulator's bool is converted to api::Bool on return, as in every Bool export here.
QND_EXPORT api::Bool CeCloseHandle(api::Handle handle)
{
    return DeviceEmulator::Instance().CloseHandle(handle);
}

// The trailing pointer argument is ignored, here and in CeWriteFile.
QND_EXPORT api::Bool CeReadFile(api::Handle file, void* buffer, uint32_t count, uint32_t* read, void*)
{
    return DeviceEmulator::Instance().ReadFile(file, buffer, count, read);
}

QND_EXPORT api::Bool CeWriteFile(api::Handle file, const void* buffer, uint32_t count, uint32_t* written,
                                 void*)
{
    return DeviceEmulator::Instance().WriteFile(file, buffer, count, written);
}

QND_EXPORT uint32_t CeGetFileSize(api::Handle file, uint32_t* sizeHigh)
{
    return DeviceEmulator::Instance().GetFileSize(file, sizeHigh);
}

// The second argument is ignored; only the path is used.
QND_EXPORT api::Bool CeCreateDirectory(const char16_t* path, void*)
{
    return DeviceEmulator::Instance().CreateDirectory(path);
}

QND_EXPORT api::Bool CeDeleteFile(const char16_t* path)
{
    return DeviceEmulator::Instance().DeleteFile(path);
}

QND_EXPORT api::Bool CeMoveFile(const char16_t* existingName, const char16_t* newName)
{
    return DeviceEmulator::Instance().MoveFile(existingName, newName);
}

QND_EXPORT api::Bool CeSetFileAttributes(const char16_t* path, uint32_t attributes)
{
    return DeviceEmulator::Instance().SetFileAttributes(path, attributes);
}

QND_EXPORT uint32_t CeGetFileAttributes(const char16_t* path)
{
    return DeviceEmulator::Instance().GetFileAttributes(path);
}

// LastError is static and reads the calling thread's own error, so this needs no Instance() and a
// call's error must be read on the thread that made the call.
QND_EXPORT uint32_t CeGetLastError()
{
    return DeviceEmulator::LastError();
}

// Only the application, command line, current directory and process-info arguments are passed on;
// the six unnamed arguments are ignored.
QND_EXPORT api::Bool CeCreateProcess(const char16_t* application, const char16_t* commandLine, void*, void*,
                                     api::Bool, uint32_t, void*, const char16_t* currentDirectory, void*,
                                     api::ProcessInfo* processInfo)
{
    return DeviceEmulator::Instance().CreateProcess(application, commandLine, currentDirectory, processInfo);
}

QND_EXPORT api::Handle CeFindFirstFile(const char16_t* pattern, api::FindData* data)
{
    return DeviceEmulator::Instance().FindFirstFile(pattern, data);
}

QND_EXPORT api::Bool CeFindNextFile(api::Handle find, api::FindData* data)
{
    return DeviceEmulator::Instance().FindNextFile(find, data);
}

QND_EXPORT api::Bool CeFindClose(api::Handle find)
{
    return DeviceEmulator::Instance().FindClose(find);
}

QND_EXPORT uint32_t CeGetSpecialFolderPath(int folder, uint32_t length, char16_t* buffer)
{
    return DeviceEmulator::Instance().GetSpecialFolderPath(folder, length, buffer);
}

QND_EXPORT uint32_t CeSHCreateShortcut(const char16_t* shortcut, const char16_t* target)
{
    return DeviceEmulator::Instance().CreateShortcut(shortcut, target);
}

// The exports must keep the signatures the installer calls them with.
static_assert(std::is_same_v<decltype(&CeRapiInitEx), api::CeRapiInitExFn>);
// Each assertion compares the export's pointer type with the api typedef exactly, so any
// difference in a parameter or return type stops the build.
static_assert(std::is_same_v<decltype(&CeRapiUninit), api::CeRapiUninitFn>);
static_assert(std::is_same_v<decltype(&CeCreateFile), api::CeCreateFileFn>);
static_assert(std::is_same_v<decltype(&CeCloseHandle), api::CeCloseHandleFn>);
static_assert(std::is_same_v<decltype(&CeReadFile), api::CeReadFileFn>);
static_assert(std::is_same_v<decltype(&CeWriteFile), api::CeWriteFileFn>);
static_assert(std::is_same_v<decltype(&CeGetFileSize), api::CeGetFileSizeFn>);
static_assert(std::is_same_v<decltype(&CeCreateDirectory), api::CeCreateDirectoryFn>);
static_assert(std::is_same_v<decltype(&CeDeleteFile), api::CeDeleteFileFn>);
static_assert(std::is_same_v<decltype(&CeMoveFile), api::CeMoveFileFn>);
static_assert(std::is_same_v<decltype(&CeSetFileAttributes), api::CeSetFileAttributesFn>);
static_assert(std::is_same_v<decltype(&CeGetFileAttributes), api::CeGetFileAttributesFn>);
static_assert(std::is_same_v<decltype(&CeGetLastError), api::CeGetLastErrorFn>);
static_assert(std::is_same_v<decltype(&CeCreateProcess), api::CeCreateProcessFn>);
static_assert(std::is_same_v<decltype(&CeFindFirstFile), api::CeFindFirstFileFn>);
static_assert(std::is_same_v<decltype(&CeFindNextFile), api::CeFindNextFileFn>);
static_assert(std::is_same_v<decltype(&CeFindClose), api::CeFindCloseFn>);
static_assert(std::is_same_v<decltype(&CeGetSpecialFolderPath), api::CeGetSpecialFolderPathFn>);
static_assert(std::is_same_v<decltype(&CeSHCreateShortcut), api::CeSHCreateShortcutFn>);
