/*
 * Checks ParseCommandLine, which turns an argument vector into an optional CliOptions or, on
 * refusal, returns nothing and fills the problem string with a reason. Each case builds argv
 * through Words, so a program name sits in front as it would coming from main. Accepted lines are
 * checked field by field: global options, the command, its arguments and the command's own flags.
 * Refused lines are checked only for an empty result and a reason containing a given substring.
 * The problem string is an out parameter reused within a test, so only the latest refusal's
 * message is meaningful.
 */
#include "quendel_cli/CliOptions.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using quendelcli::CliOptions;
using quendelcli::ParseCommandLine;
using testing::HasSubstr;

// Puts a program name at element 0, so the parser sees argv as main would receive it; Words({})
// therefore gives a one-element vector, which the parser refuses with no command.
std::vector<std::string> Words(std::initializer_list<const char*> words)
{
    std::vector<std::string> argv = {"quendel-cli"};
    argv.insert(argv.end(), words.begin(), words.end());
    return argv;
}

TEST(CliOptionsTest, GlobalOptionsBeforeTheCommand)
{
    std::string problem;
    // Global options placed before the command fill their own fields, and every later word that is
    // not an option lands in arguments, in the order given.
    const auto options = ParseCommandLine(Words({"--work-dir", "w", "--server", "http://h:1/", "--card", "/c",
                                                 "--lang", "1031", "install", "map-cz", "voice-en"}),
                                          problem);
    ASSERT_TRUE(options) << problem;
    EXPECT_EQ(options->workDir, "w");
    EXPECT_EQ(options->server, "http://h:1/");
    EXPECT_EQ(options->card, "/c");
    // device stays empty when only --card is given; giving both is refused, as a case in the
    // refusal table shows.
    EXPECT_TRUE(options->device.empty());
    EXPECT_EQ(options->lang, 1031);
    EXPECT_EQ(options->command, "install");
    EXPECT_EQ(options->arguments, (std::vector<std::string>{"map-cz", "voice-en"}));
    EXPECT_FALSE(options->noVerify);
    // --no-verify may follow the command's arguments and is not kept among them; install accepts
    // it, while remove refuses it.
    const auto unverified =
        ParseCommandLine(Words({"--card", "/c", "install", "map-cz", "--no-verify"}), problem);
    ASSERT_TRUE(unverified) << problem;
    EXPECT_TRUE(unverified->noVerify);
    EXPECT_EQ(unverified->arguments, std::vector<std::string>{"map-cz"});
    EXPECT_FALSE(ParseCommandLine(Words({"--card", "/c", "remove", "map-cz", "--no-verify"}), problem));

    // The mount name is kept as given, backslash and space included, and --installed sets
    // installedOnly instead of adding an argument.
    const auto list = ParseCommandLine(Words({"--device", "\\Storage Card", "list", "--installed"}), problem);
    ASSERT_TRUE(list) << problem;
    EXPECT_EQ(list->device, "\\Storage Card");
    EXPECT_TRUE(list->installedOnly);
    EXPECT_TRUE(list->arguments.empty());

    // catalogue-merge is accepted with neither --card nor --device, and both of its words stay as
    // arguments.
    const auto merge = ParseCommandLine(Words({"catalogue-merge", "dir", "updates.xml"}), problem);
    ASSERT_TRUE(merge) << problem;
    EXPECT_EQ(merge->arguments, (std::vector<std::string>{"dir", "updates.xml"}));
}

TEST(CliOptionsTest, TracksSubCommands)
{
    std::string problem;
    // For tracks the sub-command stays the first argument, while --all and --format are taken out
    // into their own fields, so only export and out remain.
    const auto all = ParseCommandLine(
        Words({"--card", "/c", "tracks", "export", "--all", "out", "--format", "kml"}), problem);
    ASSERT_TRUE(all) << problem;
    EXPECT_EQ(all->command, "tracks");
    EXPECT_EQ(all->arguments, (std::vector<std::string>{"export", "out"}));
    EXPECT_TRUE(all->all);
    EXPECT_EQ(all->format, "kml");

    // Without --all, export takes a track name and a file, and format stays empty when --format is
    // not given.
    const auto one =
        ParseCommandLine(Words({"--device", "\\SD", "tracks", "export", "Ride", "r.gpx"}), problem);
    ASSERT_TRUE(one) << problem;
    EXPECT_EQ(one->arguments, (std::vector<std::string>{"export", "Ride", "r.gpx"}));
    EXPECT_FALSE(one->all);
    EXPECT_TRUE(one->format.empty());

    const auto add = ParseCommandLine(Words({"--card", "/c", "tracks", "add", "a.gpx", "b.qtk"}), problem);
    ASSERT_TRUE(add) << problem;
    EXPECT_EQ(add->arguments, (std::vector<std::string>{"add", "a.gpx", "b.qtk"}));
}

