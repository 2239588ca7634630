/*
 * Checks that SplitCommandLine breaks a line at unquoted spaces, with quotes only grouping and
 * never kept, and that ComposeCommandLine's output splits back into the same arguments.
 */
#include "installer/app/CommandLine.h"

#include <gtest/gtest.h>

namespace {

using wizard::ComposeCommandLine;
using wizard::SplitCommandLine;
using Args = std::vector<std::u16string>;

TEST(CommandLineTest, SplitsAtSpacesOutsideQuotes)
{
    // Empty quotes give no argument, a quote inside a word joins across a space ("pre\"fix
    // mid\"post" gives "prefix mid" and "post"), an unclosed quote runs to the end, and tabs do
    // not separate.
    const std::pair<const char16_t*, Args> cases[] = {
        {u"prog", {u"prog"}},
        {u"prog only_install x 1031", {u"prog", u"only_install", u"x", u"1031"}},
        {u"\"C:\\Program Files\\q.exe\" only_install", {u"C:\\Program Files\\q.exe", u"only_install"}},
        {u"prog \"\" x", {u"prog", u"x"}},
        {u"  prog   a  ", {u"prog", u"a"}},
        {u"prog \"a b\"c", {u"prog", u"a b", u"c"}},
        {u"prog pre\"fix mid\"post", {u"prog", u"prefix mid", u"post"}},
        {u"prog \"never closed", {u"prog", u"never closed"}},
        {u"prog tab\tinside", {u"prog", u"tab\tinside"}},
        {u"prog \u010Desk\u00FD", {u"prog", u"\u010Desk\u00FD"}},
        {u"", {}},
    };
    for (const auto& [line, arguments] : cases)
        EXPECT_EQ(SplitCommandLine(line), arguments);
}

TEST(CommandLineTest, ComposedLineSplitsBackIntoTheArguments)
{
    // A path with a space must come back as one argument.
    EXPECT_EQ(
        SplitCommandLine(ComposeCommandLine({"/opt/car wizard/quendel-wizard", "only_install", "x", "1031"})),
        (Args{u"/opt/car wizard/quendel-wizard", u"only_install", u"x", u"1031"}));
    // The empty argument is dropped on the way back, and non-ASCII UTF-8 input must return as the
    // matching UTF-16 text.
    EXPECT_EQ(SplitCommandLine(ComposeCommandLine(
                  {"prog", "", "P\xC5\x99\xC3\xADli\xC5\xA1 \xC5\xBElu\xC5\xA5ou\xC4\x8Dk\xC3\xBD"})),
              (Args{u"prog", u"P\u0159\u00EDli\u0161 \u017Elu\u0165ou\u010Dk\u00FD"}));
}

} // namespace
