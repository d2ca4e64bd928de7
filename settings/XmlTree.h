#pragma once
// Reading the parsed settings tree: finding elements by name and reading attribute values with
// their entity references expanded, within a size bound, and comparing two trees.

#include <libxml/tree.h>

#include <cstddef>
#include <string>
#include <vector>

namespace bosstimer::detail {

// True for an element whose written name is exactly `name` (no prefix).
bool IsElementNamed(const xmlNode* node, const char* name);

// The first element child written as `name`, or nullptr. Comments, processing instructions,
// text and entity references among the children are passed over.
xmlNode* FirstChildElement(const xmlNode* parent, const char* name);

// The element children in document order; every other kind of child is left out.
std::vector<xmlNode*> ChildElements(const xmlNode* parent);

// The longest attribute value, after expanding entity references, that is read. Names and
// captions are short; the bound keeps a hostile file from making one read take gigabytes.
inline constexpr std::size_t MaxAttributeBytes = 64 * 1024;

struct TAttributeText {
    enum TStatus { Present, Missing, TooLong } Status = Missing;
    std::string Utf8;  // the value with entity references expanded, when Present
};

// The value of the attribute written as `name` (no prefix) on the element itself; a default
// from a DTD does not count.
TAttributeText ReadAttribute(const xmlNode* element, const char* name);

// True when the two documents hold the same nodes in the same order with the same names,
// namespaces, attribute values (entity references compared as references) and text.
bool SameTree(const xmlDoc* a, const xmlDoc* b);

}  // namespace bosstimer::detail