TEST(CliOptionsTest, MisusesAreRefusedWithTheReason)
{
    // Each pair is a refused command line and a substring its reason must contain. An empty --card
    // value counts as missing, and a --lang of 0 is refused like a non-number. --format given with
    // the NAME FILE form of export is refused with that form's usage.
    const std::pair<std::vector<std::string>, const char*> cases[] = {
        {Words({}), "no command"},
        {Words({"--card"}), "--card needs a value"},
        {Words({"--card", "", "sync"}), "--card needs a value"},
        {Words({"--colour", "red", "targets"}), "unknown option --colour"},
        {Words({"--card", "/c", "--device", "\\SD", "sync"}), "exclude each other"},
        {Words({"--lang", "english", "targets"}), "--lang takes"},
        {Words({"--lang", "0", "targets"}), "--lang takes"},
        {Words({"frobnicate"}), "unknown command 'frobnicate'"},
        {Words({"targets", "extra"}), "targets"},
        {Words({"--card", "/c", "install"}), "install NAME..."},
        {Words({"sync"}), "sync needs --card PATH or --device MOUNT"},
        {Words({"install", "map-cz"}), "needs --card PATH or --device MOUNT"},
        {Words({"--card", "/c", "list", "--all"}), "unknown option --all of list"},
        {Words({"--card", "/c", "sync", "--installed"}), "unknown option --installed of sync"},
        {Words({"catalogue-merge", "dir"}), "catalogue-merge DIR FILE"},
        {Words({"catalogue-merge", "a", "b", "c"}), "catalogue-merge DIR FILE"},
        {Words({"fav-import", "folder"}), "fav-import FOLDER FILE..."},
        {Words({"fav-list"}), "fav-list FOLDER"},
        {Words({"tracks", "list"}), "tracks needs --card PATH or --device MOUNT"},
        {Words({"--card", "/c", "tracks"}), "tracks list|add|remove|export"},
        {Words({"--card", "/c", "tracks", "show"}), "unknown tracks command 'show'"},
        {Words({"--card", "/c", "tracks", "list", "x"}), "tracks list"},
        {Words({"--card", "/c", "tracks", "add"}), "tracks add FILE..."},
        {Words({"--card", "/c", "tracks", "remove"}), "tracks remove NAME..."},
        {Words({"--card", "/c", "tracks", "export", "Ride"}), "tracks export NAME FILE"},
        {Words({"--card", "/c", "tracks", "export", "--all"}), "tracks export --all FOLDER"},
        {Words({"--card", "/c", "tracks", "export", "--all", "a", "b"}), "tracks export --all FOLDER"},
        {Words({"--card", "/c", "tracks", "export", "R", "r.gpx", "--format", "kml"}),
         "tracks export NAME FILE"},
        {Words({"--card", "/c", "tracks", "export", "--all", "out", "--format", "qtk"}),
         "--format takes gpx or kml"},
        {Words({"--card", "/c", "tracks", "export", "--all", "out", "--format"}), "--format needs a value"},
        {Words({"--card", "/c", "tracks", "list", "--all"}), "--all and --format belong to tracks export"},
        {Words({"--card", "/c", "tracks", "add", "--colour", "x"}), "unknown option --colour of tracks"},
    };
    for (const auto& [argv, reason] : cases) {
        // A fresh problem string per case, so a message left by an earlier case cannot make
        // HasSubstr pass.
        std::string problem;
        EXPECT_FALSE(ParseCommandLine(argv, problem)) << testing::PrintToString(argv);
        EXPECT_THAT(problem, HasSubstr(reason)) << testing::PrintToString(argv);
    }
}

} // namespace

namespace {

// The transport speaks HTTP only: any other address is a misuse of the
// command line, not a server that did not answer.
TEST(CliOptionsTest, TheServerIsAnHttpAddress)
{
    const std::pair<const char*, bool> cases[] = {
        {"http://127.0.0.1:8642/", true},
        {"HTTPS://updates.example/catalogue?x=1", true},
        {"ftp://updates.example/", false},
        {"file:///tmp/site/", false},
        {"http://", false},
        {"updates.example", false},
    };
    for (const auto& [server, accepted] : cases) {
        std::string problem;
        const auto options = ParseCommandLine(Words({"--server", server, "--card", "/c", "sync"}), problem);
        EXPECT_EQ(options.has_value(), accepted) << server;
        if (!accepted) {
            EXPECT_THAT(problem, HasSubstr("--server takes an http:// or https:// address")) << server;
        }
    }
    std::string problem;
    // repair needs a card or device and takes no words of its own; an extra word is refused with a
    // message stating the command's form.
    EXPECT_TRUE(ParseCommandLine(Words({"--card", "/c", "repair"}), problem)) << problem;
    EXPECT_FALSE(ParseCommandLine(Words({"repair"}), problem));
    EXPECT_THAT(problem, HasSubstr("repair needs --card PATH or --device MOUNT"));
    EXPECT_FALSE(ParseCommandLine(Words({"--card", "/c", "repair", "now"}), problem));
    EXPECT_THAT(problem, HasSubstr("the command is: repair"));
}

} // namespace
