/*
 * Turns the "Updater" settings into transport options, starting from the struct's defaults and
 * replacing each one only when its setting gives a usable value.
 */
#include "libs/common/network/http/HttpTransportOptions.h"

#include "libs/common/setting/ISetting.h"

namespace common::network::http {

namespace {

constexpr const char* kSection = "Updater";

// GetInt already falls back for a missing or non-numeric key; this also sends zero and negatives
// to the default, so a ConnectTimeout of "0" or "-5" gives 30.
int64_t ReadSeconds(common::setting::ISetting& settings, const char* key, int64_t defaultValue)
{
    const int64_t seconds = settings.GetInt(kSection, key, defaultValue);
    return seconds >= 1 ? seconds : defaultValue;
}

} // namespace

HttpTransportOptions HttpTransportOptions::Read(common::setting::ISetting* settings)
{
    HttpTransportOptions options;
    if (!settings)
        return options;
    options.connectTimeoutSeconds = ReadSeconds(*settings, "ConnectTimeout", kDefaultConnectTimeoutSeconds);
    options.stallSeconds = ReadSeconds(*settings, "StallSeconds", kDefaultStallSeconds);
    const common::setting::SettingText proxy = settings->GetString(kSection, "Proxy", "");
    // A Proxy key that is present but empty still sets an empty proxy, which differs from a
    // missing key that leaves the environment in charge.
    if (proxy.found)
        options.proxy = proxy.text;
    return options;
}

} // namespace common::network::http
