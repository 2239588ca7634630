/*
 * Tests CatalogueBuilder by loading the SmallPackages fixture folder, writing catalogues into a
 * temporary folder under a fixed base address, and parsing the XML that results. The tests cover
 * the element and attribute contents, one catalogue per language, sizes and checksums that match
 * the copied files, rebuilding over earlier output while refusing a folder the builder did not
 * write, and Load failures that name the file and line and are also logged. Each TEST_F gets a
 * fresh fixture, so edits made through ReplaceLine or filesystem calls stay within one test.
 */
#include "quendel_server/CatalogueBuilder.h"

#include "libs/common/debug/Log.h"
#include "support/CaptureSink.h"
#include "support/TempDir.h"
#include "tools/SmallPackages.h"
#include "tools/XmlTree.h"

#include <filesystem>
#include <functional>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using namespace tools_test;
using quendelserver::CatalogueBuilder;
using testing::HasSubstr;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

// Never connected to; it only prefixes the addresses written into the catalogues, so the tests can
// check that prefix and strip it.
constexpr const char* kBaseUrl = "http://updates.example:8642/";

class CatalogueBuilderTest : public testing::Test
{
protected:
    // Builds the small packages folder into `out`; the English catalogue, or null.
    std::unique_ptr<XmlNode> Build(const std::string& catalogue = "updates.xml")
    {
        // EXPECT rather than ASSERT because ASSERT cannot be used in a function that returns a
        // value. A failed Load, Write or parse is reported together with the builder's errors, and
        // the null document that follows is caught by the callers' ASSERT_TRUE.
        CatalogueBuilder builder;
        EXPECT_TRUE(builder.Load(packages.Root())) << testing::PrintToString(builder.Errors());
        EXPECT_TRUE(builder.Write(out.Path(), kBaseUrl)) << testing::PrintToString(builder.Errors());
        std::string error;
        auto document = ParseXml(ReadFile(out / catalogue), &error);
        EXPECT_TRUE(document) << catalogue << ": " << error;
        return document;
    }

    static const XmlNode* PackageNamed(const XmlNode& document, const std::string& name)
    {
        // Returns the first package whose name attribute matches, or null. The document must have
        // a packages element, because One's result is dereferenced.
        for (const XmlNode* package : document.One("packages")->All("package"))
            if (package->Attribute("name") == name)
                return package;
        return nullptr;
    }

    static const XmlNode* GroupNamed(const XmlNode& document, const std::string& name)
    {
        // Same search as PackageNamed, over the groups element.
        for (const XmlNode* group : document.One("groups")->All("group"))
            if (group->Attribute("name") == name)
                return group;
        return nullptr;
    }

    SmallPackages packages;
    TempDir out;
};

