#pragma once

// The interface of the device link library: the functions the installer finds
// by name in the library it opens at run time (the desktop synchronisation
// link, or our device emulator), with their roles and Windows numbering.
// Paths on the device are UTF-16 with '\' separators; a path without a
// leading '\' is relative to the device root.

#include <cstdint>

namespace platform::devicelink {

using Handle = void*;
using Bool = int32_t;
using HResult = int32_t;

inline Handle InvalidHandle()
{
    return reinterpret_cast<Handle>(static_cast<intptr_t>(-1));
}

inline constexpr HResult kOk = 0;
inline constexpr HResult kFail = static_cast<HResult>(0x80004005u);
inline constexpr HResult kInvalidArgument = static_cast<HResult>(0x80070057u);

// Connection request: `event` is a wait handle (an eventfd) that becomes
// readable when the connection attempt has ended; `result` is then its outcome
// (negative = failed). Filled by CeRapiInitEx.
struct InitInfo
{
    uint32_t size;
    int32_t event;
    HResult result;
};
inline constexpr uint32_t kInitInfoSize = 12;
static_assert(sizeof(InitInfo) == kInitInfoSize);

inline constexpr uint32_t kGenericRead = 0x80000000u;
inline constexpr uint32_t kGenericWrite = 0x40000000u;
inline constexpr uint32_t kShareRead = 0x1;
inline constexpr uint32_t kShareWrite = 0x2;

inline constexpr uint32_t kCreateNew = 1;
inline constexpr uint32_t kCreateAlways = 2;
inline constexpr uint32_t kOpenExisting = 3;
inline constexpr uint32_t kOpenAlways = 4;
inline constexpr uint32_t kTruncateExisting = 5;

inline constexpr uint32_t kAttributeReadOnly = 0x01;
inline constexpr uint32_t kAttributeDirectory = 0x10;
inline constexpr uint32_t kAttributeNormal = 0x80;
inline constexpr uint32_t kInvalidAttributes = 0xFFFFFFFFu;
inline constexpr uint32_t kInvalidFileSize = 0xFFFFFFFFu;

inline constexpr uint32_t kErrorNoMoreFiles = 18;
inline constexpr uint32_t kErrorDeviceNotConnected = 1167;

inline constexpr int kMaxPath = 260;

// One entry of a folder search.
struct FindData
{
    uint32_t attributes;
    uint32_t creationTime[2];
    uint32_t lastAccessTime[2];
    uint32_t lastWriteTime[2];
    uint32_t sizeHigh;
    uint32_t sizeLow;
    uint32_t objectId;
    char16_t fileName[kMaxPath];
};

struct ProcessInfo
{
    Handle process;
    Handle thread;
    uint32_t processId;
    uint32_t threadId;
};

using CeRapiInitExFn = HResult (*)(InitInfo* info);
using CeRapiUninitFn = HResult (*)();
using CeCreateFileFn = Handle (*)(const char16_t* name, uint32_t access, uint32_t share, void* security,
                                  uint32_t creation, uint32_t flagsAndAttributes, Handle templateFile);
using CeCloseHandleFn = Bool (*)(Handle handle);
using CeReadFileFn = Bool (*)(Handle file, void* buffer, uint32_t count, uint32_t* read, void* overlapped);
using CeWriteFileFn = Bool (*)(Handle file, const void* buffer, uint32_t count, uint32_t* written,
                               void* overlapped);
using CeGetFileSizeFn = uint32_t (*)(Handle file, uint32_t* sizeHigh);
using CeCreateDirectoryFn = Bool (*)(const char16_t* path, void* security);
using CeDeleteFileFn = Bool (*)(const char16_t* path);
// Renames a file or folder; fails when `newName` exists.
using CeMoveFileFn = Bool (*)(const char16_t* existingName, const char16_t* newName);
using CeSetFileAttributesFn = Bool (*)(const char16_t* path, uint32_t attributes);
using CeGetFileAttributesFn = uint32_t (*)(const char16_t* path);
using CeGetLastErrorFn = uint32_t (*)();
using CeCreateProcessFn = Bool (*)(const char16_t* application, const char16_t* commandLine,
                                   void* processSecurity, void* threadSecurity, Bool inheritHandles,
                                   uint32_t creationFlags, void* environment,
                                   const char16_t* currentDirectory, void* startupInfo,
                                   ProcessInfo* processInfo);
using CeFindFirstFileFn = Handle (*)(const char16_t* pattern, FindData* data);
using CeFindNextFileFn = Bool (*)(Handle find, FindData* data);
using CeFindCloseFn = Bool (*)(Handle find);
using CeGetSpecialFolderPathFn = uint32_t (*)(int folder, uint32_t length, char16_t* buffer);
using CeSHCreateShortcutFn = uint32_t (*)(const char16_t* shortcut, const char16_t* target);

} // namespace platform::devicelink
