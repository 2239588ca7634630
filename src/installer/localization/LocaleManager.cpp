/*
 * Loads the installer's translation files into one text table per language code and answers texts
 * by key for the selected language, falling back to English and then to any other loaded language.
 * The constructor reads each file in folded-name order through _LoadFile, which repairs the bytes
 * to UTF-8, parses the XML and fills m_allLanguages. SelectLanguage then copies one table into
 * m_currentTexts. The first instance built publishes itself in a process-wide atomic pointer so
 * static callers such as CurrentText can reach it, and only that same instance withdraws it again.
 */
#include "installer/localization/LocaleManager.h"

#include "libs/common/file/FileSystem.h"
#include "platform/Paths.h"
#include "platform/Utf.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <tinyxml.h>
#include <vector>

namespace wizard {
namespace {

// Set by the first LocaleManager constructed and cleared only by that same instance's destructor;
// a second instance built meanwhile is never published.
std::atomic<LocaleManager*> g_instance{nullptr};

struct Language
{
    int32_t lcid;
    const char* name;
};

// Searched linearly by LanguageName; each LCID appears once, so the order of entries does not
// change any answer.
constexpr Language kLanguages[] = {
    {kLocaleBulgarian, "russian"},   {kLocaleCzech, "czech"},          {kLocaleGerman, "german"},
    {kLocaleEnglish, "english"},     {kLocaleSpanish, "spanish"},      {kLocaleFrench, "french"},
    {kLocaleHungarian, "hungarian"}, {kLocaleItalian, "italian"},      {kLocaleDutch, "dutch"},
    {kLocalePolish, "polish"},       {kLocaleRussian, "russian"},      {kLocaleSlovak, "slovak"},
    {kLocaleTurkish, "turkish"},     {kLocalePortuguese, "portugese"},
};

// Length of the valid UTF-8 sequence at `i`, or 0 when the byte there starts none.
size_t Utf8SequenceLength(std::string_view s, size_t i)
{
    const auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    // ASCII bytes stand alone. Lead bytes 0xC0 and 0xC1 match no branch because they could only
    // start an overlong two-byte form, and 0xF5 and above match none because they would pass
    // U+10FFFF.
    const unsigned char b0 = b(i);
    if (b0 < 0x80)
        return 1;
    size_t length = 0;
    uint32_t cp = 0;
    if (b0 >= 0xC2 && b0 <= 0xDF)
        length = 2, cp = b0 & 0x1F;
    else if ((b0 & 0xF0) == 0xE0)
        length = 3, cp = b0 & 0x0F;
    else if (b0 >= 0xF0 && b0 <= 0xF4)
        length = 4, cp = b0 & 0x07;
    else
        return 0;
    // A sequence cut off by the end of the input is rejected, so its lead byte is later taken as a
    // single Latin-1 character.
    if (i + length > s.size())
        return 0;
    for (size_t k = 1; k < length; ++k) {
        if ((b(i + k) & 0xC0) != 0x80)
            return 0;
        // Each continuation byte adds six bits: E2 82 AC gives ((0x2 << 6 | 0x02) << 6) | 0x2C =
        // 0x20AC.
        cp = (cp << 6) | (b(i + k) & 0x3F);
    }
    // Overlong three- and four-byte forms, surrogate code points and values past U+10FFFF are
    // refused; E0 80 80, for example, decodes to 0 and returns 0.
    if ((length == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF)))
        || (length == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
        return 0;
    return length;
}

// Translation files are meant to be UTF-8; bytes that are not are taken as
// ISO 8859-1 characters. The whole file is checked at once so that no
// character is cut where a line was split.
std::string AsUtf8(std::string_view bytes)
{
    std::string text;
    text.reserve(bytes.size());
    for (size_t i = 0; i < bytes.size();) {
        const size_t length = Utf8SequenceLength(bytes, i);
        if (length > 0) {
            text.append(bytes.substr(i, length));
            i += length;
        } else {
            // A byte that starts no valid sequence becomes the two-byte UTF-8 form of the same
            // code point: 0xE9 gives 0xC3 0xA9.
            const auto c = static_cast<unsigned char>(bytes[i++]);
            text += static_cast<char>(0xC0 | (c >> 6));
            text += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return text;
}

// The language code: a decimal integer; 0 when it has no digits.
int32_t ParseLcid(const char* text)
{
    if (!text)
        return 0;
    // strtol stops at the first non-digit, so "1033abc" gives 1033 and "abc" gives 0, which
    // _LoadFile treats as having no language code.
    return static_cast<int32_t>(std::strtol(text, nullptr, 10));
}

// Lower-cases byte by byte so that file names sort without regard to case; each byte goes through
// unsigned char so std::tolower stays defined for values above 0x7F.
std::string FoldedName(const std::string& name)
{
    std::string folded = name;
    for (char& c : folded)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return folded;
}

} // namespace

const char* LanguageName(int32_t lcid)
{
    for (const Language& language : kLanguages)
        if (language.lcid == lcid)
            return language.name;
    return nullptr;
}

LocaleManager::LocaleManager(std::string localesFolder)
{
    if (localesFolder.empty())
        localesFolder = platform::Layout().dataFolder + "locales/";
    // Read in name order, as a Windows file system lists a folder,
    // so that a key defined twice ends the same way on every machine.
    std::vector<std::pair<std::string, std::string>> files; // folded name, path
    common::file::DirectoryList list(localesFolder, "*.xml");
    while (list.Next())
        if (!list.IsDirectory())
            files.emplace_back(FoldedName(list.Name()), list.FullPath());
    // Pairs sort by folded name first and by full path only when two names fold alike; a later
    // file overwrites keys an earlier one set.
    std::sort(files.begin(), files.end());
    for (const auto& [name, path] : files)
        _LoadFile(path);

    LocaleManager* expected = nullptr;
    // Publishes this object only while no other instance is registered; an existing registration
    // is left untouched.
    g_instance.compare_exchange_strong(expected, this);
}

LocaleManager::~LocaleManager()
{
    LocaleManager* self = this;
    // Clears the pointer only if it still names this object, so destroying an unregistered
    // instance leaves the registered one reachable.
    g_instance.compare_exchange_strong(self, nullptr);
}

LocaleManager* LocaleManager::Instance()
{
    return g_instance;
}

std::string LocaleManager::CurrentText(std::string_view key)
{
    const LocaleManager* texts = Instance();
    return texts ? texts->TextUtf8(key) : std::string();
}

void LocaleManager::_LoadFile(const std::string& path)
{
    std::ifstream in(platform::ToSystemPath(path), std::ios::binary);
    if (!in)
        return;
    std::ostringstream bytes;
    bytes << in.rdbuf();
    // The bytes are repaired to UTF-8 before parsing, so the parser, told the input is UTF-8,
    // never meets an invalid sequence.
    const std::string text = AsUtf8(bytes.str());

    TiXmlDocument document;
    document.Parse(text.c_str(), nullptr, TIXML_ENCODING_UTF8);
    if (document.Error())
        return;
    const TiXmlElement* root = document.RootElement();
    if (!root || root->ValueStr() != "melcora")
        return;
    const TiXmlElement* code = root->FirstChildElement("languagecode");
    const int32_t lcid = code ? ParseLcid(code->GetText()) : 0;
    if (lcid == 0)
        return;
    // The table is created as soon as a non-zero code is read, so a file without a translations
    // element still makes its LCID selectable, with an empty table whose lookups fall back in
    // _Find.
    TextTable& table = m_allLanguages[lcid];
    const TiXmlElement* translations = root->FirstChildElement("translations");
    if (!translations)
        return;
    for (const TiXmlElement* string = translations->FirstChildElement("string"); string;
         string = string->NextSiblingElement("string")) {
        const char* key = string->Attribute("code");
        const char* value = string->GetText();
        // A string without a code attribute is stored under the empty key, and a repeated code
        // replaces the earlier value; placeholders are expanded once, here at load time.
        table[key ? key : ""] = ReplacePlaceholders(value ? value : "");
    }
}

int32_t LocaleManager::SelectLanguage(int32_t lcid)
{
    // Cleared first, so that when neither the requested language nor English was loaded every
    // lookup falls through to _Find's later stages.
    m_currentTexts.clear();
    const auto it = m_allLanguages.find(lcid);
    if (it == m_allLanguages.end()) {
        const auto english = m_allLanguages.find(kLocaleEnglish);
        if (english != m_allLanguages.end())
            m_currentTexts = english->second;
        m_currentLcid = kLocaleEnglish;
        m_languageName = "english";
        m_languageCode = "1033";
        return kLocaleEnglish;
    }
    m_currentTexts = it->second;
    m_currentLcid = lcid;
    const char* name = LanguageName(lcid);
    m_languageName = name ? name : "";
    // An LCID loaded from a file but absent from kLanguages, such as 1044, is selected with an
    // empty name, while its code is reported as "1033".
    m_languageCode = name ? std::to_string(lcid) : "1033";
    return lcid;
}

const std::string* LocaleManager::_Find(std::string_view key) const
{
    if (const auto it = m_currentTexts.find(key); it != m_currentTexts.end())
        return &it->second;
    if (const auto english = m_allLanguages.find(kLocaleEnglish); english != m_allLanguages.end())
        if (const auto it = english->second.find(key); it != english->second.end())
            return &it->second;
    // The last resort walks languages in ascending LCID order, so 1026 answers before 1049 for a
    // key both have.
    for (const auto& [lcid, table] : m_allLanguages)
        if (const auto it = table.find(key); it != table.end())
            return &it->second;
    return nullptr;
}

std::u16string LocaleManager::Text(std::string_view key) const
{
    const std::string* text = _Find(key);
    if (!text)
        return {};
    const std::u16string wide = platform::Utf8ToUtf16(*text);
    std::u16string shown;
    shown.reserve(wide.size());
    for (size_t i = 0; i < wide.size(); ++i) {
        const char16_t c = wide[i];
        // A high surrogate followed by a low one becomes a single '_' and both units are consumed;
        // an unpaired surrogate is copied as it stands.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < wide.size() && wide[i + 1] >= 0xDC00
            && wide[i + 1] <= 0xDFFF) {
            shown += u'_';
            ++i;
        } else {
            shown += c;
        }
    }
    return shown;
}

std::string LocaleManager::TextUtf8(std::string_view key) const
{
    const std::string* text = _Find(key);
    return text ? *text : std::string();
}

std::string_view LocaleManager::GetLanguageCode() const
{
    return m_languageCode;
}

const char* LocaleManager::GetLanguageName() const
{
    return m_languageName.c_str();
}

void LocaleManager::GetDataDirectory(std::string&) const {}

std::string LocaleManager::ReplacePlaceholders(std::string_view text)
{
    std::string result;
    result.reserve(text.size());
    size_t done = 0;
    // `done` marks the first byte not yet copied, and the search resumes there, so a replaced pair
    // is never scanned again. "50$ x" copies "50$" and sets done to 3; "$$A" keeps the first '$'
    // and replaces the "$A" after it.
    for (size_t dollar = text.find('$'); dollar != std::string_view::npos; dollar = text.find('$', done)) {
        const char* replacement = nullptr;
        // A '$' as the last character has no letter after it and is kept as text.
        if (dollar + 1 < text.size()) {
            switch (text[dollar + 1]) {
            case 'A':
                replacement = "Trevandor_Car_Navigation";
                break;
            case 'B':
                replacement = "Car Navigation";
                break;
            case 'D':
                replacement = "Trevandor Car Navigation";
                break;
            case 'W':
                replacement = "Trevandor Car Wizard";
                break;
            default:
                break;
            }
        }
        if (replacement) {
            result.append(text.substr(done, dollar - done));
            result += replacement;
            done = dollar + 2;
        } else {
            result.append(text.substr(done, dollar + 1 - done));
            done = dollar + 1;
        }
    }
    result.append(text.substr(done));
    return result;
}

} // namespace wizard
