/*
 * Checks FileStreamSolid, a standard iostream over a File: formatted writes, seekp, seekg and
 * reads all go through the file. A file that cannot be opened or written leaves badbit set instead
 * of throwing.
 */
#include "libs/common/file/FileStreamSolid.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace {

using common::file::File;
using common::file::FileStreamSolid;
using testsupport::ReadFile;
using testsupport::TempDir;

TEST(FileStreamSolidTest, WritesSeeksAndReadsThroughTheFile)
{
    TempDir dir;
    {
        FileStreamSolid stream(dir / "out", File::kWrite);
        ASSERT_TRUE(stream.IsOpen());
        stream << "hello world";
        // Overwrites bytes 6 to 10, so "world" becomes "WORLD" and the length stays 11.
        stream.seekp(6);
        stream << "WORLD";
        stream.seekp(0, std::ios_base::end);
        stream << "!";
        stream.seekg(0);
        std::string word;
        stream >> word;
        EXPECT_EQ(word, "hello");
        EXPECT_TRUE(stream.good());
    }
    EXPECT_EQ(ReadFile(dir / "out"), "hello WORLD!");
}

TEST(FileStreamSolidTest, UnopenedFileGivesABadStream)
{
    TempDir dir;
    FileStreamSolid stream(dir / "missing/out", File::kWrite);
    EXPECT_FALSE(stream.IsOpen());
    EXPECT_TRUE(stream.bad());
}

TEST(FileStreamSolidTest, FailingWriteSetsBadbitInsteadOfThrowing)
{
    auto file = std::make_shared<File>("/dev/full");
    ASSERT_TRUE(file->Open(File::kUpdate));
    file->SetLogErrors(false);
    FileStreamSolid stream(file);
    stream << std::string(100, 'x');
    stream.flush();
    EXPECT_TRUE(stream.bad());
}

} // namespace
