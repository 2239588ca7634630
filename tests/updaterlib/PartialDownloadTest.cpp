/*
 * Checks that a partial download is resumed only when the file at ValidatorPath next to the part
 * holds a usable validator, through the Range and If-Range headers, output and body listener that
 * Prepare puts on a request. It also checks the error Open reports when the part's folder is
 * missing. Each case builds its files in a fresh temporary folder, then calls Open, ResumeOffset
 * and Prepare in that order.
 */
#include "updaterlib/PartialDownload.h"

#include "libs/common/file/FileSystem.h"
#include "libs/common/network/http/HttpRequest.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace {

using common::network::http::HttpPairs;
using updaterlib::PartialDownload;

// A request that only carries what it was given.
class InertRequest : public common::network::http::HttpRequest
{
public:
    // Task id 1 is arbitrary; Start returns false, so nothing is ever sent and the request only
    // keeps what Prepare sets on it.
    InertRequest() : HttpRequest(1) {}
    bool Start() override { return false; }
    bool Cancel() override { return true; }
};

TEST(PartialDownloadTest, OnlyAPartWithAUsableValidatorIsContinued)
{
    const struct
    {
        const char* name;
        std::string part;
        std::optional<std::string> kept; // the ".resume" file
        // Length of the part when it is continued (10 for "0123456789"), otherwise 0 for a
        // download from the start.
        uint64_t offset;
        HttpPairs headers;
    } cases[] = {
        {"nothing there", "", "\"v\"", 0, {}},
        {"a part without a validator", "0123456789", std::nullopt, 0, {}},
        {"a part and its tag", "0123456789", "\"v\"", 10, {{"Range", "bytes=10-"}, {"If-Range", "\"v\""}}},
        {"a part and its date",
         "0123456789",
         "Wed, 02 Dec 2026 08:30:00 GMT",
         10,
         {{"Range", "bytes=10-"}, {"If-Range", "Wed, 02 Dec 2026 08:30:00 GMT"}}},
        // The validator goes back as a header: a changed file must not add lines to it.
        {"a validator of two lines", "0123456789", "\"v\"\r\nX-Injected: 1", 0, {}},
        {"a validator too long to be one", "0123456789", std::string(2000, 'v'), 0, {}},
    };
    // Each case gets its own TempDir, so no part or validator is left over from the case before.
    for (const auto& c : cases) {
        testsupport::TempDir dir;
        const std::string path = dir / "file.bin~";
        // An empty part means no file at all, so "nothing there" has a validator but nothing to
        // continue.
        if (!c.part.empty())
            testsupport::WriteFile(path, c.part);
        if (c.kept)
            testsupport::WriteFile(PartialDownload::ValidatorPath(path), *c.kept);
        auto download = std::make_shared<PartialDownload>(path);
        ASSERT_TRUE(download->Open()) << c.name;
        EXPECT_EQ(download->ResumeOffset(), c.offset) << c.name;
        InertRequest request;
        download->Prepare(request);
        // An offset of 0 goes with no headers: a fresh download asks for no range.
        EXPECT_EQ(request.GetHeaders(), c.headers) << c.name;
        EXPECT_EQ(request.GetOutput(), download->Output()) << c.name;
        EXPECT_TRUE(request.GetBodyListener()) << c.name;
        // Opening cuts nothing: the part stays until an answer replaces it.
        EXPECT_EQ(testsupport::ReadFile(path), c.part) << c.name;
    }
}

TEST(PartialDownloadTest, AFileThatCannotBeOpenedSaysWhy)
{
    testsupport::TempDir dir;
    // The folder is never created, so Open has no place to create the file.
    PartialDownload download(dir / "missing-folder/file.bin~");
    EXPECT_FALSE(download.Open());
    EXPECT_EQ(download.LastError(), 3u); // path not found
}

} // namespace
