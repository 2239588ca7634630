/*
 * Renders groups and packages into the catalogue XML for one language, and builds the relative
 * addresses and layout paths of package files. XmlOut collects indented lines. Element text and
 * attribute values go through the XML escaper, and path pieces in addresses are percent-encoded,
 * while layout paths keep raw names. Groups are written before packages, each in the order given.
 */
#include "quendel_server/CatalogueWriter.h"

#include "libs/common/xml/XmlEscape.h"

namespace quendelserver {

namespace {

using common::xml::Escaped;

// Keeps letters, digits, "-._~" and '/', so folder separators survive. Every other byte, including
// each byte of a UTF-8 sequence, becomes %HH in upper case: a space becomes %20, and "é" (C3 A9)
// becomes %C3%A9.
std::string PercentEncoded(const std::string& path)
{
    static const char kDigits[] = "0123456789ABCDEF";
    std::string out;
    for (char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        const bool unreserved = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z')
                                || (byte >= '0' && byte <= '9') || c == '-' || c == '.' || c == '_'
                                || c == '~' || c == '/';
        if (unreserved) {
            out += c;
        } else {
            out += '%';
            // The high four bits come first, then the low four.
            out += kDigits[byte >> 4];
            out += kDigits[byte & 15];
        }
    }
    return out;
}

class XmlOut
{
public:
    // Each depth level indents by two spaces.
    void Line(int depth, const std::string& text) { m_text.append(depth * 2, ' ').append(text).append("\n"); }
    void Element(int depth, const std::string& name, const std::string& text,
                 const std::string& attributes = {})
    {
        // The attributes string carries its own leading spaces. The text is escaped but the
        // element name is not.
        Line(depth, "<" + name + attributes + ">" + Escaped(text) + "</" + name + ">");
    }
    std::string& Text() { return m_text; }

private:
    std::string m_text;
};

std::string Attribute(const char* name, const std::string& value)
{
    // Gives ' name="value"' with a leading space, so attributes can be concatenated.
    return std::string(" ") + name + "=\"" + Escaped(value) + "\"";
}

void WriteTexts(XmlOut& xml, int depth, const LocalizedText& displayName, const LocalizedText& description,
                const std::string& fallbackName, const Language& language)
{
    // Without a display name the installer would show an empty line, not the name.
    const std::string& name = displayName.In(language.tag);
    xml.Element(depth, "display-name", name.empty() ? fallbackName : name,
                Attribute("xml:lang", language.tag));
    if (const std::string& text = description.In(language.tag); !text.empty())
        xml.Element(depth, "description", text);
}

} // namespace

std::string PackageFolderAddress(const CataloguePackage& package)
{
    // A name "My Maps" at version "1.0" gives "files/My%20Maps/1.0/".
    return "files/" + PercentEncoded(package.name) + "/" + PercentEncoded(package.version) + "/";
}

std::string PackageFileAddress(const CataloguePackage& package, const CatalogueFile& file)
{
    return PackageFolderAddress(package) + PercentEncoded(file.path);
}

std::string PackageFileLayoutPath(const CataloguePackage& package, const CatalogueFile& file)
{
    // These are the same folders as PackageFolderAddress, but with raw names for the file system.
    return "files/" + package.name + "/" + package.version + "/" + file.path;
}

std::string WriteCatalogueXml(const std::vector<CatalogueGroup>& groups,
                              const std::vector<CataloguePackage>& packages, const Language& language,
                              const std::string& baseUrl)
{
    XmlOut xml;
    xml.Line(0, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
    xml.Line(0, "<updates version=\"1\">");
    xml.Line(1, "<groups>");
    for (const CatalogueGroup& group : groups) {
        std::string attributes = Attribute("name", group.name);
        // The type and required="one" attributes appear only when set.
        if (!group.type.empty())
            attributes += Attribute("type", group.type);
        if (group.requiredOne)
            attributes += Attribute("required", "one");
        xml.Line(2, "<group" + attributes + ">");
        WriteTexts(xml, 3, group.displayName, group.description, group.name, language);
        if (!group.parent.empty())
            xml.Element(3, "in-group", group.parent);
        xml.Line(2, "</group>");
    }
    xml.Line(1, "</groups>");
    xml.Line(1, "<packages>");
    for (const CataloguePackage& package : packages) {
        // required and recommended are always written, as true or false.
        xml.Line(2, "<package" + Attribute("name", package.name) + Attribute("version", package.version)
                        + Attribute("type", package.type)
                        + Attribute("required", package.required ? "true" : "false")
                        + Attribute("recommended", package.recommended ? "true" : "false") + ">");
        WriteTexts(xml, 3, package.displayName, package.description, package.name, language);
        xml.Element(3, "size", std::to_string(package.size));
        // baseUrl must already end in '/', which the builder ensures.
        xml.Element(3, "baseurl", baseUrl + PackageFolderAddress(package));
        for (const std::string& group : package.groups)
            xml.Element(3, "in-group", group);
        if (!package.country.empty())
            xml.Element(3, "country", package.country);
        if (!package.brand.empty())
            xml.Element(3, "brand", package.brand);
        if (!package.trial.empty())
            xml.Element(3, "trial", package.trial);
        // The <map/> element is written only when at least one map attribute is given.
        if (!package.mapFormat.empty() || !package.mapProvider.empty() || !package.mapRelease.empty()) {
            std::string attributes;
            if (!package.mapFormat.empty())
                attributes += Attribute("format", package.mapFormat);
            if (!package.mapProvider.empty())
                attributes += Attribute("provider", package.mapProvider);
            if (!package.mapRelease.empty())
                attributes += Attribute("release", package.mapRelease);
            xml.Line(3, "<map" + attributes + "/>");
        }
        for (const CatalogueFile& file : package.files) {
            xml.Line(3, "<file>");
            // dstdir is repeated on every path when the package has a target folder.
            xml.Element(4, "path", file.path,
                        package.targetDir.empty() ? std::string() : Attribute("dstdir", package.targetDir));
            xml.Element(4, "checksum", file.md5);
            // Before the download, so that a card that cannot hold the file refuses it then.
            xml.Element(4, "size", std::to_string(file.size));
            xml.Element(4, "url", baseUrl + PackageFileAddress(package, file));
            xml.Line(3, "</file>");
        }
        xml.Line(2, "</package>");
    }
    xml.Line(1, "</packages>");
    xml.Line(0, "</updates>");
    // The collected text is moved out instead of copied.
    return std::move(xml.Text());
}

} // namespace quendelserver
