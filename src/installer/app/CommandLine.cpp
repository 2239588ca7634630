/*
 * Splits a command line into arguments and rebuilds one from UTF-8 arguments. Splitting what
 * ComposeCommandLine builds gives the arguments back, except empty ones and ones that contain
 * double quotes.
 */
#include "installer/app/CommandLine.h"

#include "platform/Utf.h"

namespace wizard {

std::vector<std::u16string> SplitCommandLine(std::u16string_view commandLine)
{
    std::vector<std::u16string> arguments;
    std::u16string current;
    // Nothing is stored for an empty run, so repeated spaces and "" produce no argument.
    const auto store = [&] {
        if (!current.empty())
            arguments.push_back(std::move(current));
        current.clear();
    };
    bool quoted = false;
    for (const char16_t c : commandLine) {
        if (quoted) {
            // An opening quote does not end the text before it, so a"b c"d splits into ab c and d.
            if (c == u'"') {
                store();
                quoted = false;
            } else {
                current += c;
            }
        } else if (c == u' ') {
            // Only a space separates arguments here; a tab stays inside an argument.
            store();
        } else if (c == u'"') {
            quoted = true;
        } else {
            current += c;
        }
    }
    store();
    return arguments;
}

std::u16string ComposeCommandLine(const std::vector<std::string>& arguments)
{
    std::u16string line;
    for (const std::string& argument : arguments) {
        if (!line.empty())
            line += u' ';
        const std::u16string text = platform::Utf8ToUtf16(argument);
        if (argument.find_first_of(" \t") != std::string::npos)
            line += u'"' + text + u'"';
        else
            line += text;
    }
    return line;
}

} // namespace wizard
