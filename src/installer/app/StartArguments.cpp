#include "installer/app/StartArguments.h"

#include "installer/app/ProcessSetup.h"

#include <climits>

namespace wizard {
namespace {

constexpr size_t kFullModeMaxArguments = 3;
constexpr std::u16string_view kOnlyInstall = u"only_install";

// A decimal language identifier as the C library reads one: blanks, a sign,
// then digits up to the first other character; 0 when there are none.
int DecimalValue(const std::u16string& text)
{
    size_t i = 0;
    while (i < text.size() && (text[i] == u' ' || text[i] == u'\t'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-'))
        negative = text[i++] == u'-';
    long long value = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        value = value * 10 + (text[i] - u'0');
        if (value > INT_MAX)
            return negative ? INT_MIN : INT_MAX;
    }
    return static_cast<int>(negative ? -value : value);
}

} // namespace

StartArguments ReadStartArguments(const std::vector<std::u16string>& arguments)
{
    StartArguments start;
    if (arguments.size() <= kFullModeMaxArguments) {
        start.runMode = ProcessSetup::kRunModeFull;
    } else if (arguments[1] == kOnlyInstall) {
        start.runMode = ProcessSetup::kRunModeOnlyInstall;
        start.languageCode = DecimalValue(arguments[3]);
    } else {
        start.valid = false;
    }
    return start;
}

} // namespace wizard
