/*
 * Tests the parser that turns an update catalogue in XML into lists of packages and groups. Each
 * case writes a document into its own temporary directory, runs PackageParser::ParseFile on it,
 * and copies the result flag, status, both lists and the server error fields into a Parsed
 * snapshot. Catalogue wraps the fragments in an `<updates version="2">` document, and
 * WithAttributes builds a minimal package element, so each test varies one attribute or child. The
 * cases cover how attribute and element text becomes numbers, which elements count in which place,
 * how a file path leading out of its folder drops its package, and the status for missing, broken
 * or foreign documents.
 */
#include "updaterlib/PackageParser.h"

#include "support/CaptureSink.h"
#include "support/TempDir.h"
#include "updaterlib/MapProviders.h"

#include <gtest/gtest.h>

namespace {

using namespace updaterlib;
using testsupport::CaptureSink;
using testsupport::TempDir;

// Everything the parser exposes after one ParseFile call, copied out so the assertions don't need
// the parser or its directory.
struct Parsed
{
    bool ok = false;
    // Values the tests expect: 1 after a successful parse, 8 for unreadable or foreign XML, 16
    // when the file does not exist.
    int status = 0;
    std::vector<Package> packages;
    std::vector<PackageGroup> groups;
    std::string error;
    std::string errorTitle;
    int errorCode = 0;
};

Parsed ParseText(const std::string& document)
{
    TempDir dir;
    testsupport::WriteFile(dir / "updates.xml", document);
    PackageParser parser;
    Parsed result;
    // The return value is kept apart from Status: success goes with status 1, failure with 8 or
    // 16.
    result.ok = parser.ParseFile(dir / "updates.xml");
    result.status = parser.Status();
    result.packages = parser.Packages();
    result.groups = parser.Groups();
    result.error = parser.ErrorMessage();
    result.errorTitle = parser.ErrorTitle();
    result.errorCode = parser.ErrorCode();
    return result;
}

// Groups default to empty, so package-only tests still get an empty groups element; the root name
// must be lowercase `updates` (see WellFormedDocumentsOfAnotherKindAreNoCatalogue).
std::string Catalogue(const std::string& packages, const std::string& groups = "")
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<updates version=\"2\">\n<packages>\n" + packages
           + "</packages>\n<groups>\n" + groups + "</groups>\n</updates>\n";
}

Package ParseOnePackage(const std::string& packageElement)
{
    // EXPECT rather than ASSERT, so a bad element reports its own text and the caller's field
    // checks still run.
    const Parsed parsed = ParseText(Catalogue(packageElement));
    EXPECT_TRUE(parsed.ok);
    EXPECT_EQ(parsed.packages.size(), 1u) << packageElement;
    // Returns a default Package when nothing parsed, so the caller compares against defaults
    // instead of indexing an empty vector.
    return parsed.packages.empty() ? Package() : parsed.packages[0];
}

std::string WithAttributes(const std::string& attributes, const std::string& body = "")
{
    // The name and version are fixed at "p" and "1"; the extra attributes go after them and the
    // body inside the element.
    return "<package name=\"p\" version=\"1\" " + attributes + ">" + body + "</package>";
}

TEST(PackageParserTest, PackageTypeAttribute)
{
    // Matching is exact and case-sensitive: "APP" and "app " (trailing space) give 0, the same as
    // empty or absent text. "app" and "application" both give 1, and "l10n" and "l18n" both give
    // 8.
    const std::pair<const char*, int> cases[] = {
        {"app", 1},  {"application", 1}, {"APP", 0},  {"skin", 2}, {"map", 3}, {"voice", 4},
        {"font", 5}, {"app-data", 6},    {"l10n", 8}, {"l18n", 8}, {"", 0},    {"app ", 0},
    };
    for (const auto& [text, type] : cases) {
        EXPECT_EQ(ParseOnePackage(WithAttributes(std::string("type=\"") + text + "\"")).type, type) << text;
        // The same text goes on a group as well, so packages and groups must share one mapping.
        const Parsed parsed =
            ParseText(Catalogue("", std::string("<group name=\"g\" type=\"") + text + "\"/>"));
        ASSERT_EQ(parsed.groups.size(), 1u);
        EXPECT_EQ(parsed.groups[0].type, type) << text;
    }
    EXPECT_EQ(ParseOnePackage(WithAttributes("")).type, 0);
}

