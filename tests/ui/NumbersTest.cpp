// Sizes, speeds and durations as the windows write them, in the number form
// of the selected language, and the speed and time left they measure.

#include "UiTestSupport.h"
#include "quendel_wizard/SizeFormat.h"
#include "quendel_wizard/TransferRate.h"
#include "quendel_wizard/UiLanguage.h"

namespace {

using namespace wizard;

constexpr double kMiB = 1024.0 * 1024.0;

class NumbersTest : public uitest::UiTest
{
protected:
    ~NumbersTest() override { ApplyUiLanguage(kLocaleEnglish); }
};

TEST_F(NumbersTest, OneUnitRuleInEachLanguagesNumberForm)
{
    struct Case
    {
        double bytes;
        const char* english;
        const char* czech;
        const char* german;
    };
    const Case cases[] = {
        {0, "0.00 MB", "0,00 MB", "0,00 MB"},
        {1.5 * kMiB, "1.50 MB", "1,50 MB", "1,50 MB"},
        {1024 * kMiB, "1024.00 MB", "1024,00 MB", "1024,00 MB"},
        {1500 * kMiB, "1.46 GB", "1,46 GB", "1,46 GB"},
        // One card as the wizard and the main window both show it.
        {80829.41 * kMiB, "78.93 GB", "78,93 GB", "78,93 GB"},
        {-0.37 * kMiB, "-0.37 MB", "-0,37 MB", "-0,37 MB"},
        // A language package of a few hundred bytes is not nothing.
        {300, "< 0.01 MB", "< 0,01 MB", "< 0,01 MB"},
        {5242, "< 0.01 MB", "< 0,01 MB", "< 0,01 MB"},
        {5243, "0.01 MB", "0,01 MB", "0,01 MB"},
    };
    for (const Case& c : cases) {
        ApplyUiLanguage(kLocaleEnglish);
        EXPECT_EQ(FormatSize(c.bytes), c.english) << c.bytes;
        ApplyUiLanguage(kLocaleCzech);
        EXPECT_EQ(FormatSize(c.bytes), QString::fromUtf8(c.czech)) << c.bytes;
        ApplyUiLanguage(kLocaleGerman);
        EXPECT_EQ(FormatSize(c.bytes), QString::fromUtf8(c.german)) << c.bytes;
    }
    ApplyUiLanguage(kLocaleGerman);
    EXPECT_EQ(FormatSpeed(2.5 * kMiB), "2,50 MB/s");
}

TEST(DurationTest, MinutesAndSecondsThenHours)
{
    const std::pair<int64_t, const char*> cases[] = {
        {0, "0:00"},       {9, "0:09"},       {61, "1:01"}, {3599, "59:59"},
        {3600, "1:00:00"}, {3723, "1:02:03"}, {-5, "0:00"},
    };
    for (const auto& [seconds, text] : cases)
        EXPECT_EQ(FormatDuration(seconds), text) << seconds;
}

TEST(TransferRateTest, SpeedOverTheLastSecondsAndTimeLeft)
{
    TransferRate rate;
    EXPECT_FALSE(rate.PerSecond()) << "no samples";
    EXPECT_FALSE(rate.IdleMs(0));
    rate.Add(0, 0);
    rate.Add(500, 500);
    EXPECT_FALSE(rate.PerSecond()) << "half a second gives no speed yet";
    rate.Add(1000, 1000);
    ASSERT_TRUE(rate.PerSecond());
    EXPECT_DOUBLE_EQ(*rate.PerSecond(), 1000.0);
    EXPECT_EQ(rate.SecondsFor(2500), 3) << "rounded up";

    // Only the last five seconds count: a faster stretch takes over.
    for (int64_t t = 2000; t <= 12000; t += 1000)
        rate.Add(1000 + static_cast<uint64_t>(t - 1000) * 4, t);
    EXPECT_DOUBLE_EQ(*rate.PerSecond(), 4000.0);

    // A count that stands still: the speed falls and the idle time grows.
    rate.Add(45000, 13000);
    rate.Add(45000, 16000);
    EXPECT_EQ(rate.IdleMs(16000), 4000);
    EXPECT_DOUBLE_EQ(*rate.PerSecond(), 800.0); // 4000 in the last 5 s
    rate.Add(45000, 30000);
    EXPECT_DOUBLE_EQ(*rate.PerSecond(), 0.0);
    EXPECT_FALSE(rate.SecondsFor(100)) << "no time left at no speed";

    // A download that starts again starts the measurement anew.
    rate.Add(10, 31000);
    EXPECT_FALSE(rate.PerSecond());
    EXPECT_EQ(rate.IdleMs(31000), 0);
}

} // namespace