TEST_F(CatalogueBuilderTest, WritesEveryElementAndAttributeTheManifestsGive)
{
    const auto document = Build();
    ASSERT_TRUE(document);
    EXPECT_EQ(document->name, "updates");

    const XmlNode* europe = GroupNamed(*document, "europe");
    ASSERT_TRUE(europe);
    EXPECT_EQ(europe->Attribute("type"), "map");
    EXPECT_EQ(europe->Attribute("required"), "one");
    EXPECT_EQ(europe->TextOf("in-group"), "maps");
    EXPECT_EQ(europe->TextOf("display-name"), "Europe");
    EXPECT_EQ(europe->One("display-name")->Attribute("xml:lang"), "en");
    EXPECT_EQ(europe->TextOf("description"), "Countries of Europe");
    const XmlNode* application = GroupNamed(*document, "application");
    ASSERT_TRUE(application);
    // The application group sets none of these, and the test expects "<absent>" for each, which is
    // not the same as an empty value.
    EXPECT_EQ(application->Attribute("type"), "<absent>");
    EXPECT_EQ(application->Attribute("required"), "<absent>");
    EXPECT_EQ(application->TextOf("in-group"), "<absent>");

    const XmlNode* map = PackageNamed(*document, "map-cz");
    ASSERT_TRUE(map);
    EXPECT_EQ(map->Attribute("version"), "2024.06");
    EXPECT_EQ(map->Attribute("type"), "map");
    EXPECT_EQ(map->Attribute("required"), "false");
    EXPECT_EQ(map->Attribute("recommended"), "true");
    // Quotes, an ampersand and angle brackets must come back unchanged after writing and parsing,
    // so the builder has to escape them in the XML.
    EXPECT_EQ(map->TextOf("display-name"), "Czech \"Republic\" & <Co>");
    EXPECT_EQ(map->TextOf("country"), "CZE");
    EXPECT_EQ(map->TextOf("brand"), "Trevandor");
    EXPECT_EQ(map->TextOf("trial"), "30");
    // The base address followed by files/, the package name and its version, ending in a slash.
    EXPECT_EQ(map->TextOf("baseurl"), std::string(kBaseUrl) + "files/map-cz/2024.06/");
    std::vector<std::string> groups;
    for (const XmlNode* group : map->All("in-group"))
        groups.push_back(group->text);
    // One in-group element per group named in the manifest, in the manifest's order: "groups =
    // europe, maps".
    EXPECT_THAT(groups, testing::ElementsAre("europe", "maps"));
    ASSERT_TRUE(map->One("map"));
    EXPECT_EQ(map->One("map")->Attribute("format"), "0x1A");
    EXPECT_EQ(map->One("map")->Attribute("provider"), "OS");
    EXPECT_EQ(map->One("map")->Attribute("release"), "2015");
    const auto files = map->All("file");
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[1]->TextOf("path"), "sub dir/Plzeň.idx");
    EXPECT_EQ(files[1]->One("path")->Attribute("dstdir"), "maps/eu");
    // The path keeps the space and the non-ASCII letter as written, while the url percent-encodes
    // them.
    EXPECT_EQ(files[1]->TextOf("url"),
              std::string(kBaseUrl) + "files/map-cz/2024.06/sub%20dir/Plze%C5%88.idx");

    const XmlNode* navi = PackageNamed(*document, "navi");
    ASSERT_TRUE(navi);
    EXPECT_EQ(navi->Attribute("type"), "app");
    EXPECT_EQ(navi->Attribute("required"), "true");
    EXPECT_EQ(navi->Attribute("recommended"), "false");
    // Without a display name the installer would show an empty name.
    EXPECT_EQ(navi->TextOf("display-name"), "navi");
    EXPECT_EQ(navi->TextOf("description"), "Tom & Jerry's <b>navigator</b>");
    EXPECT_EQ(navi->TextOf("country"), "<absent>");
    EXPECT_EQ(navi->TextOf("map"), "<absent>");
    // navi's first file names no destination folder, so no dstdir attribute is written.
    EXPECT_EQ(navi->All("file")[0]->One("path")->Attribute("dstdir"), "<absent>");
}

TEST_F(CatalogueBuilderTest, SizesAndChecksumsMatchTheFilesServed)
{
    const auto document = Build();
    ASSERT_TRUE(document);
    int checked = 0;
    for (const XmlNode* package : document->One("packages")->All("package")) {
        uint64_t total = 0;
        // Relies on each package folder in the fixture being named after its package.
        const std::string folder = packages / package->Attribute("name");
        for (const XmlNode* file : package->All("file")) {
            const std::string source = ReadFile(folder + "/" + file->TextOf("path"));
            EXPECT_EQ(file->TextOf("checksum"), Md5Hex(source)) << file->TextOf("path");
            // The address names the laid-out copy below the output folder.
            std::string address = file->TextOf("url");
            ASSERT_TRUE(address.starts_with(kBaseUrl));
            address.erase(0, std::string(kBaseUrl).size());
            // Undoes only the two escapes the fixture's file names need, which turns the address
            // back into a path below the output folder. The copy found there must equal the source
            // byte for byte.
            for (const auto& [encoded, plain] : {std::pair{"%20", " "}, {"%C5%88", "ň"}})
                for (size_t at; (at = address.find(encoded)) != std::string::npos;)
                    address.replace(at, std::string(encoded).size(), plain);
            EXPECT_EQ(ReadFile(out / address), source) << address;
            total += source.size();
            ++checked;
        }
        // The package size is the sum of its files' byte counts.
        EXPECT_EQ(package->TextOf("size"), std::to_string(total)) << package->Attribute("name");
    }
    // Four files in all: two in map-cz and two in navi.
    EXPECT_EQ(checked, 4);

    // A value known without any code: the MD5 of "abc".
    const XmlNode* abc = PackageNamed(*document, "navi")->All("file")[1];
    EXPECT_EQ(abc->TextOf("path"), "abc.txt");
    EXPECT_EQ(abc->TextOf("checksum"), "900150983cd24fb0d6963f7d28e17f72");
}

