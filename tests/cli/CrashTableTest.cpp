// quendel-cli stopped abruptly (SIGKILL, as a pulled card or a power cut
// would) at each rename, removal and write on the card of an install, an
// upgrade and a removal, on a card folder and on a real exFAT card: the next
// command, whatever it is, first puts the card's record and its files in
// agreement, checked file by file with MD5.

#include "cli/CliRunner.h"
#include "support/MountedCard.h"
#include "support/TempDir.h"
#include "support/engine/CardAgreement.h"
#include "support/engine/PackageSite.h"

#include <csignal>
#include <filesystem>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <memory>

namespace {

using namespace clitest;
using updatertest::PackageSite;
using SitePackage = PackageSite::Package;
namespace fs = std::filesystem;

// Folder on the card that packages go into; InstallFolder joins it to the card root, and agreement
// is checked inside it.
constexpr const char* kApplicationFolder = "Trevandor Car Navigation";

// Each test runs twice, on a plain folder and on an exFAT card from MountedCard; the exFAT run is
// skipped when that card cannot be had.
enum class Card
{
    Folder,
    Exfat,
};

std::string Bytes(size_t size, char fill)
{
    return std::string(size, fill);
}

class CrashTableTest : public testing::TestWithParam<Card>
{
protected:
    // The card root is picked here because GetParam is available in the constructor, but the skip
    // waits for SetUp since GTEST_SKIP only works from SetUp or a test body.
    CrashTableTest()
    {
        if (GetParam() == Card::Exfat) {
            m_mounted =
                std::make_unique<testsupport::MountedCard>(testsupport::MountedCard::FileSystem::Exfat);
            m_card = m_mounted->Path();
        } else {
            m_card = m_folder.Path();
        }
    }
    void SetUp() override
    {
        if (m_mounted && !m_mounted->Ok())
            GTEST_SKIP() << m_mounted->SkipReason();
        // Every test starts with prague 1, voice and skin published and the catalogue synced onto
        // the card.
        Publish({prague1, voice, skin});
        ASSERT_EQ(Cli({"sync"}).exitCode, 0);
    }

    void Publish(const std::vector<SitePackage>& packages)
    {
        site.Publish(packages, {{"maps", ""}, {"voices", ""}, {"skins", ""}});
    }

    CliOutcome Cli(std::vector<std::string> command,
                   std::map<std::string, std::string> environment = {}) const
    {
        // Every command gets the work folder, language 1033, the test site as server and the card.
        // QND_CARD_DIRS is set empty so no card folders beyond --card are listed.
        std::vector<std::string> arguments = {"--work-dir", m_work.Path(), "--lang", "1033",
                                              "--server",   site.Url(),    "--card", m_card};
        arguments.insert(arguments.end(), command.begin(), command.end());
        environment["QND_CARD_DIRS"] = "";
        return RunCli(arguments, environment);
    }

    std::string InstallFolder() const { return m_card + "/" + kApplicationFolder; }

    // Keeps the card's application folder and the working folder as they are now.
    void Snapshot()
    {
        // The old copies are removed first, because a recursive copy would otherwise fail on files
        // that already exist.
        fs::remove_all(m_saved.Path() + "/card");
        fs::remove_all(m_saved.Path() + "/work");
        fs::copy(InstallFolder(), m_saved.Path() + "/card", fs::copy_options::recursive);
        fs::copy(m_work.Path(), m_saved.Path() + "/work", fs::copy_options::recursive);
    }
    void Restore() const
    {
        fs::remove_all(InstallFolder());
        // The work folder is emptied rather than removed, since every command names that same path
        // with --work-dir.
        for (const auto& entry : fs::directory_iterator(m_work.Path()))
            fs::remove_all(entry.path());
        fs::copy(m_saved.Path() + "/card", InstallFolder(), fs::copy_options::recursive);
        fs::copy(m_saved.Path() + "/work", m_work.Path(), fs::copy_options::recursive);
    }

