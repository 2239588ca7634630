/*
 * Checks ConsoleUi, which answers message requests without a person. It prints each message to the
 * stream it was given and returns a fixed result chosen by the buttons, or a result set for one
 * text key through SetAnswer. File and folder choices return empty and print a note saying none
 * was made. Each test hands it a temporary file and reads back what was printed.
 */
#include "quendel_cli/ConsoleUi.h"

#include "support/TempDir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using namespace wizard;
using quendelcli::ConsoleUi;
using testing::HasSubstr;

std::string Printed(std::FILE* stream)
{
    // The stream was written through and its position sits at the end, so it must be rewound
    // before reading back up to EOF.
    std::rewind(stream);
    std::string text;
    for (int c; (c = std::fgetc(stream)) != EOF;)
        text += static_cast<char>(c);
    return text;
}

MessageRequest Question(const char* key, const char* text, MessageButtons buttons)
{
    MessageRequest request;
    request.textKey = key;
    request.text = text;
    request.buttons = buttons;
    return request;
}

TEST(ConsoleUiTest, QuestionsGetFixedAnswersAndAPrintedLine)
{
    // Ok, OkCancel, YesNo and YesNoCancel get a positive answer, and RetryCancel is cancelled. The
    // connect-again key is answered No, a newline in the text prints as a space, and an empty text
    // prints the key instead.
    const struct
    {
        MessageRequest request;
        int answer;
        const char* line;
    } cases[] = {
        {Question("MB_TEXT_A", "Done.", MessageButtons::Ok), kResultOk, "quendel-cli: Done.\n"},
        {Question("MB_TEXT_B", "Go on?", MessageButtons::OkCancel), kResultOk, "quendel-cli: Go on? -> OK\n"},
        {Question("MB_TEXT_C", "Sure?", MessageButtons::YesNo), kResultYes, "quendel-cli: Sure? -> Yes\n"},
        {Question("MB_TEXT_D", "Save?", MessageButtons::YesNoCancel), kResultYes,
         "quendel-cli: Save? -> Yes\n"},
        {Question("MB_TEXT_E", "Failed.", MessageButtons::RetryCancel), kResultCancel,
         "quendel-cli: Failed. -> Cancel\n"},
        // Trying to connect again would never end without a person.
        {Question("MB_TEXT_ERRCONNDEV", "Connect\nagain?", MessageButtons::YesNo), kResultNo,
         "quendel-cli: Connect again? -> No\n"},
        {Question("MB_TEXT_UNTRANSLATED", "", MessageButtons::Ok), kResultOk,
         "quendel-cli: MB_TEXT_UNTRANSLATED\n"},
    };
    for (const auto& c : cases) {
        // A stream per case, so Printed sees only that case's line.
        std::FILE* stream = std::tmpfile();
        ASSERT_TRUE(stream);
        ConsoleUi ui(stream);
        EXPECT_EQ(ui.ShowMessage(c.request), c.answer) << c.request.textKey;
        EXPECT_EQ(Printed(stream), c.line) << c.request.textKey;
        std::fclose(stream);
    }
}

TEST(ConsoleUiTest, ACommandsOwnAnswerWinsAndChoicesAreCancelled)
{
    std::FILE* stream = std::tmpfile();
    ASSERT_TRUE(stream);
    ConsoleUi ui(stream);
    // The answer set for a key applies to that key only; another key with the same buttons still
    // gets the default Yes.
    ui.SetAnswer("MB_TEXT_C", kResultNo);
    EXPECT_EQ(ui.ShowMessage(Question("MB_TEXT_C", "Sure?", MessageButtons::YesNo)), kResultNo);
    EXPECT_EQ(ui.ShowMessage(Question("MB_TEXT_OTHER", "Sure?", MessageButtons::YesNo)), kResultYes);
    EXPECT_TRUE(ui.ChooseOpenFiles({"GPX (*.gpx)|*.gpx|", ".gpx", true, true}).empty());
    EXPECT_TRUE(ui.ChooseSaveFile({"Category (*.qfv)|*.qfv|", ".qfv", false, false}).empty());
    EXPECT_TRUE(ui.ChooseFolder().empty());
    EXPECT_THAT(Printed(stream), HasSubstr("A file choice (GPX (*.gpx)|*.gpx|) was asked for; none made"));
    std::fclose(stream);
}

} // namespace
