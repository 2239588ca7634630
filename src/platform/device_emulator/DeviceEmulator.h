#pragma once

#include "platform/DeviceLinkApi.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace device_emulator {

namespace api = platform::devicelink;

// The device of the emulator: its file system is the folder named by
// QND_DEVICE_DIR when a connection is requested (device path "\a\b" is
// "<folder>/a/b"); without that folder it refuses to connect. A connection
// answers after QND_DEVICE_CONNECT_DELAY_MS milliseconds (0 when unset). With
// QND_DEVICE_ROOM_BYTES set at connection, the storage takes that many more
// bytes and then fails writes as full.
// Programs written to the device run as host processes in that folder.
//
// Every operation may be called from any thread; one lock guards the
// connection state and the open handles, and is held for the length of each
// call, as the link serialises its calls.
class DeviceEmulator
{
public:
    static DeviceEmulator& Instance();
    ~DeviceEmulator();

    api::HResult InitEx(api::InitInfo* info);
    api::HResult Uninit();
    api::Handle CreateFile(const char16_t* name, uint32_t access, uint32_t creation, uint32_t attributes);
    bool CloseHandle(api::Handle handle);
    bool ReadFile(api::Handle file, void* buffer, uint32_t count, uint32_t* read);
    bool WriteFile(api::Handle file, const void* buffer, uint32_t count, uint32_t* written);
    uint32_t GetFileSize(api::Handle file, uint32_t* sizeHigh);
    bool CreateDirectory(const char16_t* path);
    bool DeleteFile(const char16_t* path);
    bool MoveFile(const char16_t* existingName, const char16_t* newName);
    bool SetFileAttributes(const char16_t* path, uint32_t attributes);
    uint32_t GetFileAttributes(const char16_t* path);
    bool CreateProcess(const char16_t* application, const char16_t* commandLine, const char16_t* folder,
                       api::ProcessInfo* info);
    api::Handle FindFirstFile(const char16_t* pattern, api::FindData* data);
    bool FindNextFile(api::Handle find, api::FindData* data);
    bool FindClose(api::Handle find);
    uint32_t GetSpecialFolderPath(int folder, uint32_t length, char16_t* buffer);
    uint32_t CreateShortcut(const char16_t* shortcut, const char16_t* target);

    // The calling thread's error of its last failed call (Windows numbering).
    static uint32_t LastError();

private:
    struct OpenItem
    {
        int fd = -1;
        std::vector<api::FindData> found; // a folder search
        size_t next = 0;
    };

    DeviceEmulator();
    // Fails with "not connected" unless a connection stands.
    bool Ready();
    // Maps a device path to the PC, refusing ".." so nothing outside the
    // device folder can be reached.
    bool HostPath(const char16_t* devicePath, std::string& hostPath);
    api::Handle AddItem(OpenItem item);
    OpenItem* FindItem(api::Handle handle);
    void DrainEvent();
    void SignalEvent();
    void SignalLoop();

    std::mutex m_lock;
    std::condition_variable m_wake;
    std::string m_folder;
    bool m_connected = false;
    uint64_t m_generation = 0;
    // A connection answer scheduled for later: its generation, due time and outcome.
    bool m_pending = false;
    uint64_t m_pendingGeneration = 0;
    std::chrono::steady_clock::time_point m_pendingDue;
    bool m_pendingOk = false;
    bool m_stop = false;
    int m_event = -1;
    std::map<uintptr_t, OpenItem> m_items;
    uintptr_t m_nextItem = 0x100;
    std::thread m_signaller;
    // The bytes the storage still takes, set on connection; none for unlimited.
    std::optional<uint64_t> m_room;
};

} // namespace device_emulator
