/*
 * Wraps one expat parser. The constructor registers static trampolines that cast the user-data
 * pointer back to this object and forward to the virtual On* callbacks, plus a handler that serves
 * 8-bit code pages from a shared table. ParseFile or Parse push bytes into expat; the callbacks
 * keep the open-element path, the current element's text and the CDATA flag, while m_status
 * records open and well-formedness failures that IsOk combines with expat's own error code.
 */
#include "libs/common/xml/XmlParserBase.h"

#include "libs/common/file/File.h"
#include "libs/common/xml/CodePages.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <unordered_map>

namespace common::xml {
namespace {

// One 64 KiB block read from the file is handed to expat as 512 pieces of this size.
constexpr size_t kChunkSize = 128;
constexpr size_t kReadSize = 64 * 1024;

// The process-wide encoding table, built once on first use and only read after.
const std::unordered_map<std::string_view, const int32_t*>& Encodings()
{
    // A function-local static is initialised once even if first calls overlap, so later callers
    // only read the finished table; when two entries share a name, emplace keeps the first.
    static const std::unordered_map<std::string_view, const int32_t*> table = [] {
        std::unordered_map<std::string_view, const int32_t*> t;
        for (size_t i = 0; i < kCodePageCount; ++i)
            t.emplace(kCodePages[i].name, kCodePages[i].upperHalf);
        return t;
    }();
    return table;
}

} // namespace

XmlParserBase::XmlParserBase() : m_parser(XML_ParserCreate(nullptr))
{
    // Forces the table to be built here, before the encoding handler can need it during a parse.
    Encodings();
    // The static trampolines cast this pointer back, so the object must keep its address while
    // expat can call them.
    XML_SetUserData(m_parser, this);
    XML_SetElementHandler(m_parser, &_StartElement, &_EndElement);
    XML_SetCharacterDataHandler(m_parser, &_CharacterData);
    XML_SetCdataSectionHandler(m_parser, &_StartCdata, &_EndCdata);
    XML_SetUnknownEncodingHandler(m_parser, &_UnknownEncoding, nullptr);
}

XmlParserBase::~XmlParserBase()
{
    XML_ParserFree(m_parser);
}

void XmlParserBase::OnStartElement(const char* name, const char**)
{
    // Each start tag discards the text gathered so far: for "<a>x<b>y</b>z</a>", Text is "yz" when
    // </a> arrives.
    m_elementPath.emplace_back(name);
    m_text.clear();
}

void XmlParserBase::OnEndElement(const char*)
{
    // Pops only when non-empty, so an unmatched call leaves the path empty instead of failing.
    if (!m_elementPath.empty())
        m_elementPath.pop_back();
}

void XmlParserBase::OnCharacterData(const char* text, int length)
{
    AppendText(text, length);
}

bool XmlParserBase::IsOk() const
{
    // Both must hold: expat's error code catches aborts and failures from Parse, which never sets
    // m_status, and m_status catches a file that could not be opened.
    return XML_GetErrorCode(m_parser) == XML_ERROR_NONE && m_status == kStatusOk;
}

bool XmlParserBase::ParseFile(const std::string& path)
{
    file::File input(path);
    // An unopenable file sets status 16 without feeding expat anything.
    if (!input.Open(file::File::kRead)) {
        m_status = kStatusCannotOpen;
        return false;
    }
    // Expat gets the document in 128-byte pieces; the file itself is read in
    // large blocks, since one system call per piece costs more than the parsing.
    std::vector<char> block(kReadSize);
    // accepted turns false on the first rejected piece and ends both loops; more turns false when
    // a read fails or returns no bytes.
    bool accepted = true;
    for (bool more = true; more && accepted;) {
        size_t got = 0;
        more = input.Read(block.data(), block.size(), &got) && got > 0;
        // A 300-byte read is fed as pieces of 128, 128 and 44 bytes.
        for (size_t offset = 0; offset < got; offset += kChunkSize) {
            const size_t piece = std::min(kChunkSize, got - offset);
            if (XML_Parse(m_parser, block.data() + offset, static_cast<int>(piece), 0) == XML_STATUS_ERROR) {
                accepted = false;
                break;
            }
        }
    }
    input.Close();
    // The final call lets expat report a document left unclosed; it is skipped once a piece was
    // rejected.
    if (accepted)
        accepted = XML_Parse(m_parser, nullptr, 0, 1) != XML_STATUS_ERROR;
    // Any rejection, including an abort from StopParsing, reports status 8.
    m_status = accepted ? kStatusOk : kStatusMalformed;
    return accepted;
}

void XmlParserBase::StopParsing()
{
    // Not resumable: the running XML_Parse returns an error and the error code becomes
    // XML_ERROR_ABORTED.
    XML_StopParser(m_parser, XML_FALSE);
}

bool XmlParserBase::Parse(const char* data, size_t length, bool isFinal)
{
    // Leaves m_status alone; the caller sees the outcome through the return value and expat's
    // error code.
    return XML_Parse(m_parser, data, static_cast<int>(length), isFinal ? 1 : 0) != XML_STATUS_ERROR;
}

const char* XmlParserBase::GetAttribute(const char** attributes, const char* name)
{
    if (!attributes || !name)
        return nullptr;
    // The list alternates names and values and ends with a null name, so stepping by two visits
    // only names; with a repeated name the first wins.
    for (const char** a = attributes; a[0]; a += 2) {
        if (std::strcmp(a[0], name) == 0)
            return a[1];
    }
    return nullptr;
}

std::string XmlParserBase::GetAttributeText(const char* name, const char** attributes)
{
    const char* value = GetAttribute(attributes, name);
    // Absent and present-but-empty both give an empty text.
    return value ? value : std::string();
}

bool XmlParserBase::ParseBool(const char* text)
{
    if (!text)
        return false;
    // Null and any other spelling, such as "yes" or "tRUE", give false.
    return std::strcmp(text, "true") == 0 || std::strcmp(text, "1") == 0 || std::strcmp(text, "True") == 0
           || std::strcmp(text, "TRUE") == 0;
}

void XMLCALL XmlParserBase::_StartElement(void* self, const XML_Char* name, const XML_Char** attributes)
{
    static_cast<XmlParserBase*>(self)->OnStartElement(name, attributes);
}

void XMLCALL XmlParserBase::_EndElement(void* self, const XML_Char* name)
{
    static_cast<XmlParserBase*>(self)->OnEndElement(name);
}

void XMLCALL XmlParserBase::_CharacterData(void* self, const XML_Char* text, int length)
{
    static_cast<XmlParserBase*>(self)->OnCharacterData(text, length);
}

void XMLCALL XmlParserBase::_StartCdata(void* self)
{
    // Only a flag: text inside a CDATA section still arrives through OnCharacterData.
    static_cast<XmlParserBase*>(self)->m_inCdata = true;
}

void XMLCALL XmlParserBase::_EndCdata(void* self)
{
    static_cast<XmlParserBase*>(self)->m_inCdata = false;
}

// Expat calls this for an encoding it does not know; the name is normalised and looked up, and an
// unknown one makes expat fail the parse with an unknown-encoding error.
int XMLCALL XmlParserBase::_UnknownEncoding(void*, const XML_Char* name, XML_Encoding* info)
{
    // ISO-8859-2, iso-8859-2 and 8859-2 all name the same table.
    std::string key;
    for (const char* c = name; c && *c; ++c) {
        if (*c != '-')
            key += static_cast<char>(*c >= 'a' && *c <= 'z' ? *c - 'a' + 'A' : *c);
    }
    const auto& table = Encodings();
    const auto it = table.find(key);
    if (it == table.end())
        return XML_STATUS_ERROR;
    for (int byte = 0; byte < 0x80; ++byte)
        info->map[byte] = byte;
    // Bytes below 0x80 stay themselves; the upper 128 byte values take the table's code points in
    // order.
    for (int byte = 0x80; byte < 0x100; ++byte)
        info->map[byte] = it->second[byte - 0x80];
    info->data = nullptr;
    // With no convert function expat uses the map alone, each byte standing for one character.
    info->convert = nullptr;
    info->release = nullptr;
    return XML_STATUS_OK;
}

} // namespace common::xml