TEST(PackageParserTest, BooleanAttributes)
{
    // "true" in any letter case and "1" count as true; "yes", "0" and empty text count as false.
    const std::pair<const char*, bool> cases[] = {
        {"true", true}, {"1", true},  {"True", true}, {"TRUE", true},
        {"yes", false}, {"0", false}, {"", false},
    };
    for (const auto& [text, expected] : cases) {
        // Both attributes get the same text; the required attribute lands in the mandatory field.
        const Package p = ParseOnePackage(
            WithAttributes(std::string("required=\"") + text + "\" recommended=\"" + text + "\""));
        EXPECT_EQ(p.mandatory, expected) << text;
        EXPECT_EQ(p.recommended, expected) << text;
    }
    const Package absent = ParseOnePackage(WithAttributes(""));
    EXPECT_FALSE(absent.mandatory);
    EXPECT_FALSE(absent.recommended);
}

TEST(PackageParserTest, GroupRequiredMeansExactlyOne)
{
    // A group's required is an int, not a bool: only lowercase "one" gives 1. "true" and "1",
    // which set a package's flag, give 0 here.
    const std::pair<const char*, int> cases[] = {
        {"one", 1}, {"true", 0}, {"1", 0}, {"ONE", 0}, {"", 0},
    };
    for (const auto& [text, expected] : cases) {
        const Parsed parsed =
            ParseText(Catalogue("", std::string("<group name=\"g\" required=\"") + text + "\"/>"));
        ASSERT_EQ(parsed.groups.size(), 1u);
        EXPECT_EQ(parsed.groups[0].required, expected) << text;
    }
}

TEST(PackageParserTest, MapAttributes)
{
    struct Case
    {
        const char* map;
        uint32_t format;
        int32_t provider;
        uint32_t release;
    };
    // The format is read as hex, after leading spaces and an optional 0x, and stops at the first
    // non-hex character: "1A" gives 26, " 0x1f" gives 31, "12zz" gives 0x12. "-1" and "zz" give 0,
    // and "ffffffff" fills all 32 bits. The release is decimal and stops the same way (" 7x" gives
    // 7). The provider is the index of the exact code in kMapProviders, so lowercase "os" and
    // unknown codes give 0.
    const Case cases[] = {
        {"format=\"1A\" provider=\"OS\" release=\"2015\"", 26, 4, 2015},
        {"format=\" 0x1f\" provider=\"NO\" release=\" 7x\"", 31, 17, 7},
        {"format=\"ffffffff\" provider=\"EN\"", 0xFFFFFFFF, 18, 0},
        {"format=\"12zz\" provider=\"TA\"", 0x12, 1, 0},
        {"format=\"zz\" provider=\"XX\" release=\"\"", 0, 0, 0},
        {"provider=\"??\"", 0, 0, 0},
        {"provider=\"os\"", 0, 0, 0},
        {"format=\"-1\"", 0, 0, 0},
        {"", 0, 0, 0},
    };
    for (const Case& c : cases) {
        // The map element is a child of the package, not an attribute.
        const Package p = ParseOnePackage(WithAttributes("", std::string("<map ") + c.map + "/>"));
        EXPECT_EQ(p.mapFormat, c.format) << c.map;
        EXPECT_EQ(p.mapProvider, c.provider) << c.map;
        EXPECT_EQ(p.mapRelease, c.release) << c.map;
    }
    // Every code of the table finds its own index.
    for (size_t i = 1; i < std::size(kMapProviders); ++i)
        EXPECT_EQ(MapProviderIndex(kMapProviders[i].code), static_cast<int32_t>(i)) << kMapProviders[i].code;
}

TEST(PackageParserTest, SizeIsAnUnsignedDecimal)
{
    // Size is decimal only. Leading spaces are skipped and reading stops at the first non-digit,
    // so "0x10" gives 0. Values past 32 bits clamp to 4294967295 instead of wrapping, and "-5"
    // gives 0.
    const std::pair<const char*, uint32_t> cases[] = {
        {"123", 123},
        {"  42abc", 42},
        {"", 0},
        {"abc", 0},
        {"0x10", 0},
        {"4294967295", 4294967295u},
        {"99999999999", 4294967295u},
        {"-5", 0},
    };
    for (const auto& [text, size] : cases)
        EXPECT_EQ(ParseOnePackage(WithAttributes("", std::string("<size>") + text + "</size>")).size, size)
            << text;
}

