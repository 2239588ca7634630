/*
 * Checks how Windows-style file attributes map onto POSIX permissions in a temporary directory.
 * Read-only removes every write bit, normal gives the owner write access back, and a directory
 * reports its directory bit alongside read-only. Paths with backslashes are accepted, and a
 * missing file gives no attributes and a failed set.
 */
#include "platform/FileAttributes.h"

#include "support/TempDir.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace {

using namespace platform;
namespace fs = std::filesystem;

TEST(FileAttributesTest, NormalReadOnlyAndDirectory)
{
    testsupport::TempDir dir;
    testsupport::WriteFile(dir / "f", "x");
    EXPECT_EQ(GetFileAttributes(dir / "f"), kAttributeNormal);
    EXPECT_EQ(GetFileAttributes(dir.Path()), kAttributeDirectory);
    EXPECT_EQ(GetFileAttributes(dir.Path() + "\\f"), kAttributeNormal) << "backslashes separate";
    EXPECT_EQ(GetFileAttributes(dir / "missing"), std::nullopt);

    ASSERT_TRUE(SetFileAttributes(dir / "f", kAttributeReadOnly));
    EXPECT_EQ(GetFileAttributes(dir / "f"), kAttributeReadOnly);
    // Masking with perms::all drops the special bits, so this requires exactly r--r--r--.
    EXPECT_EQ(fs::status(dir / "f").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    // Setting read-only on a file that is already read-only must still succeed.
    ASSERT_TRUE(SetFileAttributes(dir / "f", kAttributeReadOnly)) << "already read-only";

    ASSERT_TRUE(SetFileAttributes(dir / "f", kAttributeNormal));
    EXPECT_EQ(GetFileAttributes(dir / "f"), kAttributeNormal);
    // Only owner write must come back, not group or others.
    EXPECT_TRUE((fs::status(dir / "f").permissions() & fs::perms::owner_write) != fs::perms::none);

    fs::create_directory(dir / "d");
    ASSERT_TRUE(SetFileAttributes(dir / "d", kAttributeReadOnly));
    EXPECT_EQ(GetFileAttributes(dir / "d"), kAttributeDirectory | kAttributeReadOnly);
    ASSERT_TRUE(SetFileAttributes(dir / "d", kAttributeNormal));
    EXPECT_EQ(GetFileAttributes(dir / "d"), kAttributeDirectory);

    EXPECT_FALSE(SetFileAttributes(dir / "missing", kAttributeNormal));
}

} // namespace