    // Stops `command` before each of its changes on the card in turn, runs
    // one of the next commands after it, and expects agreement every time;
    // at least `least` points.
    void RunTable(const std::vector<std::string>& command, size_t least)
    {
        // A first run under the shim counts the command's changes on the card into a file and must
        // leave the card in agreement. Then, for each point from 1 to the count, the saved state
        // is restored and the command is rerun with QND_CRASH_AT so the shim kills it there. A
        // follow-up command is then chosen by point modulo 3: point 1 runs sync, 2 runs install
        // skin, and 3 runs list --installed.
        Snapshot();
        const std::string countFile = m_saved.Path() + "/count";
        const CliOutcome counted = Cli(command, Shim({{"QND_CRASH_COUNT_FILE", countFile}}));
        ASSERT_EQ(counted.exitCode, 0) << Describe(counted);
        ASSERT_EQ(updatertest::CardDisagreements(InstallFolder()), std::vector<std::string>{});
        const long points = std::stol(testsupport::ReadFile(countFile));
        // Fewer points than least means the shim saw fewer card changes than this command makes,
        // so the table would cover too little.
        ASSERT_GE(points, static_cast<long>(least)) << "the shim did not see the card's changes";
        const std::vector<std::vector<std::string>> next = {
            {"list", "--installed"}, {"sync"}, {"install", "skin"}};
        for (long point = 1; point <= points; ++point) {
            SCOPED_TRACE("stopped before change " + std::to_string(point) + " of " + std::to_string(points));
            Restore();
            const CliOutcome stopped = Cli(command, Shim({{"QND_CRASH_AT", std::to_string(point)}}));
            // The rerun must end by SIGKILL, not a normal exit; otherwise the point was never
            // reached.
            ASSERT_EQ(stopped.signal, SIGKILL) << Describe(stopped);
            const std::vector<std::string>& then = next[static_cast<size_t>(point) % next.size()];
            const CliOutcome after = Cli(then);
            EXPECT_EQ(after.exitCode, 0) << Describe(after);
            EXPECT_EQ(updatertest::CardDisagreements(InstallFolder()), std::vector<std::string>{});
        }
    }

    std::map<std::string, std::string> Shim(std::map<std::string, std::string> environment) const
    {
        // Preloads the crash library and sets QND_CRASH_ROOT to the card, so counting and stopping
        // concern only changes under the card.
        environment["LD_PRELOAD"] = QND_CRASH_SHIM;
        environment["QND_CRASH_ROOT"] = m_card;
        return environment;
    }

    const SitePackage prague1{
        "prague", "1",   "map", {"maps"}, {{"up1.qmp", Bytes(60000, '1')}, {"up2.qmp", Bytes(40000, '2')}},
        0,        "maps"};
    // Version 2 changes the size and content of both files and adds a third, so an upgrade has to
    // replace files and create one.
    const SitePackage prague2{
        "prague",
        "2",
        "map",
        {"maps"},
        {{"up1.qmp", Bytes(61000, 'a')}, {"up2.qmp", Bytes(41000, 'b')}, {"up3.qmp", Bytes(5000, 'c')}},
        0,
        "maps"};
    const SitePackage voice{"voice", "1",     "voice", {"voices"}, {{"emma.vce", Bytes(30000, 'v')}},
                            0,       "voices"};
    const SitePackage skin{"skin", "1", "skin", {"skins"}, {{"night.skn", Bytes(20000, 's')}}, 0, "skins"};

    PackageSite site;
    testsupport::TempDir m_work;
    testsupport::TempDir m_saved;
    testsupport::TempDir m_folder;
    std::unique_ptr<testsupport::MountedCard> m_mounted;
    std::string m_card;
};

INSTANTIATE_TEST_SUITE_P(Cards, CrashTableTest, testing::Values(Card::Folder, Card::Exfat),
                         [](const auto& info) { return info.param == Card::Folder ? "Folder" : "Exfat"; });

TEST_P(CrashTableTest, Install)
{
    RunTable({"install", "prague", "voice"}, 6);
}

TEST_P(CrashTableTest, Upgrade)
{
    ASSERT_EQ(Cli({"install", "prague", "voice"}).exitCode, 0);
    // Publishing prague 2 beside prague 1 and syncing gives install prague a newer version to move
    // to.
    Publish({prague1, prague2, voice, skin});
    ASSERT_EQ(Cli({"sync"}).exitCode, 0);
    RunTable({"install", "prague"}, 6);
}

TEST_P(CrashTableTest, Removal)
{
    ASSERT_EQ(Cli({"install", "prague", "voice"}).exitCode, 0);
    // Removal is required to show at least 3 points, fewer than install and upgrade require.
    RunTable({"remove", "prague", "voice"}, 3);
}

} // namespace