TEST(PackageParserTest, WholeCatalogue)
{
    // The first package has every child the parser reads, plus the children it must skip (type,
    // screensize, voice, platform, expires, icon, unknown). The skipped ones must leave their
    // fields at default, as the assertions on skinWidth and voiceSpeaker show.
    const std::string document = Catalogue(
        "<package name=\"cz-map\" version=\"2015.1\" type=\"map\" required=\"1\">\n"
        "  <display-name xml:lang=\"cs\">Česko</display-name>\n"
        "  <description>Mapa &amp; POI</description>\n"
        "  <size>1024</size><baseurl>http://server/maps/</baseurl>\n"
        "  <in-group>europe</in-group><in-group>maps</in-group>\n"
        "  <country>CZE</country><trial>30</trial><brand>Trevandor</brand>\n"
        "  <type>ignored</type><screensize w=\"1\"/><voice>ignored</voice><platform>WinCE</platform>\n"
        "  <expires>2020</expires><icon>x.png</icon><unknown>text</unknown>\n"
        "  <file><path "
        "dstdir=\"maps\">cz.map</path><checksum>00FF10ab</checksum><url>http://server/cz.map</url>"
        "<size>5368709120</size></file>\n"
        "  <file><path>readme.txt</path><checksum>abc</checksum></file>\n"
        "</package>\n"
        "<package name=\"voice\" version=\"1\" type=\"voice\"><in-group>voices</in-group></package>\n",
        "<group name=\"europe\" type=\"map\" required=\"one\"><display-name>Evropa</display-name>"
        "<description>Continent</description><in-group>maps</in-group></group>\n"
        "<group name=\"maps\"/>\n");
    const Parsed parsed = ParseText(document);
    ASSERT_TRUE(parsed.ok);
    // A successful parse reports status 1 and an empty error message.
    EXPECT_EQ(parsed.status, 1);
    EXPECT_EQ(parsed.error, "");
    ASSERT_EQ(parsed.packages.size(), 2u);

    const Package& p = parsed.packages[0];
    EXPECT_EQ(p.name, "cz-map");
    EXPECT_EQ(p.version, "2015.1");
    EXPECT_EQ(p.type, PackageTypeMap);
    EXPECT_TRUE(p.mandatory);
    // Freshly parsed packages are Available with no order; ids stay -1 here, for packages, files
    // and groups alike.
    EXPECT_EQ(p.status, PackageStatus::Available);
    EXPECT_EQ(p.operation, PackageOrder::None);
    // The display-name with xml:lang becomes the translation; entities such as &amp; are decoded
    // in text.
    EXPECT_EQ(p.translation, "Česko");
    EXPECT_EQ(p.description, "Mapa & POI");
    EXPECT_EQ(p.size, 1024u);
    EXPECT_EQ(p.baseUrl, "http://server/maps/");
    EXPECT_EQ(p.groups, (std::vector<std::string>{"europe", "maps"}));
    EXPECT_EQ(p.countryCode, "CZE");
    EXPECT_EQ(p.trial, "30");
    EXPECT_EQ(p.brand, "Trevandor");
    // The screensize element has w="1", yet skinWidth stays -1, so that child is not read.
    EXPECT_EQ(p.skinWidth, -1);
    EXPECT_EQ(p.voiceSpeaker, "");
    EXPECT_EQ(p.id, -1);
    ASSERT_EQ(p.files.size(), 2u);
    EXPECT_EQ(p.files[0].path, "cz.map");
    EXPECT_EQ(p.files[0].targetDir, "maps");
    // The checksum is decoded two hex digits per byte in either letter case: "00FF10ab" gives 00
    // FF 10 AB.
    EXPECT_EQ(p.files[0].md5, (std::vector<uint8_t>{0x00, 0xFF, 0x10, 0xAB}));
    EXPECT_EQ(p.files[0].url, "http://server/cz.map");
    EXPECT_EQ(p.files[0].mode, FileMode::NothingLocal);
    EXPECT_EQ(p.files[0].id, -1);
    // A file's own size may pass what a package's size can count; it is not the package's.
    EXPECT_EQ(p.files[0].size, 5368709120u);
    // A file with no size element gets 0. A file with no dstdir gets an empty targetDir.
    EXPECT_EQ(p.files[1].size, 0u);
    EXPECT_EQ(p.files[1].path, "readme.txt");
    EXPECT_EQ(p.files[1].targetDir, "");
    // The odd-length "abc" is padded at the front: 0A BC.
    EXPECT_EQ(p.files[1].md5, (std::vector<uint8_t>{0x0A, 0xBC}));
    EXPECT_EQ(parsed.packages[1].groups, std::vector<std::string>{"voices"});
    EXPECT_FALSE(parsed.packages[1].mandatory);

    ASSERT_EQ(parsed.groups.size(), 2u);
    const PackageGroup& g = parsed.groups[0];
    EXPECT_EQ(g.name, "europe");
    EXPECT_EQ(g.type, PackageTypeMap);
    // required="one" gives 1. A group's in-group child becomes its parentName, and a group without
    // one gets "".
    EXPECT_EQ(g.required, 1);
    EXPECT_EQ(g.translation, "Evropa");
    EXPECT_EQ(g.description, "Continent");
    EXPECT_EQ(g.parentName, "maps");
    EXPECT_EQ(g.id, -1);
    EXPECT_EQ(parsed.groups[1].parentName, "");
}

