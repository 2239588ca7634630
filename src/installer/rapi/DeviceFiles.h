#pragma once

#include "installer/rapi/RapiConnector.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace wizard {

// File work on the device through the link. Paths on the PC and on the device
// are UTF-8 here; device paths use '\'. Each operation is called from the
// thread of its caller: the user-interface thread for the wizard and the
// pages, the updater's worker thread for the target file tasks.

// Called after each block of a copy to the device with the caller's context,
// the device destination, this block's bytes, the bytes done so far and the
// file size; false stops the copy.
using DeviceCopyProgress = bool (*)(void* context, std::u16string_view destination, uint64_t block,
                                    uint64_t done, uint64_t size);
// The same for a copy from the device, without the destination.
using DeviceReadProgress = bool (*)(void* context, uint64_t block, uint64_t done, uint64_t size);

enum DeviceCopyResult : int
{
    kDeviceCopyDone = 1,
    kDeviceCopyNotConnected = 2,
    kDeviceCopySourceUnreadable = 3,
    kDeviceCopyDestinationNotCreated = 4,
    kDeviceCopyWriteFailed = 6,
    kDeviceCopyStopped = 7,
};

// What a copy to the device is: a package file, which ends read-only unless
// it is a "cvars.bin" (the navigator rewrites that one), or a file the
// navigator keeps writing to, such as a favourites category, which stays
// writable.
enum class DeviceFileUse
{
    kPackageFile,
    kNavigatorData,
};

// Copies a PC file to the device in blocks of 64 KiB, creating the
// destination's folders ('/' in the destination become '\'); the copy's
// attributes then follow `use`.
int CopyToDevice(const RapiConnector& connector, std::string_view source, std::string_view destination,
                 DeviceCopyProgress progress, void* context, DeviceFileUse use = DeviceFileUse::kPackageFile);

// Copies a device file to the PC in blocks of 64 KiB. False when not
// connected, when either file cannot be opened, when a block cannot be read
// or written, or when the callback stops it.
bool CopyFromDevice(const RapiConnector& connector, std::string_view source, std::string_view destination,
                    DeviceReadProgress progress, void* context);

// The names of the files in a device folder; folders are left out (an entry
// whose attributes are exactly "directory").
std::vector<std::string> ListDeviceFolder(std::string_view folder);

// Whether a device file can be opened for reading.
bool DeviceFileExists(std::string_view path);

// Writes a small device file that must not exist yet, creating its folders;
// `exists` tells a refusal because it does.
bool CreateDeviceFileExclusively(std::string_view path, std::string_view content, bool& exists);
// A small device file's whole content (up to 64 KiB); none when it cannot be read.
std::optional<std::string> ReadSmallDeviceFile(std::string_view path);

// The link's own attribute and delete calls, for callers that change device
// files directly (clearing "cvars.bin", removing installed files).
bool SetDeviceFileAttributes(std::string_view path, uint32_t attributes);
bool DeleteDeviceFile(std::string_view path);
// Renames a device file; false when the link cannot rename or `to` exists.
bool MoveDeviceFile(std::string_view from, std::string_view to);
// Whether the link can rename device files.
bool DeviceCanMoveFiles();
// The device's error of the calling thread's last failed call (0 without a link).
uint32_t DeviceLastError();

} // namespace wizard
