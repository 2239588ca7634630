/*
 * Reads a translation file with TinyXML and collects every fault in its structure and texts
 * instead of stopping at the first. ReadTranslationFile checks the root and its children and hands
 * each string element to ReadString. ReadString checks the key and passes the text to TextFaults
 * before storing it. TextFaults and Placeholders share the set of placeholder letters.
 */
#include "TranslationFile.h"

#include "platform/Utf.h"
#include "support/TempDir.h"

#include <charconv>
#include <filesystem>
#include <regex>
#include <tinyxml.h>

namespace localetest {
namespace {

// The letters that may follow a '$'. TextFaults rejects any other letter, and Placeholders reports
// only these.
constexpr std::string_view kPlaceholderLetters = "ABDW";

// The installer may parse with TinyXML's white-space condensing on or off; the
// check reads the texts uncondensed so that it sees what either setting gets.
class UncondensedWhiteSpace
{
public:
    // Saves the process-wide TinyXML setting and switches condensing off. The destructor puts the
    // saved value back, also on the early returns of ReadTranslationFile.
    UncondensedWhiteSpace() : m_condensed(TiXmlBase::IsWhiteSpaceCondensed())
    {
        TiXmlBase::SetCondenseWhiteSpace(false);
    }
    ~UncondensedWhiteSpace() { TiXmlBase::SetCondenseWhiteSpace(m_condensed); }

private:
    bool m_condensed;
};

int ChildElementCount(const TiXmlElement& parent, const char* name)
{
    int count = 0;
    for (auto* child = parent.FirstChildElement(name); child; child = child->NextSiblingElement(name))
        ++count;
    return count;
}

// Returns 0 for a missing text, a failed parse, an overflow or any character after the digits.
// Since 0 also means failure, a written 0 is refused too. Example: "0x409" reads 0 and stops at
// 'x', which is not the end, so the result is 0.
int ParseLanguageCode(const char* text)
{
    if (!text)
        return 0;
    const std::string_view digits(text);
    int value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc() || end != digits.data() + digits.size())
        return 0;
    return value;
}

void ReadString(const TiXmlElement& element, TranslationFile& file)
{
    static const std::regex keyForm("[A-Z][A-Z0-9_]*");
    const char* code = element.Attribute("code");
    if (!code) {
        file.faults.push_back("a string has no code attribute");
        return;
    }
    const std::string key(code);
    auto fault = [&](const std::string& what) { file.faults.push_back("key \"" + key + "\": " + what); };
    // A key fault is recorded but the string is still read, so its text faults are reported as
    // well.
    if (!std::regex_match(key, keyForm))
        fault("not an upper-case key");
    // Checked before the text is stored below. A repeated key is reported, and its later text then
    // overwrites the earlier one in texts.
    if (file.texts.count(key))
        fault("occurs twice; the later text would replace the earlier");
    const TiXmlNode* only = element.FirstChild();
    // The string must hold nothing or a single text node. A child element, a comment or a second
    // node returns before anything is stored.
    if (only && (!only->ToText() || only->NextSibling())) {
        fault("holds more than plain text");
        return;
    }
    // An element with no child is read as "", which TextFaults reports as empty.
    const std::string text = only ? only->Value() : "";
    for (const auto& what : TextFaults(text))
        fault(what);
    file.texts[key] = text;
}

} // namespace