TEST_F(CatalogueBuilderTest, WritesOneCataloguePerLanguageFallingBackToEnglish)
{
    // The returned English document is not needed here; the call only writes every catalogue, and
    // the loop reads them afterwards.
    Build();
    struct Case
    {
        const char* catalogue;
        const char* lang;
        const char* europe;
        const char* map;
        const char* europeDescription;
    };
    // cs has its own names for both europe and the map. de names only europe and falls back to
    // English for the map. The description has no translation, so it is English in every
    // catalogue.
    const Case cases[] = {
        {"updates.xml", "en", "Europe", "Czech \"Republic\" & <Co>", "Countries of Europe"},
        {"updates.1029.xml", "cs", "Evropa", "Česká republika", "Countries of Europe"},
        {"updates.1031.xml", "de", "Europa", "Czech \"Republic\" & <Co>", "Countries of Europe"},
    };
    for (const Case& c : cases) {
        const auto document = ParseXml(ReadFile(out / c.catalogue));
        ASSERT_TRUE(document) << c.catalogue;
        const XmlNode* europe = GroupNamed(*document, "europe");
        const XmlNode* map = PackageNamed(*document, "map-cz");
        ASSERT_TRUE(europe && map) << c.catalogue;
        EXPECT_EQ(europe->TextOf("display-name"), c.europe) << c.catalogue;
        EXPECT_EQ(europe->One("display-name")->Attribute("xml:lang"), c.lang) << c.catalogue;
        EXPECT_EQ(europe->TextOf("description"), c.europeDescription) << c.catalogue;
        EXPECT_EQ(map->TextOf("display-name"), c.map) << c.catalogue;
    }
    // Only languages that some text is written in get a catalogue.
    EXPECT_FALSE(std::filesystem::exists(out / "updates.1045.xml"));
    // Four entries: the three catalogues and the files folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(out.Path()), {}), 4);
}

TEST_F(CatalogueBuilderTest, ReplacesItsEarlierOutputButNoForeignFolder)
{
    Build();
    // The second build goes into the same output folder, so the laid-out copy of the removed navi
    // package must be deleted while map-cz's file stays.
    std::filesystem::remove_all(packages / "navi");
    packages.ReplaceLine("map-cz/package.ini", "groups = europe, maps", "groups = europe");
    Build();
    EXPECT_FALSE(std::filesystem::exists(out / "files/navi"));
    EXPECT_TRUE(std::filesystem::exists(out / "files/map-cz/2024.06/cz.qmp"));

    // A folder that holds a file the builder did not write is refused before anything is written,
    // and its file is left untouched.
    TempDir foreign;
    WriteFile(foreign / "notes.txt", "mine");
    CatalogueBuilder builder;
    ASSERT_TRUE(builder.Load(packages.Root()));
    EXPECT_FALSE(builder.Write(foreign.Path(), kBaseUrl));
    ASSERT_EQ(builder.Errors().size(), 1u);
    EXPECT_THAT(builder.Errors()[0], HasSubstr("holds 'notes.txt', which the builder did not write"));
    EXPECT_EQ(ReadFile(foreign / "notes.txt"), "mine");
    EXPECT_FALSE(std::filesystem::exists(foreign / "updates.xml"));

    // Errors()[0] is checked here, so the error list must start afresh with each Write call rather
    // than keep the earlier notes.txt error.
    EXPECT_FALSE(builder.Write(out / "other", "ftp://updates.example/"));
    EXPECT_THAT(builder.Errors()[0], HasSubstr("must start with http:// or https://"));
}

TEST_F(CatalogueBuilderTest, BaseAddressGetsItsTrailingSlash)
{
    CatalogueBuilder builder;
    ASSERT_TRUE(builder.Load(packages.Root()));
    // A base address without a trailing slash gets one before files/.
    ASSERT_TRUE(builder.Write(out.Path(), "http://host/catalogue"));
    const auto document = ParseXml(ReadFile(out / "updates.xml"));
    ASSERT_TRUE(document);
    EXPECT_EQ(PackageNamed(*document, "navi")->All("file")[0]->TextOf("url"),
              "http://host/catalogue/files/navi/1.0/Navi.exe");
}

