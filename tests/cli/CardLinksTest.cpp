// A card prepared elsewhere may hold symbolic links where the installer
// writes, renames or deletes: at a file's temporary names, at "package.dat"
// or "packages.new", as a folder of the application, or as the application
// folder itself. quendel-cli stops where it meets one, names it, and leaves
// everything outside the card as it was.

#include "cli/CliRunner.h"
#include "cli/DemoSite.h"
#include "support/TempDir.h"

#include <filesystem>
#include <functional>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <map>

namespace {

using namespace clitest;
using testing::HasSubstr;
using testsupport::TempDir;
namespace fs = std::filesystem;

constexpr const char* kApplicationFolder = "/Trevandor Car Navigation";

// Every file below `folder` with its bytes: what must not change.
std::map<std::string, std::string> Contents(const fs::path& folder)
{
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file())
            files[fs::relative(entry.path(), folder).string()] = testsupport::ReadFile(entry.path().string());
    return files;
}

class CardLinksTest : public testing::Test
{
protected:
    // The victim folder holds a file named like the map that the install writes, so a write
    // through a link at maps would overwrite it and change the snapshot.
    CardLinksTest()
    {
        testsupport::WriteFile(victim / "cz.qmp", "the user's own file of that name");
        testsupport::WriteFile(victim / "notes.txt", "the user's notes");
    }

    CliOutcome Cli(std::vector<std::string> command) const
    {
        std::vector<std::string> arguments = {"--work-dir", work.Path(), "--lang", "1033",
                                              "--server",   site.Url(),  "--card", card.Path()};
        arguments.insert(arguments.end(), command.begin(), command.end());
        return RunCli(arguments, {{"QND_CARD_DIRS", ""}});
    }
    fs::path OnCard(const std::string& relative) const
    {
        return card.Path() + kApplicationFolder + "/" + relative;
    }

    DemoSite site;
    TempDir work;
    TempDir card;
    TempDir victim;
};

TEST_F(CardLinksTest, NothingIsWrittenThroughALink)
{
    ASSERT_TRUE(site.Ok());
    struct Case
    {
        const char* where;
        std::function<void()> arrange;
        std::vector<std::string> command;
        std::string named; // the link the message names
    };
    // Any existing entry at `at` is removed first, since create_symlink fails where the name is
    // taken; parent folders are made for links below the card root.
    const auto link = [](const fs::path& at, const fs::path& to) {
        fs::create_directories(at.parent_path());
        fs::remove(at);
        fs::create_symlink(to, at);
    };
    // Nothing exists at this target yet: following any link to it would create the file, which the
    // last check rules out.
    const std::string victimFile = victim / "written";
    const Case cases[] = {
        {"a file's temporary name",
         [&]() { link(OnCard("maps/cz.qmp.qnd-new"), victimFile); },
         {"install", "map-cz"},
         "maps/cz.qmp.qnd-new"},
        {"the name a replaced file steps aside to",
         [&]() {
             // Installs the older version first, so the later install replaces cz.qmp and must
             // step the old file aside.
             ASSERT_EQ(Cli({"install", "map-cz"}).exitCode, 0);
             // The server offers the same files as a newer version.
             site.EditCatalogues("version=\"2024.06\"", "version=\"2024.12\"");
             ASSERT_EQ(Cli({"sync"}).exitCode, 0);
             link(OnCard("maps/cz.qmp.qnd-old"), victimFile);
         },
         {"install", "map-cz"},
         "maps/cz.qmp.qnd-old"},
        {"package.dat",
         [&]() { link(OnCard("package.dat"), victimFile); },
         {"install", "map-cz"},
         "package.dat"},
        {"packages.new",
         [&]() { link(OnCard("packages.new"), victimFile); },
         {"install", "map-cz"},
         "packages.new"},
        {"a folder of the application",
         [&]() { link(OnCard("maps"), victim.Path()); },
         {"install", "map-cz"},
         "maps"},
        {"the application folder",
         [&]() {
             fs::remove_all(card.Path() + kApplicationFolder);
             link(card.Path() + kApplicationFolder, victim.Path());
         },
         {"install", "map-cz"},
         "Trevandor Car Navigation"},
        {"a folder whose files are removed",
         [&]() {
             ASSERT_EQ(Cli({"install", "map-cz"}).exitCode, 0);
             // The installed folder moves aside and the link takes its name, so removing the
             // package's files would follow the link into the victim folder.
             fs::rename(OnCard("maps"), card / "maps-moved");
             link(OnCard("maps"), victim.Path());
         },
         {"remove", "map-cz"},
         "maps"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        // remove_all deletes a link, not what it points to, so resetting the card leaves the
        // victim folder as it was.
        fs::remove_all(card.Path() + kApplicationFolder);
        fs::remove_all(card / "maps-moved");
        fs::remove_all(work / "targets");
        // Undoes any newer catalogue version set by an earlier case, so every case starts from
        // 2024.06 after a fresh sync.
        site.EditCatalogues("version=\"2024.12\"", "version=\"2024.06\"");
        ASSERT_EQ(Cli({"sync"}).exitCode, 0);
        c.arrange();
        // Taken after arranging, so the comparison covers only the command under test.
        const auto before = Contents(victim.Path());

        const CliOutcome outcome = Cli(c.command);
        // The command must fail, and its error must name both the link's place and the word link.
        EXPECT_NE(outcome.exitCode, 0) << Describe(outcome);
        EXPECT_THAT(outcome.err, HasSubstr(c.named)) << Describe(outcome);
        EXPECT_THAT(outcome.err, HasSubstr("link")) << Describe(outcome);
        EXPECT_EQ(Contents(victim.Path()), before);
        EXPECT_FALSE(fs::exists(victimFile));
    }
}

} // namespace
