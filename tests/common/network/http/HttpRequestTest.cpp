/*
 * Checks the parts of HttpRequest that need no transfer: the parameter and header lists, the log
 * messages their checks write, and what Release does to the request and its output. PlainRequest
 * is a minimal concrete request whose Start and Cancel only return false, so only the base class's
 * own behaviour is exercised. Each check opens a CaptureSink on the "HttpRequest" channel before
 * acting, then compares what was logged at error and at warning level.
 */
#include "libs/common/network/http/HttpRequest.h"

#include "libs/common/file/File.h"
#include "libs/common/file/FileStreamSolid.h"
#include "support/CaptureSink.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace {

using common::network::http::HttpPairs;
using common::network::http::HttpRequest;
using testsupport::CaptureSink;

class PlainRequest : public HttpRequest
{
public:
    // The flag pointer is optional; with null, destruction is not reported.
    explicit PlainRequest(bool* destroyed = nullptr) : HttpRequest(1), m_destroyed(destroyed) {}
    ~PlainRequest() override
    {
        if (m_destroyed)
            *m_destroyed = true;
    }
    bool Start() override { return false; }
    bool Cancel() override { return false; }

private:
    // Owned by the test, so it must outlive the request.
    bool* m_destroyed;
};

TEST(HttpRequestTest, ParametersKeepTheirOrderAndNeedAName)
{
    struct Case
    {
        const char* name;
        const char* value;
        HttpPairs added;
        std::vector<std::string> errors;
        std::vector<std::string> warnings;
    };
    // A null value is stored as an empty string and only warned about, while a missing or empty
    // name drops the pair with an error; the last case shows that both checks run for one call.
    const Case cases[] = {
        {"lang", "cz", {{"lang", "cz"}}, {}, {}},
        {"device", nullptr, {{"device", ""}}, {}, {"Request parameter 'device' with NULL value."}},
        {"", "x", {}, {"Request parameter must have name."}, {}},
        {nullptr, "x", {}, {"Request parameter must have name."}, {}},
        {nullptr,
         nullptr,
         {},
         {"Request parameter must have name."},
         {"Request parameter '' with NULL value."}},
    };
    for (const Case& c : cases) {
        // A fresh sink and request per case keep messages and pairs from carrying over.
        CaptureSink sink("HttpRequest");
        PlainRequest request;
        request.AddParameter(c.name, c.value);
        EXPECT_EQ(request.GetParameters(), c.added) << (c.name ? c.name : "(null)");
        EXPECT_EQ(sink.Messages("HttpRequest", common::debug::LogError), c.errors);
        EXPECT_EQ(sink.Messages("HttpRequest", common::debug::LogWarning), c.warnings);
    }

    CaptureSink sink("HttpRequest");
    PlainRequest request;
    // Adding "b" twice keeps both pairs in call order rather than replacing the first, and the
    // nameless pair leaves only its one error.
    request.AddParameter(std::string("b"), std::string("2"));
    request.AddParameter(std::string(), std::string("lost"));
    request.AddParameter("a", "1");
    request.AddParameter(std::string("b"), std::string("3"));
    EXPECT_EQ(request.GetParameters(), (HttpPairs{{"b", "2"}, {"a", "1"}, {"b", "3"}}));
    EXPECT_EQ(sink.Messages("HttpRequest", common::debug::LogError),
              std::vector<std::string>{"Request parameter must have name."});
}

TEST(HttpRequestTest, HeadersNeedAName)
{
    CaptureSink sink("HttpRequest");
    PlainRequest request;
    EXPECT_TRUE(request.AddHeader("Accept", "*/*"));
    // The rejection shows in the return value as well as in the log; an empty value is accepted.
    EXPECT_FALSE(request.AddHeader("", "x"));
    EXPECT_TRUE(request.AddHeader("X-Empty", ""));
    EXPECT_EQ(request.GetHeaders(), (HttpPairs{{"Accept", "*/*"}, {"X-Empty", ""}}));
    EXPECT_EQ(sink.Messages("HttpRequest", common::debug::LogError),
              std::vector<std::string>{"Request header must have a name."});
}

TEST(HttpRequestTest, ReleaseFlushesTheOutputAndDestroysTheRequest)
{
    testsupport::TempDir dir;
    const std::string path = dir / "body";
    auto output = std::make_shared<common::file::FileStreamSolid>(path, common::file::File::kWrite);
    ASSERT_TRUE(output->IsOpen());
    bool destroyed = false;
    auto* request = new PlainRequest(&destroyed);
    request->SetOutput(output);
    *output << "written, not yet flushed";
    // An empty file here proves the later content can only come from the flush done by Release.
    ASSERT_EQ(testsupport::ReadFile(path), "") << "the stream buffers";
    // Release deletes the request, so the raw pointer must not be used afterwards.
    request->Release();
    EXPECT_TRUE(destroyed);
    EXPECT_EQ(testsupport::ReadFile(path), "written, not yet flushed");
    // A count of 1 means only the test's own pointer is left.
    EXPECT_EQ(output.use_count(), 1) << "the request let go of the output";
}

} // namespace
