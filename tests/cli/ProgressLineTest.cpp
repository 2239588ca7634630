/*
 * Tests ProgressLine's two output modes by writing to a temporary file and reading it back.
 * Without a terminal each step gets a plain line, repeated only when the percentage reaches a new
 * tenth. On a terminal one padded bar is redrawn in place. BarText, which builds the bar alone, is
 * checked directly.
 */
#include "quendel_cli/ProgressLine.h"

#include <gtest/gtest.h>

namespace {

using quendelcli::ProgressLine;

std::string Printed(std::FILE* stream)
{
    std::rewind(stream);
    std::string text;
    for (int c; (c = std::fgetc(stream)) != EOF;)
        text += static_cast<char>(c);
    return text;
}

TEST(ProgressLineTest, PlainLinesForEachStepAndEachTenth)
{
    std::FILE* stream = std::tmpfile();
    ASSERT_TRUE(stream);
    {
        // The inner block ends this object's life before the stream is read back, so anything
        // written at destruction is included.
        ProgressLine progress(stream, false);
        // 50 of 1000 is 5% and 120 is 12%; only the latter leaves the tenth that 0% started.
        progress.Update("Downloading", 0, 1000);
        progress.Update("Downloading", 50, 1000);   // same tenth: nothing
        progress.Update("Downloading", 120, 1000);  // 12 %
        progress.Update("Downloading", 2000, 1000); // beyond the end counts as done
        progress.Update("Copying", 0, 0);           // no figure
        progress.Update("Copying", 0, 0);
    }
    EXPECT_EQ(Printed(stream), "Downloading: 0%\nDownloading: 12%\nDownloading: 100%\nCopying\n");
    std::fclose(stream);
}

TEST(ProgressLineTest, OneBarRedrawnInPlaceOnATerminal)
{
    std::FILE* stream = std::tmpfile();
    ASSERT_TRUE(stream);
    {
        ProgressLine progress(stream, true);
        progress.Update("Downloading", 0, 4);
        progress.Update("Downloading", 0, 4); // unchanged: not drawn again
        progress.Update("Downloading", 4, 4);
        progress.Finish();
        progress.Finish(); // a second end adds no empty line
    }
    const std::string printed = Printed(stream);
    const std::string first = ProgressLine::BarText("Downloading", 0);
    const std::string last = ProgressLine::BarText("Downloading", 100);
    char expected[256];
    // Each draw starts with a carriage return and pads the bar to 60 columns; a single newline
    // closes it although Finish was called twice.
    std::snprintf(expected, sizeof expected, "\r%-60s\r%-60s\n", first.c_str(), last.c_str());
    EXPECT_EQ(printed, expected);
    std::fclose(stream);
}

TEST(ProgressLineTest, BarText)
{
    const std::tuple<const char*, int, const char*> cases[] = {
        {"Copying", 0, "[                        ]   0% Copying"},
        {"Copying", 50, "[############            ]  50% Copying"},
        {"Copying", 100, "[########################] 100% Copying"},
        {"Copying", 140, "[########################] 100% Copying"},
        {"Downloading map-us-central 1.0.0", 3,
         "[                        ]   3% Downloading map-us-centra..."},
    };
    // The 24-cell bar fills 12 cells at 50%, values above 100 are capped, and text too long for
    // the line is cut and ends in '...'.
    for (const auto& [text, percent, bar] : cases)
        EXPECT_EQ(ProgressLine::BarText(text, percent), bar) << text << " " << percent;
}

} // namespace