TEST(PackageParserTest, ElementsOutOfPlaceAreIgnored)
{
    // A file, a size, a display-name and a checksum outside any package are dropped. The package's
    // own size of 7 is not overwritten by the stray 5, and no group is made.
    const Parsed parsed = ParseText(Catalogue(
        "<file><path>stray.map</path></file><size>5</size><display-name>nobody</display-name>\n"
        "<package name=\"p\" version=\"1\"><size>7</size><file><path>own.map</path></file></package>\n"
        "<checksum>ab</checksum>"));
    ASSERT_TRUE(parsed.ok);
    ASSERT_EQ(parsed.packages.size(), 1u);
    EXPECT_EQ(parsed.packages[0].size, 7u);
    EXPECT_EQ(parsed.packages[0].translation, "");
    ASSERT_EQ(parsed.packages[0].files.size(), 1u);
    EXPECT_EQ(parsed.packages[0].files[0].path, "own.map");
    EXPECT_TRUE(parsed.groups.empty());
}

TEST(PackageParserTest, ServerError)
{
    // The error element comes before the packages; the parse still succeeds and still reads the
    // package after it.
    const Parsed parsed =
        ParseText("<updates><error code=\"503\" title=\"Busy\" xml:lang=\"en\">Try later</error>"
                  "<packages><package name=\"p\" version=\"1\"/></packages></updates>");
    ASSERT_TRUE(parsed.ok);
    EXPECT_EQ(parsed.error, "Try later");
    EXPECT_EQ(parsed.errorTitle, "Busy");
    EXPECT_EQ(parsed.errorCode, 503);
    EXPECT_EQ(parsed.packages.size(), 1u);

    // An error element with no text leaves the message empty.
    EXPECT_EQ(ParseText("<updates><error/></updates>").error, "");
}

TEST(PackageParserTest, FilesThatWouldLeaveTheirFolderRefuseTheirPackage)
{
    // Refused inputs: a path starting at a root with either slash, a drive letter with or without
    // a slash, or a ".." component anywhere. The same rules apply to dstdir. Either separator
    // splits components.
    const std::pair<const char*, const char*> unsafe[] = {
        {"/etc/passwd", ""}, {"\\windows\\x.dll", ""}, {"C:\\x.map", ""},       {"c:x.map", ""},
        {"../x.map", ""},    {"maps/../../x.map", ""}, {"maps\\..\\..\\x", ""}, {"..", ""},
        {"x.map", "/tmp"},   {"x.map", "D:\\maps"},    {"x.map", "maps/.."},    {"x.map", "..\\up"},
    };
    for (const auto& [path, dstdir] : unsafe) {
        // Captures PackageParser messages at error level for this iteration only, so each refusal
        // is counted on its own.
        CaptureSink sink("PackageParser", common::debug::LogError);
        const std::string bad = std::string("<package name=\"bad\" version=\"1\"><file><path dstdir=\"")
                                + dstdir + "\">" + path
                                + "</path></file><file><path>fine.map</path></file></package>";
        const Parsed parsed = ParseText(Catalogue("<package name=\"before\" version=\"1\"/>" + bad
                                                  + "<package name=\"after\" version=\"1\"/>"));
        ASSERT_TRUE(parsed.ok) << path;
        // Only "bad" goes; the packages on either side survive, so parsing continues after the
        // refusal.
        ASSERT_EQ(parsed.packages.size(), 2u) << path << " in " << dstdir;
        EXPECT_EQ(parsed.packages[0].name, "before");
        EXPECT_EQ(parsed.packages[1].name, "after");
        // Exactly one error per refused package, even though it has two files.
        EXPECT_EQ(sink.Messages("PackageParser").size(), 1u) << path;
    }
    // These are accepted: ".." inside a name ("..x.map", "a..b"), a "..." or "." component, and
    // spaces. They show that a whole ".." component is refused, not the two characters.
    const std::pair<const char*, const char*> safe[] = {
        {"x.map", ""},           {"maps/x.map", "data"}, {"..x.map", "a..b"},
        {"maps/.../x", "x/./y"}, {"a b.map", "c d"},
    };
    for (const auto& [path, dstdir] : safe) {
        const Package p =
            ParseOnePackage(std::string("<package name=\"ok\" version=\"1\"><file><path dstdir=\"") + dstdir
                            + "\">" + path + "</path></file></package>");
        ASSERT_EQ(p.files.size(), 1u) << path;
        // The path comes back exactly as written, not normalised.
        EXPECT_EQ(p.files[0].path, path);
    }
}

