/*
 * Tests XmlParserBase, which drives an expat parser over files and memory buffers. RecordingParser
 * calls the base handler first for starts and character data, and after reading Text for ends. It
 * records the element path at each start, the text of each element and any CDATA. The tests cover
 * a missing file, extra code pages chosen by normalised name, malformed and undecodable documents
 * with expat's error codes, text split over many callbacks, a buffer parsed in pieces, and the
 * attribute and boolean helpers.
 */
#include "libs/common/xml/XmlParserBase.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace {

using common::xml::XmlParserBase;
using testsupport::TempDir;

// Records what the base hands to a subclass.
class RecordingParser : public XmlParserBase
{
public:
    void OnStartElement(const char* name, const char** attributes) override
    {
        // The base runs first so that ElementPath already holds the new element: for c inside a/b
        // the recorded path is "/a/b/c".
        XmlParserBase::OnStartElement(name, attributes);
        std::string path;
        for (const std::string& element : ElementPath())
            path += "/" + element;
        paths.push_back(path);
    }
    void OnEndElement(const char* name) override
    {
        // Reads Text before passing the end to the base, so the value kept is what the base
        // gathered up to this end tag.
        texts[name] = Text();
        XmlParserBase::OnEndElement(name);
    }
    void OnCharacterData(const char* text, int length) override
    {
        // The base runs first so that Text and InCdata already reflect this piece.
        XmlParserBase::OnCharacterData(text, length);
        ++characterCalls;
        // Only the pieces inside a CDATA section are kept, so the test below gets "<raw>" alone.
        if (InCdata())
            cdata.append(text, length);
    }

    std::vector<std::string> paths;
    std::map<std::string, std::string> texts;
    std::string cdata;
    int characterCalls = 0;
};

// Encodes code points below 0x10000 in one to three bytes, which covers every case here; for
// example, 0x160 gives 0xC0|5 = 0xC5 and 0x80|0x20 = 0xA0.
std::string Utf8(char32_t c)
{
    std::string out;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
    return out;
}

std::string Document(const std::string& encoding, const std::string& body)
{
    // Puts the body inside r/t, so that each test reads its result from texts["t"].
    return "<?xml version=\"1.0\" encoding=\"" + encoding + "\"?>\n<r><t>" + body + "</t></r>";
}

TEST(XmlParserBaseTest, MissingFileIsNotParsed)
{
    TempDir dir;
    RecordingParser parser;
    EXPECT_FALSE(parser.ParseFile(dir / "absent.xml"));
    EXPECT_EQ(parser.Status(), XmlParserBase::kStatusCannotOpen);
    EXPECT_FALSE(parser.IsOk());
    EXPECT_TRUE(parser.paths.empty());
    // Nothing was fed to expat, so it reports no current byte position.
    EXPECT_EQ(XML_GetCurrentByteIndex(parser.Parser()), -1);
}

TEST(XmlParserBaseTest, ExtraCodePagesDecodeByNormalisedName)
{
    struct Case
    {
        const char* encoding;
        unsigned char byte;
        char32_t expected;
    };
    // Each case pairs an encoding name with one byte and the code point it must decode to; the
    // same code page appears under several spellings and letter cases to check name normalisation.
    const Case cases[] = {
        {"windows-1250", 0x8A, 0x0160}, {"WINDOWS-1250", 0x8A, 0x0160}, {"cp1250", 0x9A, 0x0161},
        {"ISO-8859-2", 0xA9, 0x0160},   {"8859-2", 0xA9, 0x0160},       {"iso-8859-16", 0xA1, 0x0104},
        {"iso-8859-15", 0xA4, 0x20AC},  {"windows-1252", 0x80, 0x20AC}, {"windows-1251", 0xC0, 0x0410},
        {"iso-8859-7", 0xC1, 0x0391},   {"windows-1257", 0xC0, 0x0104}, {"cp874", 0xA1, 0x0E01},
        {"KOI8-R", 0xC1, 0x0430},       {"koi8-u", 0xA4, 0x0454},       {"88591", 0xE9, 0x00E9},
        {"cp932", 0xB1, 0xFF71},
    };
    TempDir dir;
    for (const Case& c : cases) {
        // The byte sits between 'a' and 'b', so the expected text is 'a', the UTF-8 form of the
        // code point, then 'b'.
        const std::string body = std::string("a") + static_cast<char>(c.byte) + "b";
        const std::string path = dir / "doc.xml";
        RecordingParser parser;
        // A declaration's encoding name must begin with a letter; the others
        // reach the parser from outside the document.
        if (c.encoding[0] >= '0' && c.encoding[0] <= '9') {
            testsupport::WriteFile(path, "<r><t>" + body + "</t></r>");
            // A document without a declaration gets its encoding from XML_SetEncoding, which must
            // be called before parsing.
            ASSERT_EQ(XML_SetEncoding(parser.Parser(), c.encoding), XML_STATUS_OK);
        } else {
            testsupport::WriteFile(path, Document(c.encoding, body));
        }
        EXPECT_TRUE(parser.ParseFile(path)) << c.encoding;
        EXPECT_TRUE(parser.IsOk()) << c.encoding;
        EXPECT_EQ(parser.texts["t"], "a" + Utf8(c.expected) + "b") << c.encoding;
    }
}