TranslationFile ReadTranslationFile(const std::string& path)
{
    TranslationFile file;
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) {
        file.faults.push_back("no such file");
        return file;
    }
    const std::string content = testsupport::ReadFile(path);

    // Must exist before Parse, which reads the global condensing setting while it builds the text
    // nodes.
    UncondensedWhiteSpace uncondensed;
    TiXmlDocument document;
    document.Parse(content.c_str(), nullptr, TIXML_ENCODING_UTF8);
    if (document.Error()) {
        file.faults.push_back(std::string("does not parse: ") + document.ErrorDesc() + " at line "
                              + std::to_string(document.ErrorRow()));
        return file;
    }
    const TiXmlElement* root = document.RootElement();
    if (!root || root->ValueStr() != "melcora") {
        file.faults.push_back("the root element is not \"melcora\"");
        return file;
    }
    for (auto* child = root->FirstChildElement(); child; child = child->NextSiblingElement()) {
        if (child->ValueStr() != "languagecode" && child->ValueStr() != "translations")
            file.faults.push_back("unknown element \"" + child->ValueStr() + "\" under the root");
    }
    // A missing or repeated languagecode leaves lcid at 0. When there is exactly one, lcid is
    // assigned inside the condition, and a 0 from ParseLanguageCode gives the second fault.
    if (ChildElementCount(*root, "languagecode") != 1)
        file.faults.push_back("not exactly one \"languagecode\"");
    else if (!(file.lcid = ParseLanguageCode(root->FirstChildElement("languagecode")->GetText())))
        file.faults.push_back("the \"languagecode\" is not a non-zero decimal number");
    // Unlike the earlier faults, this one ends the read, because there is no single list of
    // strings to walk.
    if (ChildElementCount(*root, "translations") != 1) {
        file.faults.push_back("not exactly one \"translations\"");
        return file;
    }
    for (auto* node = root->FirstChildElement("translations")->FirstChild(); node;
         node = node->NextSibling()) {
        // Comments may sit between strings. Any other node that is not an element, such as bare
        // text, is reported under its value.
        if (node->ToComment())
            continue;
        const TiXmlElement* element = node->ToElement();
        if (!element || element->ValueStr() != "string")
            file.faults.push_back("\"" + node->ValueStr()
                                  + "\" in \"translations\" is not a \"string\" element");
        else
            ReadString(*element, file);
    }
    return file;
}

std::vector<std::string> TextFaults(std::string_view text)
{
    std::vector<std::string> faults;
    // An empty text gets only this fault. Every other text goes through all the checks, and each
    // check adds at most one message.
    if (text.empty()) {
        faults.push_back("empty text");
        return faults;
    }
    if (text.front() == ' ' || text.back() == ' ')
        faults.push_back("leading or trailing space");
    if (text.find("  ") != std::string_view::npos)
        faults.push_back("two spaces in a row");
    for (const char c : text) {
        if (static_cast<unsigned char>(c) < 0x20) {
            faults.push_back("a line break or other control character");
            break;
        }
    }
    // A U+FFFD after conversion is taken as invalid UTF-8, so a text that really holds U+FFFD is
    // reported as well.
    const std::u16string wide = platform::Utf8ToUtf16(text);
    if (wide.find(u'\uFFFD') != std::u16string::npos)
        faults.push_back("not valid UTF-8");
    // A unit in the surrogate range means a character above U+FFFF, which UTF-16 stores as a pair.
    for (const char16_t unit : wide) {
        if (unit >= 0xD800 && unit <= 0xDFFF) {
            faults.push_back("a character above U+FFFF");
            break;
        }
    }
    if (text.find_first_of("%|&") != std::string_view::npos)
        faults.push_back("a '%', '|' or '&'");
    // Stops at the first bad '$'. Traced: "$$W" fails at index 0, whose next character is '$',
    // even though Placeholders finds W in it. "Costs 5 $" fails because the '$' is last.
    for (size_t at = text.find('$'); at != std::string_view::npos; at = text.find('$', at + 1)) {
        if (at + 1 == text.size() || kPlaceholderLetters.find(text[at + 1]) == std::string_view::npos) {
            faults.push_back("a '$' that is no placeholder");
            break;
        }
    }
    return faults;
}

std::set<char> Placeholders(std::string_view text)
{
    std::set<char> letters;
    // The loop also ends at a final '$', which has no letter after it. Letters outside
    // kPlaceholderLetters are skipped.
    for (size_t at = text.find('$'); at != std::string_view::npos && at + 1 < text.size();
         at = text.find('$', at + 1)) {
        if (kPlaceholderLetters.find(text[at + 1]) != std::string_view::npos)
            letters.insert(text[at + 1]);
    }
    return letters;
}

} // namespace localetest