TEST(PackageParserTest, UnreadableCatalogues)
{
    TempDir dir;
    PackageParser missing;
    EXPECT_FALSE(missing.ParseFile(dir / "absent.xml"));
    // A file that cannot be opened gives status 16, which is kept apart from the 8 for bad
    // content.
    EXPECT_EQ(missing.Status(), 16);

    const std::string whole = Catalogue("<package name=\"p\" version=\"1\"><size>1</size></package>");
    // A document cut in half, mismatched tags, text that is not XML at all, and an empty file all
    // fail with status 8.
    for (const std::string& text :
         {whole.substr(0, whole.size() / 2), std::string("<updates><packages></updates>"),
          std::string("not xml at all"), std::string()}) {
        const Parsed parsed = ParseText(text);
        EXPECT_FALSE(parsed.ok) << text;
        EXPECT_EQ(parsed.status, 8) << text;
    }
}

TEST(PackageParserTest, WellFormedDocumentsOfAnotherKindAreNoCatalogue)
{
    // What a captive portal or a proxy answers with status 200.
    const char* others[] = {
        "<html><head><title>Sign in</title></head><body><p>Wi-Fi login</p></body></html>",
        "<?xml version=\"1.0\"?><packages><package name=\"p\" version=\"1\"/></packages>",
        "<Updates><packages/></Updates>",
    };
    for (const char* text : others) {
        CaptureSink sink("PackageParser", common::debug::LogError);
        const Parsed parsed = ParseText(text);
        EXPECT_FALSE(parsed.ok) << text;
        EXPECT_EQ(parsed.status, 8) << text;
        EXPECT_TRUE(parsed.packages.empty()) << text;
        // A foreign root logs exactly one error and yields no packages, even when it holds package
        // elements.
        EXPECT_EQ(sink.Messages("PackageParser").size(), 1u) << text;
    }
    // A bare lowercase `<updates/>` is enough: the packages and groups elements are optional.
    EXPECT_TRUE(ParseText("<updates/>").ok);
}

TEST(PackageParserTest, ChecksumText)
{
    // Md5FromText pads odd lengths at the front ("abc" gives 0A BC, "7" gives 07). A non-hex
    // character reads as a zero digit and keeps its place: "zz1g" gives 00 10. Empty text gives no
    // bytes.
    const std::pair<const char*, std::vector<uint8_t>> cases[] = {
        {"00ff", {0x00, 0xff}},
        {"ABcd", {0xab, 0xcd}},
        {"abc", {0x0a, 0xbc}},
        {"zz1g", {0x00, 0x10}},
        {"", {}},
        {"7", {0x07}},
    };
    for (const auto& [text, bytes] : cases) {
        EXPECT_EQ(Md5FromText(text), bytes) << text;
    }
    // Md5ToText writes two lowercase digits per byte, leading zeros included.
    EXPECT_EQ(Md5ToText({0x00, 0xAB, 0x10, 0xff}), "00ab10ff");
    const std::vector<uint8_t> md5 = {0xd4, 0x1d, 0x8c, 0xd9, 0x8f, 0x00, 0xb2, 0x04,
                                      0xe9, 0x80, 0x09, 0x98, 0xec, 0xf8, 0x42, 0x7e};
    // A 16-byte value survives a trip to text and back.
    EXPECT_EQ(Md5FromText(Md5ToText(md5)), md5);
}

} // namespace
