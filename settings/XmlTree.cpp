/*
 * Looks up elements and attributes in a libxml2 tree and compares two trees for equality.
 * Attribute reading finds the attribute on the element itself and then walks its child nodes,
 * expanding entity references recursively into one string under a depth and a size limit.
 * Comparison walks both trees in step, siblings in loops and children by recursion, and stops at
 * the first difference. It works on the nodes as parsed and never on expanded values, so the two
 * halves share little beyond the string helpers.
 */
#include "XmlTree.h"

#include <libxml/entities.h>

#include <cstring>

namespace bosstimer::detail {

namespace {

const char* Text(const xmlChar* s) {
    return reinterpret_cast<const char*>(s);
}

// xmlStrEqual accepts null: two nulls are equal, and null differs from an empty string. Absent
// prefixes, identifiers and contents can therefore be passed without a test.
bool SameText(const xmlChar* a, const xmlChar* b) {
    return xmlStrEqual(a, b) != 0;
}

// Nested entities deeper than this are not followed; the parser already refuses loops, this
// only bounds the recursion.
constexpr int MaxEntityDepth = 40;

// Appends the text of a node list (an attribute's children or an entity's replacement), with
// entity references expanded. False once the text would pass MaxAttributeBytes.
bool AppendExpanded(const xmlDoc* doc, const xmlNode* node, std::string& out, int depth) {
    for (; node != nullptr; node = node->next) {
        switch (node->type) {
            case XML_TEXT_NODE:
            case XML_CDATA_SECTION_NODE:
                if (node->content != nullptr) out += Text(node->content);
                break;
            case XML_ENTITY_REF_NODE: {
                // The lookup also covers the predefined entities, so an &amp; kept as a reference
                // is found here and adds its content, a plain ampersand.
                const xmlEntity* entity = xmlGetDocEntity(doc, node->name);
                if (entity == nullptr) {
                    // Undeclared (possible when the file names an external DTD, which is
                    // never read): the reference stays as it was written.
                    out += '&';
                    out += Text(node->name);
                    out += ';';
                } else if (entity->etype == XML_INTERNAL_PREDEFINED_ENTITY ||
                           entity->children == nullptr) {
                    if (entity->content != nullptr) out += Text(entity->content);
                } else {
                    // The attribute's own nodes are at depth 0 and each entity's nodes one deeper,
                    // so a chain of 40 nested entities is followed and a further one is refused.
                    if (depth >= MaxEntityDepth) return false;
                    if (!AppendExpanded(doc, entity->children, out, depth + 1)) return false;
                }
                break;
            }
            default:
                break;
        }
        // `out` is shared by the nested calls, so the limit is on the whole value, and testing
        // after each node stops repeated references from multiplying the text. A value of exactly
        // 65536 bytes still passes.
        if (out.size() > MaxAttributeBytes) return false;
    }
    return true;
}

// The element's own list is walked because libxml2's usual property getters can also supply a
// default declared in the DTD.
const xmlAttr* FindAttribute(const xmlNode* element, const char* name) {
    for (const xmlAttr* a = element->properties; a != nullptr; a = a->next) {
        if (a->ns == nullptr && std::strcmp(Text(a->name), name) == 0) return a;
    }
    return nullptr;
}

// Each document has its own namespace objects, so they are compared by address and prefix text;
// the pointers themselves matter only where one is null.
bool SameNs(const xmlNs* a, const xmlNs* b) {
    if (a == nullptr || b == nullptr) return a == b;
    return SameText(a->href, b->href) && SameText(a->prefix, b->prefix);
}

bool SameNsDefs(const xmlNs* a, const xmlNs* b) {
    for (; a != nullptr && b != nullptr; a = a->next, b = b->next) {
        if (!SameNs(a, b)) return false;
    }
    return a == b;
}

bool SameNodes(const xmlNode* a, const xmlNode* b);

// Attribute values are compared node by node, so an entity reference must still be the same
// reference, not just expand to the same text.
bool SameAttributes(const xmlAttr* a, const xmlAttr* b) {
    // Attributes are paired by position: the same attributes in another order count as a
    // difference.
    for (; a != nullptr && b != nullptr; a = a->next, b = b->next) {
        if (!SameText(a->name, b->name) || !SameNs(a->ns, b->ns)) return false;
        if (!SameNodes(a->children, b->children)) return false;
    }
    return a == b;
}

bool SameDeclaration(const xmlNode* a, const xmlNode* b) {
    if (a->type != XML_ENTITY_DECL) return true;  // element and attribute lists: by name only
    const auto* ea = reinterpret_cast<const xmlEntity*>(a);
    const auto* eb = reinterpret_cast<const xmlEntity*>(b);
    return ea->etype == eb->etype && SameText(ea->content, eb->content) &&
           SameText(ea->ExternalID, eb->ExternalID) && SameText(ea->SystemID, eb->SystemID);
}

bool SameNode(const xmlNode* a, const xmlNode* b) {
    // The type is compared first, because the casts and fields used below are valid for `b` only
    // when it is the same kind of node as `a`.
    if (a->type != b->type || !SameText(a->name, b->name)) return false;
    switch (a->type) {
        case XML_ELEMENT_NODE:
            return SameNs(a->ns, b->ns) && SameNsDefs(a->nsDef, b->nsDef) &&
                   SameAttributes(a->properties, b->properties) &&
                   SameNodes(a->children, b->children);
        case XML_TEXT_NODE:
        case XML_CDATA_SECTION_NODE:
        case XML_COMMENT_NODE:
        case XML_PI_NODE:
            return SameText(a->content, b->content);
        case XML_ENTITY_REF_NODE:
            return true;  // its children are the entity's, compared with the DTD
        case XML_DTD_NODE: {
            const auto* da = reinterpret_cast<const xmlDtd*>(a);
            const auto* db = reinterpret_cast<const xmlDtd*>(b);
            if (!SameText(da->ExternalID, db->ExternalID) ||
                !SameText(da->SystemID, db->SystemID)) {
                return false;
            }
            // A DTD's declarations are compared in document order, so one added, removed or moved
            // makes the trees differ.
            const xmlNode* ca = a->children;
            const xmlNode* cb = b->children;
            for (; ca != nullptr && cb != nullptr; ca = ca->next, cb = cb->next) {
                if (ca->type != cb->type || !SameText(ca->name, cb->name)) return false;
                if (!SameDeclaration(ca, cb)) return false;
            }
            return ca == cb;
        }
        default:
            return true;
    }
}

bool SameNodes(const xmlNode* a, const xmlNode* b) {
    for (; a != nullptr && b != nullptr; a = a->next, b = b->next) {
        if (!SameNode(a, b)) return false;
    }
    // The loop ends when at least one list has run out, so the pointers are equal only if both are
    // null. A longer list on either side therefore gives false.
    return a == b;
}

}  // namespace

// An element in a default namespace has a namespace with a null prefix and still matches; one
// written with a prefix does not.
bool IsElementNamed(const xmlNode* node, const char* name) {
    return node->type == XML_ELEMENT_NODE && (node->ns == nullptr || node->ns->prefix == nullptr) &&
           std::strcmp(Text(node->name), name) == 0;
}

xmlNode* FirstChildElement(const xmlNode* parent, const char* name) {
    for (xmlNode* n = parent->children; n != nullptr; n = n->next) {
        if (IsElementNamed(n, name)) return n;
    }
    return nullptr;
}

std::vector<xmlNode*> ChildElements(const xmlNode* parent) {
    std::vector<xmlNode*> elements;
    for (xmlNode* n = parent->children; n != nullptr; n = n->next) {
        if (n->type == XML_ELEMENT_NODE) elements.push_back(n);
    }
    return elements;
}

TAttributeText ReadAttribute(const xmlNode* element, const char* name) {
    const xmlAttr* attribute = FindAttribute(element, name);
    if (attribute == nullptr) return {TAttributeText::Missing, {}};
    TAttributeText result{TAttributeText::Present, {}};
    // An empty value has no child nodes and comes back as Present with empty text, unlike Missing.
    // Running into the depth limit is also reported as TooLong, and the part already expanded is
    // dropped.
    if (!AppendExpanded(element->doc, attribute->children, result.Utf8, 0)) {
        return {TAttributeText::TooLong, {}};
    }
    return result;
}

bool SameTree(const xmlDoc* a, const xmlDoc* b) {
    // The document's children include the DTD and any comments around the root element, so these
    // are compared too. The XML declaration is not a node, so a different encoding name is not
    // seen here.
    return SameNodes(a->children, b->children);
}

}  // namespace bosstimer::detail
