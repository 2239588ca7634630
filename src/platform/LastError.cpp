/*
 * Translates errno values into Windows error numbers. The optional path is used only for ENOENT,
 * to tell a missing file from a missing parent folder.
 */
#include "platform/LastError.h"

#include <cerrno>
#include <string>
#include <sys/stat.h>

namespace platform {
namespace {

bool ParentFolderMissing(std::string_view path)
{
    // Backslashes become slashes and trailing slashes are removed, so "/media/card\gps\" tests the
    // folder "/media/card".
    std::string p(path);
    for (char& c : p)
        if (c == '\\')
            c = '/';
    while (p.size() > 1 && p.back() == '/')
        p.pop_back();
    const size_t slash = p.rfind('/');
    // A bare name, or one directly under the root, never has a missing parent.
    if (slash == std::string::npos || slash == 0)
        return false;
    struct stat st
    {};
    // A parent that exists but is not a folder also counts as missing.
    return stat(p.substr(0, slash).c_str(), &st) != 0 || !S_ISDIR(st.st_mode);
}

} // namespace

uint32_t ErrorFromErrno(int errnum, std::string_view path)
{
    switch (errnum) {
    case 0:
        return kErrorSuccess;
    case ENOENT:
        // Without a path, every ENOENT is reported as a missing file.
        return !path.empty() && ParentFolderMissing(path) ? kErrorPathNotFound : kErrorFileNotFound;
    case ENOTDIR:
        return kErrorPathNotFound;
    case EACCES:
    case EPERM:
    case EISDIR:
        return kErrorAccessDenied;
    case EMFILE:
    case ENFILE:
        return kErrorTooManyOpenFiles;
    case EBADF:
        return kErrorInvalidHandle;
    case ENOMEM:
        return kErrorNotEnoughMemory;
    case EXDEV:
        return kErrorNotSameDevice;
    case EROFS:
        return kErrorWriteProtect;
    case EBUSY:
    case ETXTBSY:
        return kErrorSharingViolation;
    case EEXIST:
        return kErrorFileExists;
    case EINVAL:
        return kErrorInvalidParameter;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        return kErrorDiskFull;
    case ENOTEMPTY:
        return kErrorDirNotEmpty;
    case ENAMETOOLONG:
        return kErrorFilenameTooLong;
    case EIO:
        return kErrorIoDevice;
    case ELOOP:
        return kErrorCantResolveFilename;
    default:
        // Unmapped values are offset so they never collide with the numbers above; errno 110 gives
        // 0x2000006E.
        return 0x20000000u + static_cast<uint32_t>(errnum);
    }
}

uint32_t LastError(std::string_view path)
{
    return ErrorFromErrno(errno, path);
}

} // namespace platform
