#pragma once

#include <expat.h>
#include <string>
#include <vector>

namespace common::xml {

// A streaming XML reader over expat. Subclasses override the element
// callbacks; the base keeps the path of open elements and the text of the
// current element, and supplies 8-bit code pages that expat lacks. One parser
// object parses one document, on one thread.
class XmlParserBase
{
public:
    static constexpr int kStatusOk = 1;
    static constexpr int kStatusMalformed = 8;
    static constexpr int kStatusCannotOpen = 16;

    XmlParserBase();
    virtual ~XmlParserBase();
    XmlParserBase(const XmlParserBase&) = delete;
    XmlParserBase& operator=(const XmlParserBase&) = delete;

    // `attributes` is expat's list: name, value, ..., null.
    virtual void OnStartElement(const char* name, const char** attributes);
    virtual void OnEndElement(const char* name);
    virtual void OnCharacterData(const char* text, int length);
    virtual bool IsOk() const;

    // Reads the file in small chunks; false when it cannot be opened (status
    // 16) or is not a whole well-formed document (status 8).
    bool ParseFile(const std::string& path);
    // Feeds expat directly; `isFinal` marks the last piece.
    bool Parse(const char* data, size_t length, bool isFinal);

    // Linear, case-sensitive search; null when absent.
    static const char* GetAttribute(const char** attributes, const char* name);
    // The value, or an empty text when absent.
    static std::string GetAttributeText(const char* name, const char** attributes);
    // True for exactly "true", "1", "True" or "TRUE".
    static bool ParseBool(const char* text);

    void AppendText(const char* text, int length) { m_text.append(text, static_cast<size_t>(length)); }

    int Status() const { return m_status; }
    const std::string& Text() const { return m_text; }
    const std::vector<std::string>& ElementPath() const { return m_elementPath; }
    bool InCdata() const { return m_inCdata; }
    // Ends the parse from within a callback: the document counts as malformed
    // (status 8) and no further callback comes.
    void StopParsing();
    // For error positions and messages.
    XML_Parser Parser() const { return m_parser; }

private:
    static void XMLCALL _StartElement(void* self, const XML_Char* name, const XML_Char** attributes);
    static void XMLCALL _EndElement(void* self, const XML_Char* name);
    static void XMLCALL _CharacterData(void* self, const XML_Char* text, int length);
    static void XMLCALL _StartCdata(void* self);
    static void XMLCALL _EndCdata(void* self);
    static int XMLCALL _UnknownEncoding(void* data, const XML_Char* name, XML_Encoding* info);

    XML_Parser m_parser;
    std::string m_text;
    std::vector<std::string> m_elementPath;
    bool m_inCdata = false;
    int m_status = kStatusOk;
};

} // namespace common::xml
