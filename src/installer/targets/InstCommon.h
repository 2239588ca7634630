#pragma once

#include <cstdint>
#include <string_view>

// File copying for memory-card targets. Called on whichever thread does the
// copying: the updater's worker thread for installs, the user-interface
// thread for the favourites page and the package database.
namespace InstCommon {

// Called after each block with the destination, this block's bytes, the bytes
// done so far, the source's size, a value that is 0 during a copy (the size
// for a copy onto itself) and the caller's context; false stops the copy.
using CopyProgress = bool (*)(std::u16string_view destination, uint64_t block, uint64_t done, uint64_t size,
                              double value, void* context);

inline constexpr size_t kCopyBufferSize = 1048576;

// Copies one PC file in blocks of 1 MiB, creating the destination's folders
// and overwriting a read-only destination. True when the destination holds a
// complete copy that has reached the storage (or is the source itself and
// the callback agreed). Every
// failure is logged on the MelcoraWizard channel; afterwards platform
// LastError() tells the failing operation's error. A partly written
// destination stays for the caller to deal with.
bool CopyFileW(std::u16string_view source, std::u16string_view destination, CopyProgress callback,
               void* context);

} // namespace InstCommon
