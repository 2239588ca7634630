/*
 * Turns byte counts, speeds and second counts into the short texts the installer shows. Every size
 * and speed goes through the double overload of FormatSize, which picks megabytes or gigabytes and
 * applies the "< 0.01 MB" floor.
 */
#include "quendel_wizard/SizeFormat.h"

#include <QLocale>
#include <algorithm>
#include <cmath>

namespace wizard {
namespace {

constexpr double kMegabyte = 1024.0 * 1024.0;
constexpr double kGigabyteInMegabytes = 1024.0;
// The smallest size two decimals show; anything above 0 below it would read as nothing.
constexpr double kSmallestShown = 0.01;

} // namespace

QString FormatSize(double bytes)
{
    // Sizes read best without thousands separators ("1024.00 MB").
    QLocale locale;
    locale.setNumberOptions(locale.numberOptions() | QLocale::OmitGroupSeparator);
    const double megabytes = bytes / kMegabyte;
    // Half of 0.01 is where two decimals would round to 0.00. For example, 4000 bytes is about
    // 0.0038 MB and reads "< 0.01 MB", while 6000 bytes is about 0.0057 MB and rounds up to "0.01
    // MB".
    if (megabytes > 0 && megabytes < kSmallestShown / 2)
        return "< " + locale.toString(kSmallestShown, 'f', 2) + " MB";
    // The test uses the absolute value, so a negative size also changes units by its magnitude.
    // Exactly 1024 MB is not above the limit and stays "1024.00 MB".
    if (std::fabs(megabytes) > kGigabyteInMegabytes)
        return locale.toString(megabytes / kGigabyteInMegabytes, 'f', 2) + " GB";
    return locale.toString(megabytes, 'f', 2) + " MB";
}

QString FormatSize(uint64_t bytes)
{
    return FormatSize(static_cast<double>(bytes));
}

QString FormatSpeed(double bytesPerSecond)
{
    return FormatSize(bytesPerSecond) + "/s";
}

QString FormatDuration(int64_t seconds)
{
    // Negative counts clamp to 0 and read "0:00". For example, 3723 seconds gives 1 hour, 2
    // minutes and 3 seconds, which reads "1:02:03".
    seconds = std::max<int64_t>(seconds, 0);
    const int64_t hours = seconds / 3600;
    const int64_t minutes = seconds / 60 % 60;
    const int64_t rest = seconds % 60;
    if (hours > 0)
        return QString::asprintf("%lld:%02lld:%02lld", static_cast<long long>(hours),
                                 static_cast<long long>(minutes), static_cast<long long>(rest));
    return QString::asprintf("%lld:%02lld", static_cast<long long>(minutes), static_cast<long long>(rest));
}

} // namespace wizard
