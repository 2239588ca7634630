#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tools_test {

// A whole XML document read with expat, the parser the installer uses, so
// that what passes here is well-formed for the installer too.
struct XmlNode
{
    std::string name;
    std::map<std::string, std::string> attributes;
    std::string text; // character data directly inside, as it is
    std::vector<std::unique_ptr<XmlNode>> children;

    // Children with a name, in document order.
    std::vector<const XmlNode*> All(const std::string& childName) const;
    // The only child with a name; null when there is none or several.
    const XmlNode* One(const std::string& childName) const;
    // The text of the only child with a name; "<absent>" when there is none.
    std::string TextOf(const std::string& childName) const;
    std::string Attribute(const std::string& attribute) const;
};

// Null, with expat's message in `error`, when the text is not well-formed.
std::unique_ptr<XmlNode> ParseXml(const std::string& text, std::string* error = nullptr);

} // namespace tools_test
