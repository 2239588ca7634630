#pragma once

#include <QString>
#include <cstdint>

namespace wizard {

// Sizes, speeds and durations as every window of the installer shows them,
// in the default locale's number form (ApplyUiLanguage sets it): sizes up to
// 1024 MB in megabytes, larger ones in gigabytes, with two decimals
// ("12.34 MB", "1.21 GB"; a negative size keeps its sign); a size above 0
// that two decimals would show as 0.00 is "< 0.01 MB".
QString FormatSize(double bytes);
QString FormatSize(uint64_t bytes);
// "1.25 MB/s", by the same rule.
QString FormatSpeed(double bytesPerSecond);
// "0:42", "12:05", "1:02:03".
QString FormatDuration(int64_t seconds);

} // namespace wizard
