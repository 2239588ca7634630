// Two memory cards and one working folder (the default, which the wizard and
// quendel-cli share): each card works in a copy of its own on the PC, so
// that runs on both at once keep each card's record to its own files.

#include "cli/CliRunner.h"
#include "cli/DemoSite.h"
#include "support/TempDir.h"
#include "support/engine/CardAgreement.h"

#include <filesystem>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <memory>

namespace {

using namespace clitest;
using testsupport::TempDir;

constexpr const char* kApplicationFolder = "/Trevandor Car Navigation";

class WorkingCopyTest : public testing::Test
{
protected:
    std::vector<std::string> Arguments(const TempDir& card, std::vector<std::string> command) const
    {
        std::vector<std::string> arguments = {"--work-dir", work.Path(), "--lang", "1033",
                                              "--server",   site.Url(),  "--card", card.Path()};
        arguments.insert(arguments.end(), command.begin(), command.end());
        return arguments;
    }
    std::map<std::string, std::string> Environment() const { return {{"QND_CARD_DIRS", ""}}; }

    DemoSite site;
    TempDir work;
    TempDir cardA;
    TempDir cardB;
};

TEST_F(WorkingCopyTest, TwoCardsAtOnceEachKeepTheirOwnRecord)
{
    ASSERT_TRUE(site.Ok());
    for (const TempDir* card : {&cardA, &cardB}) {
        const CliOutcome synced = RunCli(Arguments(*card, {"sync"}), Environment());
        ASSERT_EQ(synced.exitCode, 0) << Describe(synced);
    }
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const bool installing = round % 2 == 0;
        const std::string verb = installing ? "install" : "remove";
        CliProcess onA(Arguments(cardA, {verb, "map-cz"}), Environment());
        CliProcess onB(Arguments(cardB, {verb, "voice-en-emma"}), Environment());
        const CliOutcome a = onA.Wait();
        const CliOutcome b = onB.Wait();
        ASSERT_EQ(a.exitCode, 0) << Describe(a);
        ASSERT_EQ(b.exitCode, 0) << Describe(b);

        const std::vector<std::string> application = {"quendel-app 3.2.0"};
        std::vector<std::string> onCardA = application;
        std::vector<std::string> onCardB = application;
        if (installing) {
            onCardA = {"map-cz 2024.06", "quendel-app 3.2.0"};
            onCardB = {"quendel-app 3.2.0", "voice-en-emma 1.4"};
        }
        EXPECT_EQ(updatertest::InstalledOnCard(cardA.Path() + kApplicationFolder), onCardA);
        EXPECT_EQ(updatertest::InstalledOnCard(cardB.Path() + kApplicationFolder), onCardB);
        EXPECT_EQ(updatertest::CardDisagreements(cardA.Path() + kApplicationFolder),
                  std::vector<std::string>{});
        EXPECT_EQ(updatertest::CardDisagreements(cardB.Path() + kApplicationFolder),
                  std::vector<std::string>{});
    }
    // One working copy each, below the shared working folder.
    std::vector<std::string> copies;
    for (const auto& entry : std::filesystem::directory_iterator(work / "targets"))
        copies.push_back(entry.path().filename().string());
    EXPECT_EQ(copies.size(), 2u);
    EXPECT_FALSE(std::filesystem::exists(work / "packages")) << "no shared copy";
}

// What an earlier release kept for every card in the working folder itself
// goes to the first card opened, where its downloads are used again.
TEST_F(WorkingCopyTest, DownloadsOfTheSharedLayoutAreUsedAgain)
{
    ASSERT_TRUE(site.Ok());
    ASSERT_EQ(RunCli(Arguments(cardA, {"sync"}), Environment()).exitCode, 0);
    const CliOutcome first = RunCli(Arguments(cardA, {"install", "map-cz"}), Environment());
    ASSERT_EQ(first.exitCode, 0) << Describe(first);
    // The shared layout of before: downloads/ and a copy of the database in the working folder.
    std::filesystem::path own;
    for (const auto& entry : std::filesystem::directory_iterator(work / "targets"))
        own = entry.path();
    ASSERT_TRUE(std::filesystem::is_directory(own / "downloads"));
    std::filesystem::rename(own / "downloads", work / "downloads");
    std::filesystem::remove_all(work / "targets");
    testsupport::WriteFile(work / "packages", "an old copy");

    ASSERT_EQ(RunCli(Arguments(cardB, {"sync"}), Environment()).exitCode, 0);
    EXPECT_FALSE(std::filesystem::exists(work / "downloads"));
    EXPECT_FALSE(std::filesystem::exists(work / "packages"));
    std::vector<std::string> kept;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(work / "targets"))
        if (entry.is_regular_file() && entry.path().string().find("/downloads/") != std::string::npos)
            kept.push_back(entry.path().filename().string());
    EXPECT_THAT(kept, testing::Contains("cz.qmp"));
}

} // namespace
