#include "SwitchWriter.h"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "CodeUnits.h"
#include "RawMarkup.h"
#include "TextForms.h"
#include "XmlTree.h"

namespace bosstimer::detail {

namespace {

const xmlChar* X(const char* s) {
    return reinterpret_cast<const xmlChar*>(s);
}

xmlNode* LastChildElement(const xmlNode* parent) {
    xmlNode* last = nullptr;
    for (xmlNode* n = parent->children; n != nullptr; n = n->next) {
        if (n->type == XML_ELEMENT_NODE) last = n;
    }
    return last;
}

// One attribute being written: the file's bytes and their layout, the tree, and the new value.
struct TSwitchEdit {
    QByteArray& Bytes;
    const TCodeUnits& Units;
    const TRawElement& Layout;  // the root element
    xmlDoc* Doc;
    xmlNode* Root;
    const char* Name;
    const char* AttributeName;
    std::string Value;  // ASCII, nothing to escape

    std::string Attribute() const {
        return std::string(" ") + AttributeName + "=\"" + Value + "\"";
    }
    std::string Markup() const { return std::string("<") + Name + Attribute() + "/>"; }
};

// The element has the attribute: only its value changes.
void ReplaceValue(TSwitchEdit& e, const TRawAttribute& on, xmlNode* element) {
    Replace(e.Bytes, e.Units, on.ValueBegin, on.ValueEnd, e.Units.Encode(e.Value));
    xmlSetNsProp(element, nullptr, X(e.AttributeName), X(e.Value.c_str()));
}

// The element has not got the attribute: it is added after the element's last attribute.
void AddAttribute(TSwitchEdit& e, const TRawElement& raw, xmlNode* element) {
    Replace(e.Bytes, e.Units, raw.AttributesEnd, raw.AttributesEnd, e.Units.Encode(e.Attribute()));
    xmlSetNsProp(element, nullptr, X(e.AttributeName), X(e.Value.c_str()));
}

// The root has child elements: the new one becomes the last, on a line of its own as the
// first child is.
bool AppendElement(TSwitchEdit& e, xmlNode* element) {
    const TRawElement& first = e.Layout.Children.front();
    const TRawElement& last = e.Layout.Children.back();
    const QByteArray indent = e.Units.Slice(first.LeadBegin, first.TagBegin);
    const std::string indentText = ParsedWhiteSpace(e.Units, first.LeadBegin, first.TagBegin);
    xmlNode* lastElement = LastChildElement(e.Root);
    if (lastElement == nullptr) return false;
    Replace(e.Bytes, e.Units, last.End, last.End, indent + e.Units.Encode(e.Markup()));
    xmlAddNextSibling(lastElement, element);
    if (!indentText.empty())
        xmlAddPrevSibling(element, xmlNewDocText(e.Doc, X(indentText.c_str())));
    return true;
}

// The root has no child element: the new one goes right before its end tag.
void InsertBeforeEndTag(TSwitchEdit& e, xmlNode* element) {
    Replace(e.Bytes, e.Units, e.Layout.EndTagBegin, e.Layout.EndTagBegin,
            e.Units.Encode(e.Markup()));
    xmlAddChild(e.Root, element);
}

// "<root/>" becomes "<root><lamp on="1"/></root>".
void OpenEmptyRoot(TSwitchEdit& e, xmlNode* element) {
    const TRawElement& r = e.Layout;
    const QByteArray replacement = e.Units.Encode(">") + e.Units.Encode(e.Markup()) +
                                   e.Units.Encode("</") + e.Units.Slice(r.NameBegin, r.NameEnd) +
                                   e.Units.Encode(">");
    Replace(e.Bytes, e.Units, r.CloseBegin, r.TagEnd, replacement);
    xmlAddChild(e.Root, element);
}

// There is no such element: a new one is added.
bool AddElement(TSwitchEdit& e) {
    if (FirstChildElement(e.Root, e.Name) != nullptr) return false;
    xmlNode* element =
        xmlNewDocNode(e.Doc, xmlSearchNs(e.Doc, e.Root, nullptr), X(e.Name), nullptr);
    if (element == nullptr) return false;
    xmlSetNsProp(element, nullptr, X(e.AttributeName), X(e.Value.c_str()));
    if (!e.Layout.Children.empty()) {
        if (AppendElement(e, element)) return true;
        xmlFreeNode(element);
        return false;
    }
    if (e.Layout.EndTagBegin >= 0) {
        InsertBeforeEndTag(e, element);
    } else {
        OpenEmptyRoot(e, element);
    }
    return true;
}

}  // namespace

bool WriteRootChildAttribute(QByteArray& bytes, xmlDoc* doc, const char* name,
                             const char* attribute, const std::string& value) {
    xmlNode* root = xmlDocGetRootElement(doc);
    if (root == nullptr) return false;
    const TCodeUnits u(bytes);
    const std::optional<TRawElement> layout = ScanElements(u);
    if (!layout) return false;
    TSwitchEdit edit{bytes, u, *layout, doc, root, name, attribute, value};

    const auto target = std::find_if(
        layout->Children.begin(), layout->Children.end(),
        [&](const TRawElement& child) { return u.Equals(child.NameBegin, child.NameEnd, name); });
    if (target == layout->Children.end()) return AddElement(edit);

    xmlNode* element = FirstChildElement(root, name);
    if (element == nullptr) return false;
    const auto existing = std::find_if(
        target->Attributes.begin(), target->Attributes.end(),
        [&](const TRawAttribute& a) { return u.Equals(a.NameBegin, a.NameEnd, attribute); });
    if (existing != target->Attributes.end()) {
        ReplaceValue(edit, *existing, element);
    } else {
        AddAttribute(edit, *target, element);
    }
    return true;
}

bool WriteSwitch(QByteArray& bytes, xmlDoc* doc, const char* name, bool on) {
    return WriteRootChildAttribute(bytes, doc, name, "on", on ? "1" : "0");
}

}  // namespace bosstimer::detail
