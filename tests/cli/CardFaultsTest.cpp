// Cards that are not what they seem: a record that names a place off the
// card, a card folder that is no longer a card, a lock that is not a file, a
// write-protected card, a file system that reports no sizes.

#include "cli/CliRunner.h"
#include "cli/DemoSite.h"
#include "support/TempDir.h"
#include "support/engine/CardAgreement.h"
#include "support/engine/UpdaterTestSupport.h"

#include <filesystem>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using namespace clitest;
using testing::HasSubstr;
using testing::Not;
using testsupport::TempDir;
namespace fs = std::filesystem;

constexpr const char* kApplicationFolder = "/Trevandor Car Navigation";

class CardFaultsTest : public testing::Test
{
protected:
    CliOutcome Cli(std::vector<std::string> command, const std::string& cardPath = {}) const
    {
        std::vector<std::string> arguments = {
            "--work-dir", work.Path(), "--lang", "1033",
            "--server",   site.Url(),  "--card", cardPath.empty() ? card.Path() : cardPath};
        arguments.insert(arguments.end(), command.begin(), command.end());
        return RunCli(arguments, {{"QND_CARD_DIRS", ""}});
    }
    std::string InstallFolder() const { return card.Path() + kApplicationFolder; }

    DemoSite site;
    TempDir work;
    TempDir card;
    TempDir outside;
};

// A record made elsewhere may name a file off the card: nothing is deleted
// there, the rest of the package goes and its record is cleared.
TEST_F(CardFaultsTest, ARecordedPathThatLeavesTheCardTouchesNothingThere)
{
    ASSERT_TRUE(site.Ok());
    ASSERT_EQ(Cli({"sync"}).exitCode, 0);
    ASSERT_EQ(Cli({"install", "map-cz"}).exitCode, 0);
    testsupport::WriteFile(outside / "victim.txt", "the user's own file");
    const std::string leaving = fs::relative(outside / "victim.txt", InstallFolder() + "/maps").string();
    ASSERT_EQ(leaving.rfind("../", 0), 0u);
    ASSERT_TRUE(updatertest::Exec(
        InstallFolder() + "/packages",
        "INSERT INTO qnd_package_files (pkgid, file_path, md5, target_dir, source_path, mode, size) VALUES ("
        "(SELECT id FROM qnd_packages WHERE name = 'map-cz'), '"
            + leaving + "', '', 'maps', '', 5, 0)"));

    const CliOutcome removed = Cli({"remove", "map-cz"});
    EXPECT_EQ(removed.exitCode, 0) << Describe(removed);
    EXPECT_THAT(removed.err, HasSubstr("map-cz 2024.06 records the file 'maps/" + leaving
                                       + "' outside its folder on the card; nothing is removed there"))
        << Describe(removed);
    EXPECT_EQ(testsupport::ReadFile(outside / "victim.txt"), "the user's own file");
    EXPECT_FALSE(fs::exists(InstallFolder() + "/maps/cz.qmp"));
    const CliOutcome listed = Cli({"list", "--installed"});
    EXPECT_THAT(listed.out, Not(HasSubstr("map-cz"))) << Describe(listed);
    EXPECT_EQ(updatertest::CardDisagreements(InstallFolder()), std::vector<std::string>{});
    EXPECT_EQ(testsupport::ReadFile(outside / "victim.txt"), "the user's own file");
}

} // namespace
