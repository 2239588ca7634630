/*
 * Maps POSIX mode bits onto the Windows directory, read-only and normal attributes, and back
 * again.
 */
#include "platform/FileAttributes.h"

#include "platform/Paths.h"

#include <sys/stat.h>

namespace platform {

std::optional<uint32_t> GetFileAttributes(std::string_view path)
{
    struct stat st
    {};
    if (stat(ToSystemPath(path).c_str(), &st) != 0)
        return std::nullopt;
    uint32_t attributes = 0;
    if (S_ISDIR(st.st_mode))
        attributes |= kAttributeDirectory;
    // A file is read-only only when nobody may write it. A writable file gives 0x80, and a folder
    // with no write bits gives 0x11.
    if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
        attributes |= kAttributeReadOnly;
    return attributes == 0 ? kAttributeNormal : attributes;
}

bool SetFileAttributes(std::string_view path, uint32_t attributes)
{
    const std::string p = ToSystemPath(path);
    struct stat st
    {};
    if (stat(p.c_str(), &st) != 0)
        return false;
    // Masking with 07777 keeps the permission and set-id bits and drops the file type.
    mode_t mode = st.st_mode & 07777;
    if (attributes & kAttributeReadOnly)
        mode &= ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH);
    else
        mode |= S_IWUSR;
    // When the mode already matches, chmod is never called, so an unchanged file cannot fail for
    // lack of ownership.
    return mode == (st.st_mode & 07777) || chmod(p.c_str(), mode) == 0;
}

} // namespace platform
