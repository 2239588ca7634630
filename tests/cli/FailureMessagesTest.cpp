// Each failure of quendel-cli ends with one line that says what failed,
// which package, file or place, and what to do, and with the result's code;
// a damaged package database on the card can be repaired.

#include "cli/CliRunner.h"
#include "cli/DemoSite.h"
#include "libs/checksum/Md5.h"
#include "support/MountedCard.h"
#include "support/TempDir.h"
#include "support/engine/UpdaterTestSupport.h"
#include "support/http/LocalHttpServer.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

using namespace clitest;
using testing::HasSubstr;
using testing::Not;
using testsupport::TempDir;

// Slashes on both sides let OnCard join it straight onto the card path and a relative path, and
// let the tests remove the whole application folder to start from an empty card.
constexpr const char* kApplicationFolder = "/Trevandor Car Navigation/";

// Lower-case hex of the MD5, two digits per digest byte, so a catalogue checksum can be made to
// match new file content.
std::string Md5Hex(const std::string& content)
{
    melcoralib::core::Md5 md5;
    md5.Update(content.data(), content.size());
    melcoralib::core::Md5::Digest digest{};
    md5.Final(digest);
    std::string hex;
    // Two hex digits plus the terminating NUL that snprintf writes.
    char pair[3];
    for (unsigned char byte : digest) {
        std::snprintf(pair, sizeof pair, "%02x", byte);
        hex += pair;
    }
    return hex;
}

// Each test gets its own demo site, working folder and card, all removed when the fixture goes.
class FailureMessagesTest : public testing::Test
{
protected:
    // The common options come first and the command's own arguments after them. An empty `server`
    // means the demo site's URL.
    CliOutcome Cli(std::vector<std::string> arguments, const std::string& server = {})
    {
        std::vector<std::string> argv = {
            "--work-dir", work.Path(), "--lang",   "1033",
            "--card",     card.Path(), "--server", server.empty() ? site.Url() : server};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return RunCli(argv, Environment());
    }
    // Sets these three variables to empty strings for every run made through Cli.
    static std::map<std::string, std::string> Environment()
    {
        return {{"QND_RAPI_LIBRARY", ""}, {"QND_CARD_DIRS", ""}, {"QND_DEVICE_DIR", ""}};
    }
    std::string OnCard(const std::string& relative) const
    {
        return card.Path() + kApplicationFolder + relative;
    }
    // The one line of the message that holds `part`.
    static std::string LineWith(const std::string& text, const std::string& part)
    {
        const size_t at = text.find(part);
        if (at == std::string::npos)
            return {};
        const size_t start = text.rfind('\n', at);
        const size_t end = text.find('\n', at);
        return text.substr(start == std::string::npos ? 0 : start + 1,
                           end == std::string::npos ? std::string::npos : end - (start + 1));
    }

    // Declared first, so it is built before the folders and destroyed after them.
    DemoSite site;
    TempDir work;
    TempDir card;
};

