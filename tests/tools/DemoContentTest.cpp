/*
 * Checks that WriteDemoContent produces a package folder that CatalogueBuilder loads and writes
 * without trouble. It checks what the demo set covers: all seven package types, English, Czech and
 * German names, a group tree, and small files. It also checks that two generations give
 * byte-identical catalogues, and that a rerun replaces the tool's own earlier output but refuses a
 * folder that holds other files. Each test gets a fresh TempDir through the fixture.
 */
#include "quendel_server/DemoContent.h"

#include "quendel_server/CatalogueBuilder.h"
#include "support/TempDir.h"

#include <filesystem>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <set>

namespace {

using namespace quendelserver;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

class DemoContentTest : public testing::Test
{
protected:
    // Generates the demo packages folder into work/<name> and loads it.
    bool Prepare(const std::string& name, CatalogueBuilder& builder)
    {
        // The && short-circuits, so Load is never attempted on a folder that failed to generate,
        // and a false result may come from either step.
        return WriteDemoContent(QND_DEMO_PACKAGES_DIR, work / name) && builder.Load(work / name);
    }

    TempDir work;
};

TEST_F(DemoContentTest, DemoCatalogueHasEveryKindInThreeLanguages)
{
    CatalogueBuilder builder;
    // On failure the builder's collected errors are printed, which names the offending package
    // file rather than just reporting false.
    ASSERT_TRUE(Prepare("packages", builder)) << testing::PrintToString(builder.Errors());
    ASSERT_TRUE(builder.Write(work / "site", "http://127.0.0.1:8642/"));

    std::set<std::string> types;
    for (const CataloguePackage& package : builder.Packages()) {
        types.insert(package.type);
        for (const char* tag : {"en", "cs", "de"})
            EXPECT_TRUE(package.displayName.texts.contains(tag)) << package.name << " " << tag;
        EXPECT_FALSE(package.groups.empty()) << package.name;
        for (const CatalogueFile& file : package.files)
            EXPECT_LE(file.size, 512u * 1024) << package.name << "/" << file.path;
    }
    // UnorderedElementsAre demands exactly these seven types: a missing type fails, and so does
    // any extra type.
    EXPECT_THAT(types,
                testing::UnorderedElementsAre("app", "map", "voice", "skin", "font", "app-data", "l10n"));
    for (const CatalogueGroup& group : builder.Groups())
        for (const char* tag : {"en", "cs", "de"})
            EXPECT_TRUE(group.displayName.texts.contains(tag)) << group.name << " " << tag;

    // The first package of type "app" is the one whose files are inspected; the ASSERT stops the
    // test if the demo set has none.
    const auto app = std::find_if(builder.Packages().begin(), builder.Packages().end(),
                                  [](const CataloguePackage& p) { return p.type == "app"; });
    ASSERT_NE(app, builder.Packages().end());
    std::set<std::string> appFiles;
    for (const CatalogueFile& file : app->files)
        appFiles.insert(file.path);
    EXPECT_TRUE(appFiles.contains("Quendel.exe") && appFiles.contains("cvars.bin"));
    // The generated executable must start with the "MZ" executable signature, not just have the
    // right name.
    EXPECT_TRUE(ReadFile(work / "packages/quendel-app/Quendel.exe").starts_with("MZ"));

    // Continents below the maps group, countries below the continents.
    std::map<std::string, std::string> parents;
    for (const CatalogueGroup& group : builder.Groups())
        parents[group.name] = group.parent;
    // operator[] inserts an empty parent for a name it lacks, so a missing group fails here as a
    // mismatch rather than crashing.
    EXPECT_EQ(parents["europe"], "maps");
    EXPECT_EQ(parents["north-america"], "maps");
    std::set<std::string> european;
    for (const CataloguePackage& package : builder.Packages())
        if (std::find(package.groups.begin(), package.groups.end(), "europe") != package.groups.end())
            european.insert(package.name);
    // IsSupersetOf lets the demo set hold more European maps than these three; only their presence
    // is required.
    EXPECT_THAT(european, testing::IsSupersetOf({"map-cz", "map-de", "map-at"}));
}

// Generates the content twice into separate folders and builds each one. Both the default
// catalogue and updates.1031.xml must then match byte for byte, so nothing in the output may vary
// between runs or with the destination folder.
TEST_F(DemoContentTest, GeneratesTheSameFilesEveryTime)
{
    CatalogueBuilder first;
    CatalogueBuilder second;
    ASSERT_TRUE(Prepare("first", first));
    ASSERT_TRUE(Prepare("second", second));
    ASSERT_TRUE(first.Write(work / "site-first", "http://h/"));
    ASSERT_TRUE(second.Write(work / "site-second", "http://h/"));
    EXPECT_EQ(ReadFile(work / "site-first/updates.xml"), ReadFile(work / "site-second/updates.xml"));
    EXPECT_EQ(ReadFile(work / "site-first/updates.1031.xml"),
              ReadFile(work / "site-second/updates.1031.xml"));
}

// A stray subfolder added inside earlier output is gone after regeneration. A folder holding a
// file the generator did not write makes WriteDemoContent return false. That foreign file is left
// intact and groups.ini is not written there.
TEST_F(DemoContentTest, ReplacesItsOwnOutputButNoForeignFolder)
{
    CatalogueBuilder builder;
    ASSERT_TRUE(Prepare("packages", builder));
    WriteFile(work / "packages/stale/package.ini", "left over");
    // The same builder loads a second time; if Load fails, its errors are printed.
    ASSERT_TRUE(Prepare("packages", builder)) << testing::PrintToString(builder.Errors());
    EXPECT_FALSE(std::filesystem::exists(work / "packages/stale"));

    WriteFile(work / "mine/notes.txt", "mine");
    EXPECT_FALSE(WriteDemoContent(QND_DEMO_PACKAGES_DIR, work / "mine"));
    EXPECT_EQ(ReadFile(work / "mine/notes.txt"), "mine");
    EXPECT_FALSE(std::filesystem::exists(work / "mine/groups.ini"));
}

} // namespace
