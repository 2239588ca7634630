/*
 * Checks platform::ErrorFromErrno, which turns errno values into Windows error numbers, and
 * LastError, which does the same for the current errno. For ENOENT the path matters: a missing
 * file gives kErrorFileNotFound, and a missing folder on the way gives kErrorPathNotFound, with
 * backslashes taken as separators. Values without a listed mapping must differ from each other and
 * from the named numbers.
 */
#include "platform/LastError.h"

#include "support/TempDir.h"

#include <cerrno>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

using namespace platform;

TEST(LastErrorTest, ErrnoValuesMapToTheWindowsNumbering)
{
    const std::pair<int, uint32_t> cases[] = {
        {0, kErrorSuccess},
        {ENOTDIR, kErrorPathNotFound},
        {EACCES, kErrorAccessDenied},
        {EPERM, kErrorAccessDenied},
        {EISDIR, kErrorAccessDenied},
        {EMFILE, kErrorTooManyOpenFiles},
        {EBADF, kErrorInvalidHandle},
        {ENOMEM, kErrorNotEnoughMemory},
        {EXDEV, kErrorNotSameDevice},
        {EROFS, kErrorWriteProtect},
        {EBUSY, kErrorSharingViolation},
        {ETXTBSY, kErrorSharingViolation},
        {EEXIST, kErrorFileExists},
        {EINVAL, kErrorInvalidParameter},
        {ENOSPC, kErrorDiskFull},
        {EFBIG, kErrorDiskFull},
        {ENOTEMPTY, kErrorDirNotEmpty},
        {ENAMETOOLONG, kErrorFilenameTooLong},
        {EIO, kErrorIoDevice},
        {ELOOP, kErrorCantResolveFilename},
    };
    for (const auto& [errnum, code] : cases)
        EXPECT_EQ(ErrorFromErrno(errnum), code) << errnum;
}

TEST(LastErrorTest, UnnamedValuesStayDistinct)
{
    const uint32_t a = ErrorFromErrno(ECONNREFUSED);
    const uint32_t b = ErrorFromErrno(ETIMEDOUT);
    EXPECT_NE(a, b);
    // An unnamed value must also differ from each of these named codes.
    for (uint32_t named : {2u, 3u, 5u, 19u, 32u, 80u, 112u})
        EXPECT_NE(a, named);
}

TEST(LastErrorTest, MissingFileIsTwoMissingFolderIsThree)
{
    testsupport::TempDir dir;
    const std::tuple<std::string, uint32_t> cases[] = {
        {dir / "missing.txt", kErrorFileNotFound},
        {dir / "missing/file.txt", kErrorPathNotFound},
        {dir.Path() + "\\missing\\file.txt", kErrorPathNotFound},
        {dir / "missing/", kErrorFileNotFound},
        {"relative-missing-file", kErrorFileNotFound},
        {"", kErrorFileNotFound},
    };
    // A trailing slash still counts as a missing file, and so do a relative name and an empty
    // path.
    for (const auto& [path, code] : cases)
        EXPECT_EQ(ErrorFromErrno(ENOENT, path), code) << path;

    // As the file functions meet it: errno from a real failed open.
    errno = 0;
    // errno is cleared before the real opens, so only their failures set it; the first open misses
    // a folder, the second only the file.
    EXPECT_LT(::open((dir / "a/b").c_str(), O_RDONLY), 0);
    EXPECT_EQ(LastError(dir / "a/b"), kErrorPathNotFound);
    EXPECT_LT(::open((dir / "b").c_str(), O_RDONLY), 0);
    EXPECT_EQ(LastError(dir / "b"), kErrorFileNotFound);
}

} // namespace