// Each case breaks the small packages folder in one place; the builder must
// refuse it, name the file and line, and write nothing.
TEST_F(CatalogueBuilderTest, RefusesBrokenInputWithAClearMessage)
{
    const std::string map = "map-cz/package.ini";
    struct Case
    {
        const char* what;
        std::function<void(SmallPackages&)> breakIt;
        std::string message;
    };
    // The closure captures by value, so each case's edit can run later against that case's own
    // fresh SmallPackages.
    const auto replace = [](std::string file, std::string line, std::string by) {
        return [=](SmallPackages& p) { p.ReplaceLine(file, line, by); };
    };
    const Case cases[] = {
        {"line without '='", replace(map, "country = CZE", "country CZE"),
         map + ":8: expected 'key = value', found 'country CZE'"},
        {"unknown key", replace(map, "country = CZE", "colour = red"), map + ":8: unknown key 'colour'"},
        {"key given twice", replace(map, "country = CZE", "brand = Other"),
         map + ":9: 'brand' is given twice (first on line 8)"},
        {"unknown type", replace(map, "type = map", "type = maps"), map + ":3: unknown type 'maps'"},
        {"bad boolean", replace(map, "recommended = yes", "recommended = maybe"),
         map + ":4: 'recommended' is true or false, not 'maybe'"},
        {"unknown language", replace(map, "display-name.cs = Česká republika", "display-name.xx = ?"),
         map + ":7: unknown language 'xx'"},
        {"bad map format", replace(map, "format = 0x1A", "format = 1G"),
         map + ":14: map format is a hexadecimal"},
        {"unknown provider", replace(map, "provider = OS", "provider = XX"),
         map + ":15: unknown map provider 'XX'"},
        {"bad map release", replace(map, "release = 2015", "release = 20x5"),
         map + ":16: map release is a decimal number"},
        {"missing name", replace(map, "name = map-cz", "# no name"), map + ": 'name' is missing"},
        {"name with a slash", replace(map, "name = map-cz", "name = maps/cz"),
         map + ":1: 'name' may hold only letters"},
        {"version that leaves its folder", replace(map, "version = 2024.06", "version = .."),
         map + ":2: 'version' may hold only letters"},
        {"missing file", replace(map, "cz.qmp", "cz.qmp\nmissing.qmp"),
         map + ":20: file 'missing.qmp' not found in "},
        {"file outside the package", replace(map, "cz.qmp", "../navi/abc.txt"),
         map + ":19: '../navi/abc.txt' is not a relative path inside the package folder"},
        {"file listed twice", replace(map, "cz.qmp", "cz.qmp\ncz.qmp"),
         map + ":20: file 'cz.qmp' is listed twice (first on line 19)"},
        {"unknown section", replace(map, "[files]", "[other]"), map + ":18: unknown section [other]"},
        {"files section twice", replace(map, "[files]", "[files]\n[files]"),
         map + ":19: [files] is given twice (first on line 18)"},
        {"section without a name", replace(map, "[map]", "[ ]"),
         map + ":13: a section header is written [name]"},
        {"undefined group", replace(map, "groups = europe, maps", "groups = europe, asia"),
         map + ":5: group 'asia' is not defined in "},
        {"undefined parent group", replace("groups.ini", "parent = maps", "parent = world"),
         "groups.ini:9: parent 'world' of group 'europe' is not defined"},
        {"groups in a ring", replace("groups.ini", "[maps]", "[maps]\nparent = europe"),
         "groups.ini:4: group 'maps' is its own ancestor"},
        {"bad group requirement", replace("groups.ini", "required = one", "required = all"),
         "groups.ini:12: group 'required' is one or none, not 'all'"},
        {"same package twice",
         [](SmallPackages& p) {
             // The copy's manifest defines the same name and version as map-cz, so the two clash.
             std::filesystem::copy(p / "map-cz", p / "map-cz-copy", std::filesystem::copy_options::recursive);
         },
         "map-cz-copy/package.ini: package 'map-cz' version '2024.06' is also defined in "},
        {"folder without manifest", [](SmallPackages& p) { std::filesystem::create_directory(p / "stray"); },
         "stray: no package.ini in this package folder"},
        {"text that is not UTF-8", replace(map, "country = CZE", "country = \xc8R"),
         map + ":8: not UTF-8 text"},
    };
    // Each case breaks its own fresh copy, so the cases do not affect one another.
    for (const Case& c : cases) {
        SmallPackages broken;
        c.breakIt(broken);
        testsupport::CaptureSink sink("CatalogueBuilder", common::debug::LogError);
        CatalogueBuilder builder;
        EXPECT_FALSE(builder.Load(broken.Root())) << c.what;
        EXPECT_THAT(builder.Errors(), testing::Contains(HasSubstr(c.message))) << c.what;
        // Every error the builder returns must also have been logged as an error on its channel,
        // no more and no fewer.
        EXPECT_EQ(sink.Messages("CatalogueBuilder"), builder.Errors()) << c.what;
        // After a failed Load, Write must fail too and leave no catalogue in the shared output
        // folder.
        EXPECT_FALSE(builder.Write(out.Path(), kBaseUrl)) << c.what;
        EXPECT_FALSE(std::filesystem::exists(out / "updates.xml")) << c.what;
    }
}

TEST_F(CatalogueBuilderTest, ReportsEveryProblemAtOnce)
{
    // Three separate faults in three files: Load must not stop at the first, and the order of the
    // reports is not checked.
    packages.ReplaceLine("map-cz/package.ini", "type = map", "type = maps");
    packages.ReplaceLine("navi/package.ini", "abc.txt", "gone.txt");
    packages.ReplaceLine("groups.ini", "parent = maps", "parent = world");
    CatalogueBuilder builder;
    EXPECT_FALSE(builder.Load(packages.Root()));
    EXPECT_THAT(builder.Errors(), testing::UnorderedElementsAre(HasSubstr("unknown type 'maps'"),
                                                                HasSubstr("file 'gone.txt' not found"),
                                                                HasSubstr("parent 'world'")));
}

} // namespace