TEST(XmlParserBaseTest, UndecodableDocumentsAreMalformed)
{
    struct Case
    {
        const char* what;
        std::string document;
        XML_Error error;
    };
    // Each case names the expat error it must end with; an underscore in place of the dash is
    // rejected, so normalisation does not map one to the other.
    const Case cases[] = {
        {"unknown encoding", Document("x-klingon", "a"), XML_ERROR_UNKNOWN_ENCODING},
        {"underscore is not a dash", Document("iso_8859-2", "a"), XML_ERROR_UNKNOWN_ENCODING},
        {"byte undefined in the code page", Document("windows-1250", "\x81"), XML_ERROR_INVALID_TOKEN},
        {"double-byte character", Document("cp932", "\x82\xA0"), XML_ERROR_INVALID_TOKEN},
        {"truncated in an element", "<r><t>text</t><u a=\"1", XML_ERROR_UNCLOSED_TOKEN},
        {"truncated after a start tag", "<r><t>text</t>", XML_ERROR_NO_ELEMENTS},
        {"mismatched tags", "<r><t></r>", XML_ERROR_TAG_MISMATCH},
    };
    TempDir dir;
    for (const Case& c : cases) {
        const std::string path = dir / "doc.xml";
        testsupport::WriteFile(path, c.document);
        RecordingParser parser;
        EXPECT_FALSE(parser.ParseFile(path)) << c.what;
        // Every one of these failures maps to the same kStatusMalformed, while expat's own error
        // code stays readable for the details.
        EXPECT_EQ(parser.Status(), XmlParserBase::kStatusMalformed) << c.what;
        EXPECT_FALSE(parser.IsOk()) << c.what;
        EXPECT_EQ(XML_GetErrorCode(parser.Parser()), c.error) << c.what;
    }
}

TEST(XmlParserBaseTest, TextAcrossChunksAndPathsOfOpenElements)
{
    // A text far longer than one chunk, broken by references and a CDATA section.
    std::string longText;
    // Builds 690 bytes of text: ten 6-byte words for 0–9 and ninety 7-byte words for 10–99.
    for (int i = 0; i < 100; ++i)
        longText += "word" + std::to_string(i) + " ";
    const std::string document =
        "<a><b x=\"1\"><c>" + longText + "&amp;<![CDATA[<raw>]]>&#x160;end</c></b><d/></a>";
    TempDir dir;
    testsupport::WriteFile(dir / "doc.xml", document);
    RecordingParser parser;
    ASSERT_TRUE(parser.ParseFile(dir / "doc.xml"));
    EXPECT_EQ(parser.texts["c"], longText + "&<raw>" + Utf8(0x160) + "end");
    // More than three calls, because the text is delivered in pieces around the entity, the CDATA
    // section and the character reference.
    EXPECT_GT(parser.characterCalls, 3);
    EXPECT_EQ(parser.cdata, "<raw>");
    EXPECT_FALSE(parser.InCdata());
    // A path is recorded at each start; d starts after b has closed, so its path is "/a/d".
    EXPECT_EQ(parser.paths, (std::vector<std::string>{"/a", "/a/b", "/a/b/c", "/a/d"}));
    EXPECT_TRUE(parser.ElementPath().empty());
    // A start clears the text: d's text is not c's.
    EXPECT_EQ(parser.texts["d"], "");
}

TEST(XmlParserBaseTest, MemoryBufferInPieces)
{
    RecordingParser parser;
    const std::string document = "<r><t>one two</t></r>";
    // The first 9 bytes end inside the text, at "<r><t>one", and isFinal is false; the text still
    // joins up across the two calls.
    EXPECT_TRUE(parser.Parse(document.data(), 9, false));
    EXPECT_TRUE(parser.Parse(document.data() + 9, document.size() - 9, true));
    EXPECT_EQ(parser.texts["t"], "one two");
    EXPECT_TRUE(parser.IsOk());
}

TEST(XmlParserBaseTest, AttributesAndBooleans)
{
    // Name and value pairs ended by nullptr; the lookup matches names only and is case-sensitive,
    // so "type" and "pkg" both give null.
    const char* attributes[] = {"name", "pkg", "Type", "map", "empty", "", nullptr};
    EXPECT_STREQ(XmlParserBase::GetAttribute(attributes, "name"), "pkg");
    EXPECT_STREQ(XmlParserBase::GetAttribute(attributes, "empty"), "");
    EXPECT_EQ(XmlParserBase::GetAttribute(attributes, "type"), nullptr);
    EXPECT_EQ(XmlParserBase::GetAttribute(attributes, "pkg"), nullptr);
    // GetAttributeText gives an empty string where GetAttribute gives null.
    EXPECT_EQ(XmlParserBase::GetAttributeText("Type", attributes), "map");
    EXPECT_EQ(XmlParserBase::GetAttributeText("missing", attributes), "");

    // Only "true", "True", "TRUE" and "1" count as true, matched exactly with no trimming; null
    // counts as false.
    const std::pair<const char*, bool> cases[] = {
        {"true", true}, {"1", true},      {"True", true},   {"TRUE", true}, {"yes", false}, {"tRUE", false},
        {"0", false},   {"false", false}, {" true", false}, {"1 ", false},  {"", false},    {nullptr, false},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(XmlParserBase::ParseBool(text), expected) << (text ? text : "(null)");
}

} // namespace
