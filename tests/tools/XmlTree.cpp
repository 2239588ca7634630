/*
 * Builds an in-memory tree from XML text with expat callbacks. OnStart makes a node for each
 * element and hangs it under the innermost open element, or makes it the root. OnEnd closes that
 * element, and OnText appends character data to it. The BuildState given to expat as user data
 * owns the root and keeps a stack of raw pointers to the open elements. Those pointers stay valid
 * because each node is owned by its parent's unique_ptr and is never moved after it is pushed. The
 * XmlNode lookups search direct children only.
 */
#include "tools/XmlTree.h"

#include <expat.h>

namespace tools_test {

namespace {

struct BuildState
{
    std::unique_ptr<XmlNode> root;
    // Stack of the elements whose end tag has not come yet; back() is the innermost, and its size
    // is the current nesting depth.
    std::vector<XmlNode*> open;
};

void OnStart(void* data, const XML_Char* name, const XML_Char** attributes)
{
    auto* state = static_cast<BuildState*>(data);
    auto node = std::make_unique<XmlNode>();
    node->name = name;
    // Expat passes attributes as a null-terminated array of alternating names and values, so i
    // steps by two and i + 1 is the value.
    for (int i = 0; attributes[i]; i += 2)
        node->attributes[attributes[i]] = attributes[i + 1];
    // The raw pointer is taken before the move, because node is empty once ownership passes to the
    // root or to the parent.
    XmlNode* raw = node.get();
    if (state->open.empty())
        state->root = std::move(node);
    else
        state->open.back()->children.push_back(std::move(node));
    state->open.push_back(raw);
}

void OnEnd(void* data, const XML_Char*)
{
    static_cast<BuildState*>(data)->open.pop_back();
}

// Expat may split one element's text into several calls, so pieces are appended. The text is not
// null-terminated, hence the explicit length.
void OnText(void* data, const XML_Char* text, int length)
{
    auto* state = static_cast<BuildState*>(data);
    if (!state->open.empty())
        state->open.back()->text.append(text, static_cast<size_t>(length));
}

} // namespace

std::vector<const XmlNode*> XmlNode::All(const std::string& childName) const
{
    std::vector<const XmlNode*> nodes;
    for (const auto& child : children)
        if (child->name == childName)
            nodes.push_back(child.get());
    return nodes;
}

const XmlNode* XmlNode::One(const std::string& childName) const
{
    const auto nodes = All(childName);
    // Zero matches and several matches both give null; for example, two <item> children make
    // One("item") return nullptr.
    return nodes.size() == 1 ? nodes.front() : nullptr;
}

std::string XmlNode::TextOf(const std::string& childName) const
{
    const XmlNode* child = One(childName);
    // Because it goes through One, "<absent>" is also returned when the name occurs more than
    // once.
    return child ? child->text : "<absent>";
}

std::string XmlNode::Attribute(const std::string& attribute) const
{
    auto it = attributes.find(attribute);
    return it == attributes.end() ? "<absent>" : it->second;
}

std::unique_ptr<XmlNode> ParseXml(const std::string& text, std::string* error)
{
    BuildState state;
    XML_Parser parser = XML_ParserCreate("UTF-8");
    XML_SetUserData(parser, &state);
    XML_SetElementHandler(parser, OnStart, OnEnd);
    XML_SetCharacterDataHandler(parser, OnText);
    // The whole text is passed in one call with isFinal set to 1, so an unclosed element fails
    // here. The size is narrowed to int for expat.
    const bool parsed = XML_Parse(parser, text.data(), static_cast<int>(text.size()), 1) == XML_STATUS_OK;
    if (!parsed && error)
        *error = XML_ErrorString(XML_GetErrorCode(parser));
    XML_ParserFree(parser);
    // On failure the partial tree is dropped along with state, and the caller only sees the
    // message in error, if one was asked for.
    return parsed ? std::move(state.root) : nullptr;
}

} // namespace tools_test