TEST_F(FailureMessagesTest, EachFailureSaysWhatWhereAndWhatToDo)
{
    ASSERT_TRUE(site.Ok());
    const std::string night = site.Site() + "/files/skin-night/2.0/night.skn";
    // Kept so that each case can restore the served file for the next one.
    std::string original;
    {
        std::ifstream read(night, std::ios::binary);
        original.assign(std::istreambuf_iterator<char>(read), {});
    }
    struct Case
    {
        const char* what;
        std::function<void()> arrange;
        std::vector<std::string> arguments;
        std::string server; // the site's when empty
        int exitCode;
        // Only the first part is used to find the line; the rest must follow it, in order, on that
        // same line.
        std::vector<std::string> said; // in this order, on one line of standard error
    };
    // The checksum case first syncs against the untouched catalogue and then appends to the served
    // file, so only the download differs. The parse case replaces each catalogue's whole text,
    // which the regex matches as one span. The last two cases give --server a scheme the CLI
    // refuses, with the usage code 64.
    const Case cases[] = {
        {"a package file that does not match its checksum",
         [this, &night] {
             // An ASSERT inside the lambda returns only from the lambda, so the case still runs
             // after a failed sync.
             ASSERT_EQ(Cli({"sync"}).exitCode, 0);
             std::ofstream(night, std::ios::app) << "damaged on the server";
         },
         {"install", "skin-night"},
         "",
         19,
         {"The installation failed: A downloaded file did not match its checksum (package skin-night 2.0, "
          "file "
          "skins/night.skn).",
          "contact technical support"}},
        {"a catalogue that cannot be parsed",
         [this] { site.EditCatalogues(std::regex("^[\\s\\S]*$"), "<updates><packages>"); },
         {"sync"},
         "",
         7,
         {"The synchronisation failed: The list of packages from the update server could not be read (server "
              + site.Url() + ").",
          "Try again later"}},
        {"an FTP server",
         {},
         {"sync"},
         "ftp://127.0.0.1/",
         64,
         {"--server takes an http:// or https:// address"}},
        {"a local folder as server",
         {},
         {"sync"},
         "file:///tmp/",
         64,
         {"--server takes an http:// or https://"}},
    };
    // Each case runs on the state the previous one left behind, which is why the loop clears the
    // card and the work folder and restores the file afterwards.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case from the same start: an empty card, a fresh working folder, the demo's catalogue.
        std::filesystem::remove_all(card.Path() + kApplicationFolder);
        std::filesystem::remove_all(work / "targets");
        // Cases whose server address is refused need no arrangement, so their function is empty.
        if (c.arrange)
            c.arrange();
        const CliOutcome outcome = Cli(c.arguments, c.server);
        EXPECT_EQ(outcome.exitCode, c.exitCode) << Describe(outcome);
        const std::string line = LineWith(outcome.err, c.said.front());
        EXPECT_FALSE(line.empty()) << Describe(outcome);
        // `at` carries on from the previous match so that order is checked. Once a part is
        // missing, `at` becomes npos and every later part is reported missing as well.
        size_t at = 0;
        for (const std::string& part : c.said) {
            at = line.find(part, at);
            EXPECT_NE(at, std::string::npos) << part << "\n" << Describe(outcome);
        }
        // One wording of the reason, not the engine's second one after it.
        EXPECT_THAT(outcome.err, Not(HasSubstr("download failed"))) << Describe(outcome);
        EXPECT_THAT(outcome.err, Not(HasSubstr("integrity check failed"))) << Describe(outcome);
        // Removes any partly written copy of night.skn from the card; remove does nothing when the
        // file is absent.
        std::filesystem::remove(std::filesystem::path(OnCard("skins/night.skn.qnd-new")));
        std::ofstream(night, std::ios::trunc | std::ios::binary) << original;
    }
}

TEST_F(FailureMessagesTest, PackagesTheCatalogueOffersButCannotBeInstalledAreNamed)
{
    ASSERT_TRUE(site.Ok());
    // The first edit leaves a path that names a folder and no file. The second edit leaves a path
    // that climbs out of its target folder. Each package is dropped on its own, and the sync still
    // succeeds with 20 of the catalogue's packages and 2 left out.
    site.EditCatalogues("<path dstdir=\"skins\">night.skn</path>", "<path dstdir=\"skins\">./</path>");
    site.EditCatalogues("<path dstdir=\"skins\">classic.skn</path>",
                        "<path dstdir=\"skins\">../classic.skn</path>");
    const CliOutcome synced = Cli({"sync"});
    ASSERT_EQ(synced.exitCode, 0) << Describe(synced);
    EXPECT_THAT(synced.out,
                HasSubstr("Synchronised: 20 packages\nPackages of the list that were left out: 2.\n"));
    EXPECT_THAT(synced.out,
                HasSubstr("  Left out of the list of packages: skin-night 2.0: a file path names no "
                          "file (skins/./).\n"));
    EXPECT_THAT(synced.out, HasSubstr("  Left out of the list of packages: skin-classic 2.0: a file would be "
                                      "written outside its folder (skins/../classic.skn).\n"));
    const CliOutcome listed = Cli({"list"});
    // A package that was left out of the list is not listed at all.
    EXPECT_THAT(listed.out, Not(HasSubstr("skin-night")));
}

