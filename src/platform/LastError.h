#pragma once

#include <cstdint>
#include <string_view>

namespace platform {

// Windows error numbers that callers test for or store. Logged codes and
// stored task errors use this numbering on every platform.
enum WinError : uint32_t
{
    kErrorSuccess = 0,
    kErrorFileNotFound = 2,
    kErrorPathNotFound = 3,
    kErrorTooManyOpenFiles = 4,
    kErrorAccessDenied = 5,
    kErrorInvalidHandle = 6,
    kErrorNotEnoughMemory = 8,
    kErrorNotSameDevice = 17,
    kErrorWriteProtect = 19,
    kErrorCrc = 23, // the storage gave back other data than it was given
    kErrorSharingViolation = 32,
    kErrorHandleDiskFull = 39,
    kErrorFileExists = 80,
    kErrorInvalidParameter = 87,
    kErrorDiskFull = 112,
    kErrorDirNotEmpty = 145,
    kErrorAlreadyExists = 183,
    kErrorFilenameTooLong = 206,
    kErrorIoDevice = 1117,
    kErrorCantResolveFilename = 1921, // a symbolic link where none may be followed
    kErrorInvalidThreadId = 1444,
};

// Maps an errno value to the Windows numbering. `path` lets ENOENT tell a
// missing file (2) from a missing parent folder (3). Values Windows has no
// name for stay distinct: 0x20000000 + errno.
uint32_t ErrorFromErrno(int errnum, std::string_view path = {});

// The calling thread's errno, mapped as above.
uint32_t LastError(std::string_view path = {});

} // namespace platform
