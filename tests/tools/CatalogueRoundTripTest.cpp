// The installer's own catalogue parser must read back exactly what the
// builder wrote: names, versions, types, sizes, checksums, addresses, groups.

#include "quendel_server/CatalogueBuilder.h"
#include "quendel_server/DemoContent.h"
#include "support/TempDir.h"
#include "updaterlib/PackageParser.h"

#include <gtest/gtest.h>
#include <map>

namespace {

using namespace quendelserver;
using testsupport::TempDir;

class CatalogueRoundTripTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(WriteDemoContent(QND_DEMO_PACKAGES_DIR, work / "packages"));
        ASSERT_TRUE(builder.Load(work / "packages"));
        ASSERT_TRUE(builder.Write(work / "site", "http://127.0.0.1:8642/"));
    }

    static const updaterlib::Package* Find(const updaterlib::PackageParser& parser, const std::string& name)
    {
        for (const updaterlib::Package& p : parser.Packages())
            if (p.name == name)
                return &p;
        return nullptr;
    }

    TempDir work;
    CatalogueBuilder builder;
};

TEST_F(CatalogueRoundTripTest, ParserReadsBackEveryPackageWithItsFiles)
{
    updaterlib::PackageParser parser;
    ASSERT_TRUE(parser.ParseFile(work / "site/updates.xml"));
    EXPECT_TRUE(parser.ErrorMessage().empty());
    ASSERT_EQ(parser.Packages().size(), builder.Packages().size());

    for (const CataloguePackage& built : builder.Packages()) {
        SCOPED_TRACE(built.name);
        const updaterlib::Package* parsed = Find(parser, built.name);
        ASSERT_NE(parsed, nullptr);
        EXPECT_EQ(parsed->version, built.version);
        EXPECT_EQ(parsed->type, updaterlib::PackageParser::ParseType(built.type.c_str()));
        EXPECT_NE(parsed->type, 0);
        EXPECT_EQ(parsed->size, built.size);
        EXPECT_EQ(parsed->mandatory, built.required);
        EXPECT_EQ(parsed->translation, built.displayName.In("en"));
        EXPECT_EQ(parsed->groups, built.groups);

        std::map<std::string, const updaterlib::PackageFile*> files;
        for (const updaterlib::PackageFile& f : parsed->files)
            files[f.path] = &f;
        ASSERT_EQ(files.size(), built.files.size());
        for (const CatalogueFile& file : built.files) {
            SCOPED_TRACE(file.path);
            ASSERT_TRUE(files.count(file.path));
            const updaterlib::PackageFile& f = *files[file.path];
            EXPECT_EQ(updaterlib::Md5ToText(f.md5), file.md5);
            EXPECT_EQ(f.url.rfind("http://127.0.0.1:8642/files/", 0), 0u) << f.url;
            EXPECT_TRUE(updaterlib::PackageParser::IsSafeRelativePath(f.path));
        }
    }
}

TEST_F(CatalogueRoundTripTest, ParserReadsBackTheGroupTreeAndTranslations)
{
    updaterlib::PackageParser english;
    ASSERT_TRUE(english.ParseFile(work / "site/updates.xml"));
    ASSERT_EQ(english.Groups().size(), builder.Groups().size());
    std::map<std::string, const updaterlib::PackageGroup*> groups;
    for (const updaterlib::PackageGroup& g : english.Groups())
        groups[g.name] = &g;
    for (const CatalogueGroup& built : builder.Groups()) {
        SCOPED_TRACE(built.name);
        ASSERT_TRUE(groups.count(built.name));
        EXPECT_EQ(groups[built.name]->parentName, built.parent);
        EXPECT_EQ(groups[built.name]->required != 0, built.requiredOne);
        EXPECT_EQ(groups[built.name]->translation, built.displayName.In("en"));
    }

    // The Czech catalogue carries the same packages under their Czech names.
    updaterlib::PackageParser czech;
    ASSERT_TRUE(czech.ParseFile(work / "site/updates.1029.xml"));
    ASSERT_EQ(czech.Packages().size(), builder.Packages().size());
    bool anyDiffers = false;
    for (const CataloguePackage& built : builder.Packages()) {
        const updaterlib::Package* parsed = Find(czech, built.name);
        ASSERT_NE(parsed, nullptr);
        EXPECT_EQ(parsed->translation, built.displayName.In("cs"));
        anyDiffers |= built.displayName.In("cs") != built.displayName.In("en");
    }
    EXPECT_TRUE(anyDiffers);
}

} // namespace