// A package file may quote an error page; its checksum, not its text, says whether it is the right one.
TEST_F(FailureMessagesTest, APackageFileThatQuotesAnErrorPageInstalls)
{
    ASSERT_TRUE(site.Ok());
    const std::string content = "<html><body><h1>404 Not Found</h1> is how this skin looks</body></html>";
    const std::string night = site.Site() + "/files/skin-night/2.0/night.skn";
    std::ofstream(night, std::ios::trunc) << content;
    // Group 1 keeps everything from the file's path tag up to the opening checksum tag. Only the
    // hex digits after it are replaced by the MD5 of the new content, so the catalogue and the
    // file agree again.
    site.EditCatalogues(std::regex("(night.skn</path>[^<]*<checksum>)[0-9a-f]+"), "$1" + Md5Hex(content));
    ASSERT_EQ(Cli({"sync"}).exitCode, 0);
    const CliOutcome installed = Cli({"install", "skin-night"});
    EXPECT_EQ(installed.exitCode, 0) << Describe(installed);
    std::ifstream read(OnCard("skins/night.skn"));
    // The file is compared byte for byte, so an answer mistaken for an error page would show here
    // as different content.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(read), {}), content);
}

TEST_F(FailureMessagesTest, ARelativeCardIsListedOnce)
{
    // Relative to the test's current directory. The CLI must still report the card once, by its
    // absolute path with a trailing slash.
    const std::string relative = std::filesystem::relative(card.Path()).string();
    const CliOutcome listed =
        RunCli({"--work-dir", work.Path(), "--card", relative, "targets"}, Environment());
    EXPECT_EQ(listed.exitCode, 0) << Describe(listed);
    size_t count = 0;
    // Starting the next search at at + 1 finds each occurrence once, including two that are
    // adjacent.
    for (size_t at = listed.out.find("\ncard\t"); at != std::string::npos;
         at = listed.out.find("\ncard\t", at + 1))
        ++count;
    EXPECT_EQ(count, 1u) << listed.out;
    EXPECT_THAT(listed.out, HasSubstr("\ncard\t" + card.Path() + "/\t"));
}

TEST_F(FailureMessagesTest, ADamagedDatabaseIsNamedAndRepairedFromWhatTheCardHolds)
{
    ASSERT_TRUE(site.Ok());
    const std::string database = OnCard("packages");
    // Each damage is applied to a database that a sync and an install have just written.
    const std::pair<const char*, std::function<void()>> damages[] = {
        {"cut in half",
         [&] { std::filesystem::resize_file(database, std::filesystem::file_size(database) / 2); }},
        // What a card pulled during a FAT write often leaves.
        {"empty", [&] { std::filesystem::resize_file(database, 0); }},
        {"an SQLite file without the package tables",
         [&] {
             std::filesystem::remove(database);
             ASSERT_TRUE(updatertest::Exec(database, "CREATE TABLE notes (text TEXT)"));
         }},
    };
    for (const auto& [damage, arrange] : damages) {
        SCOPED_TRACE(damage);
        std::filesystem::remove_all(card.Path() + kApplicationFolder);
        std::filesystem::remove_all(work / "targets");
        ASSERT_EQ(Cli({"sync"}).exitCode, 0);
        // map-cz brings the mandatory quendel-app with it, which is why the repair below finds 2
        // installed packages.
        ASSERT_EQ(Cli({"install", "map-cz"}).exitCode, 0);
        arrange();

        // Both a reading and a network command must refuse with code 29 and name the file and the
        // repair command.
        for (const char* command : {"list", "sync"}) {
            const CliOutcome refused = Cli({command});
            EXPECT_EQ(refused.exitCode, 29) << Describe(refused);
            EXPECT_THAT(refused.err,
                        HasSubstr("The package database on the storage is damaged (in " + database + ")."))
                << Describe(refused);
            EXPECT_THAT(refused.err, HasSubstr("repair")) << Describe(refused);
        }

        const CliOutcome repaired = Cli({"repair"});
        ASSERT_EQ(repaired.exitCode, 0) << Describe(repaired);
        EXPECT_THAT(repaired.out,
                    HasSubstr("The damaged package database is kept as " + database + ".damaged-"));
        EXPECT_THAT(repaired.out, HasSubstr("Repaired: 2 packages found installed"));
        size_t kept = 0;
        // The loop empties the application folder before each damage, so exactly one damaged copy
        // is expected each time.
        for (const auto& entry : std::filesystem::directory_iterator(OnCard("")))
            kept += entry.path().filename().string().starts_with("packages.damaged-") ? 1 : 0;
        EXPECT_EQ(kept, 1u) << "the damaged file stays on the card";
        EXPECT_TRUE(std::filesystem::exists(OnCard("maps/cz.qmp")));

        const CliOutcome listed = Cli({"list", "--installed"});
        EXPECT_EQ(listed.exitCode, 0) << Describe(listed);
        EXPECT_THAT(listed.out,
                    testing::ContainsRegex("map-cz +2024.06 +589861 +installed +Czech Republic\n"));
        EXPECT_THAT(listed.out, testing::ContainsRegex("quendel-app +3.2.0 +[0-9]+ +installed, mandatory"));
        // The repair rebuilds from the files on the card, so a package that was never installed,
        // such as map-at, must not appear.
        EXPECT_THAT(listed.out, Not(HasSubstr("map-at")));

        // A sound database is left alone.
        const CliOutcome again = Cli({"repair"});
        EXPECT_EQ(again.exitCode, 0) << Describe(again);
        EXPECT_THAT(again.out, HasSubstr("is sound; nothing to repair"));
    }
}

