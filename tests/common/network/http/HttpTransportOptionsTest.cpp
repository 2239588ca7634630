/*
 * Checks how HttpTransportOptions::Read takes the connect timeout, stall limit and proxy from the
 * Updater section of a Settings store, and which values it falls back to. ReadFrom builds a fresh
 * Settings in a temporary folder. Its defaults function writes only the keys a case gives, so each
 * case starts from a file that holds just those values. The table compares the three read fields,
 * and a last check reads with no store at all.
 */
#include "libs/common/network/http/HttpTransportOptions.h"

#include "libs/common/setting/Ini.h"
#include "libs/common/setting/Settings.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace {

using common::network::http::HttpTransportOptions;

// A field left empty means its key is not written at all, which differs from writing an empty
// string.
struct Keys
{
    std::optional<std::string> connect;
    std::optional<std::string> stall;
    std::optional<std::string> proxy;
};

HttpTransportOptions ReadFrom(const Keys& keys)
{
    testsupport::TempDir dir;
    const std::string folder = dir / "";
    // One folder serves all four directories, and the lambda is the defaults function, so the keys
    // exist only through it.
    common::setting::Settings settings(folder, folder, folder, folder, [&](common::setting::Ini& ini) {
        if (keys.connect)
            ini.SetValue("Updater", "ConnectTimeout", *keys.connect);
        if (keys.stall)
            ini.SetValue("Updater", "StallSeconds", *keys.stall);
        if (keys.proxy)
            ini.SetValue("Updater", "Proxy", *keys.proxy);
    });
    return HttpTransportOptions::Read(&settings);
}

TEST(HttpTransportOptionsTest, LimitsAndProxyComeFromTheUpdaterSection)
{
    // Zero, negative, empty and non-numeric limits all give back 30 and 60, as when nothing is
    // set. An empty proxy stays an empty string, distinct from the nullopt of an unset key.
    const struct
    {
        const char* name;
        Keys keys;
        int64_t connect;
        int64_t stall;
        std::optional<std::string> proxy;
    } cases[] = {
        {"nothing set", {}, 30, 60, std::nullopt},
        {"short limits", {"2", "5", std::nullopt}, 2, 5, std::nullopt},
        {"no limit below a second", {"0", "-4", std::nullopt}, 30, 60, std::nullopt},
        {"not numbers", {"soon", "", std::nullopt}, 30, 60, std::nullopt},
        {"a proxy",
         {std::nullopt, std::nullopt, "http://proxy.example:3128"},
         30,
         60,
         "http://proxy.example:3128"},
        {"no proxy at all", {std::nullopt, std::nullopt, ""}, 30, 60, ""},
    };
    for (const auto& c : cases) {
        const HttpTransportOptions options = ReadFrom(c.keys);
        EXPECT_EQ(options.connectTimeoutSeconds, c.connect) << c.name;
        EXPECT_EQ(options.stallSeconds, c.stall) << c.name;
        EXPECT_EQ(options.proxy, c.proxy) << c.name;
    }
    // A null store gives the same 30 and 60 and no proxy.
    const HttpTransportOptions none = HttpTransportOptions::Read(nullptr);
    EXPECT_EQ(none.connectTimeoutSeconds, 30);
    EXPECT_EQ(none.stallSeconds, 60);
    EXPECT_FALSE(none.proxy);
}

} // namespace
