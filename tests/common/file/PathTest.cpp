/*
 * Checks the path helpers on table cases. SplitPath breaks a path into directory, stem and
 * extension, and ComposePath joins them back. IsAbsolutePath decides when a stem replaces the
 * directory. Slashes and backslashes both separate, and drive letters count as roots.
 */
#include "libs/common/file/Path.h"

#include <gtest/gtest.h>

namespace {

using namespace common::file;

TEST(PathTest, SplitIntoDirectoryStemAndExtension)
{
    struct Case
    {
        const char* path;
        const char* directory;
        const char* stem;
        const char* extension;
    };
    // From the cases: the extension is what follows the last dot of the last component, and a
    // leading or trailing dot stays in the stem. Trailing and doubled separators are dropped,
    // while a root such as "/" or "C:\\" stays whole as the directory.
    const Case cases[] = {
        {"/home/u/settings.ini", "/home/u", "settings", "ini"},
        {"C:\\data\\x.tar.gz", "C:\\data", "x.tar", "gz"},
        {"a\\b/c.txt", "a\\b", "c", "txt"},
        {"dir/sub/", "dir", "sub", ""},
        {"dir//file", "dir", "file", ""},
        {"/file.txt", "/", "file", "txt"},
        {"\\file.txt", "\\", "file", "txt"},
        {"C:\\file.txt", "C:\\", "file", "txt"},
        {"C:/", "C:/", "", ""},
        {"/", "/", "", ""},
        {"\\\\server", "\\\\", "server", ""},
        {"file", "", "file", ""},
        {".hidden", "", ".hidden", ""},
        {"dir/trailing.", "dir", "trailing.", ""},
        {"dir.d/noext", "dir.d", "noext", ""},
        {"", "", "", ""},
    };
    for (const Case& c : cases) {
        const PathParts parts = SplitPath(c.path);
        EXPECT_EQ(parts.directory, c.directory) << c.path;
        EXPECT_EQ(parts.stem, c.stem) << c.path;
        EXPECT_EQ(parts.extension, c.extension) << c.path;
    }
    EXPECT_EQ(PathDirectory("C:\\a\\b.c"), "C:\\a");
    EXPECT_EQ(PathFileName("C:\\a\\b.c"), "b.c");
    EXPECT_EQ(PathFileName("/a/.profile"), ".profile");
}

TEST(PathTest, ComposeKeepsAbsoluteStemsAndAddsOneSeparator)
{
    struct Case
    {
        const char* directory;
        const char* stem;
        const char* extension;
        const char* path;
    };
    // Only an absolute stem replaces the directory. Otherwise a "/" is added unless the directory
    // already ends in a separator, and an empty extension adds no dot.
    const Case cases[] = {
        {"C:\\data", "x", "ini", "C:\\data/x.ini"},
        {"C:\\data", "D:\\y", "ini", "D:\\y.ini"},
        {"C:\\data\\", "x", "", "C:\\data\\x"},
        {"/var/w/", "x", "log", "/var/w/x.log"},
        {"/var/w", "sub/x", "", "/var/w/sub/x"},
        {"/var/w", "/abs", "", "/abs"},
        {"/var/w", "\\abs", "txt", "\\abs.txt"},
        {"/var/w", "c:/abs", "", "c:/abs"},
        {"/var/w", "c:", "", "/var/w/c:"},
        {"/var/w", "1:\\x", "", "/var/w/1:\\x"},
        {"", "x", "ini", "x.ini"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ComposePath(c.directory, c.stem, c.extension), c.path) << c.directory << " + " << c.stem;
}

TEST(PathTest, AbsolutePaths)
{
    // A path is absolute when it starts with a slash or backslash, or with a letter and a colon
    // followed by a separator; "C:x" and "1:\\x" are not.
    const std::pair<const char*, bool> cases[] = {
        {"/x", true},  {"\\x", true},  {"C:\\x", true}, {"z:/x", true},   {"C:x", false},
        {"C:", false}, {"x/y", false}, {"", false},     {"1:\\x", false},
    };
    for (const auto& [path, absolute] : cases)
        EXPECT_EQ(IsAbsolutePath(path), absolute) << path;
}

} // namespace