// The card's own account of the write that failed, with the package and what
// to do: the card fills up after the space check, while the files download.
TEST_F(FailureMessagesTest, AFullCardSaysWhichFileAndWhy)
{
    ASSERT_TRUE(site.Ok());
    // Skips the test where no such card can be mounted.
    testsupport::MountedCard small(testsupport::MountedCard::FileSystem::Exfat, 8);
    if (!small.Ok())
        GTEST_SKIP() << small.SkipReason();
    const std::string held = "/files/skin-night/2.0/night.skn";
    // A second server serves the package files. night.skn is sent in 512-byte chunks and held
    // after 1024 bytes until OpenGate, so the install is caught mid-download.
    testsupport::LocalHttpServer files;
    files.AddFolder("/files/", site.Site() + "/files");
    testsupport::LocalHttpServer::Body body;
    body.content = testsupport::ReadFile(site.Site() + held);
    body.chunk = 512;
    body.holdAfter = 1024;
    files.AddBody(held, body);
    // The catalogue still comes from the demo site, but its file URLs now point at the second
    // server.
    site.EditCatalogues(site.Url() + "files/", files.Url("/files/"));
    const auto arguments = [&](std::vector<std::string> command) {
        std::vector<std::string> all = {"--work-dir", work.Path(), "--lang", "1033",
                                        "--server",   site.Url(),  "--card", small.Path()};
        all.insert(all.end(), command.begin(), command.end());
        return all;
    };
    const std::map<std::string, std::string> environment = {{"QND_CARD_DIRS", ""}};
    ASSERT_EQ(RunCli(arguments({"sync"}), environment).exitCode, 0);

    CliProcess install(arguments({"install", "skin-night"}), environment);
    // Once the held part is sent, the space check is behind the install. Filling the card then
    // leaves only 8 * 1024 free for the rest of night.skn.
    ASSERT_TRUE(files.WaitForBodySent(held, 1024)) << Describe(install.Wait());
    testsupport::FillLeaving(small.Path() + "/filler.bin", 8 * 1024);
    files.OpenGate();
    const CliOutcome outcome = install.Wait();
    EXPECT_EQ(outcome.exitCode, 21) << Describe(outcome);
    // The same one line must name the file, the reason and the remedy.
    const std::string line = LineWith(outcome.err, "The installation failed: The file ");
    EXPECT_THAT(
        line, testing::HasSubstr("could not be written: there is no space left on the memory card (package "))
        << Describe(outcome);
    EXPECT_THAT(line, testing::HasSubstr("Free some space")) << Describe(outcome);
}

} // namespace
