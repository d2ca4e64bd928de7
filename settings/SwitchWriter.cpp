#include "SwitchWriter.h"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "CodeUnits.h"
#include "TextForms.h"
#include "XmlTree.h"

namespace bosstimer::detail {

namespace {

struct RawAttribute {
    qsizetype nameBegin = 0, nameEnd = 0;
    qsizetype valueBegin = 0, valueEnd = 0;  // inside the quotes
};

struct RawElement {
    qsizetype leadBegin = 0;  // the white space right before the tag starts here
    qsizetype tagBegin = 0;   // the '<'
    qsizetype nameBegin = 0, nameEnd = 0;
    qsizetype attributesEnd = 0;  // just after the last attribute: where a new one goes
    qsizetype closeBegin = 0;     // the "/>" or ">" ending the start tag
    qsizetype tagEnd = 0;         // just after the start tag
    qsizetype end = 0;            // just after the end tag (the start tag when self-closed)
    bool selfClosed = false;
    std::vector<RawAttribute> attributes;
};

// Where the root element and its element children are in the file.
struct RawLayout {
    RawElement root;
    qsizetype rootEndTag = -1;  // the '<' of "</root>"; -1 when the root is self-closed
    std::vector<RawElement> children;
};

// Follows the markup of a file the parser has already accepted, so it only has to tell the
// kinds of markup apart, not check them.
class Scanner {
public:
    explicit Scanner(const TCodeUnits& units) : u_(units), pos_(units.Start()) {}

    std::optional<RawLayout> Layout() {
        if (!SkipProlog()) return std::nullopt;
        RawLayout layout;
        if (!ReadStartTag(layout.root)) return std::nullopt;
        if (layout.root.selfClosed) {
            layout.root.end = layout.root.tagEnd;
            return layout;
        }
        int depth = 1;
        qsizetype textBegin = pos_;
        while (depth > 0) {
            while (pos_ < n() && u_[pos_] != '<') ++pos_;
            if (pos_ >= n()) return std::nullopt;
            const qsizetype markup = pos_;
            if (At("<!--")) {
                if (!SkipPast(4, "-->")) return std::nullopt;
            } else if (At("<![CDATA[")) {
                if (!SkipPast(9, "]]>")) return std::nullopt;
            } else if (At("<?")) {
                if (!SkipPast(2, "?>")) return std::nullopt;
            } else if (At("</")) {
                while (pos_ < n() && u_[pos_] != '>') ++pos_;
                if (pos_ >= n()) return std::nullopt;
                ++pos_;
                --depth;
                if (depth == 1) {
                    layout.children.back().end = pos_;
                } else if (depth == 0) {
                    layout.rootEndTag = markup;
                    layout.root.end = pos_;
                }
            } else if (At("<!")) {
                return std::nullopt;
            } else {
                RawElement element;
                if (!ReadStartTag(element)) return std::nullopt;
                if (depth == 1) {
                    element.leadBegin = markup;
                    while (element.leadBegin > textBegin && IsSpace(u_[element.leadBegin - 1])) {
                        --element.leadBegin;
                    }
                    if (element.selfClosed) element.end = element.tagEnd;
                    layout.children.push_back(std::move(element));
                    if (!layout.children.back().selfClosed) ++depth;
                } else if (!element.selfClosed) {
                    ++depth;
                }
            }
            textBegin = pos_;
        }
        return layout;
    }

private:
    qsizetype n() const { return u_.Count(); }

    bool At(std::string_view ascii) const {
        if (pos_ + static_cast<qsizetype>(ascii.size()) > n()) return false;
        return u_.Equals(pos_, pos_ + static_cast<qsizetype>(ascii.size()), ascii);
    }

    // Moves past `skip` units and then past the next `terminator`.
    bool SkipPast(qsizetype skip, std::string_view terminator) {
        pos_ += skip;
        for (; pos_ < n(); ++pos_) {
            if (At(terminator)) {
                pos_ += static_cast<qsizetype>(terminator.size());
                return true;
            }
        }
        return false;
    }

    void SkipSpace() {
        while (pos_ < n() && IsSpace(u_[pos_])) ++pos_;
    }

    bool SkipQuoted() {
        const char32_t quote = u_[pos_];
        for (++pos_; pos_ < n(); ++pos_) {
            if (u_[pos_] == quote) {
                ++pos_;
                return true;
            }
        }
        return false;
    }

    // Declaration, comments, processing instructions and the document type, up to the '<' of
    // the root element.
    bool SkipProlog() {
        for (;;) {
            SkipSpace();
            if (pos_ >= n()) return false;
            if (At("<?")) {
                if (!SkipPast(2, "?>")) return false;
            } else if (At("<!--")) {
                if (!SkipPast(4, "-->")) return false;
            } else if (At("<!DOCTYPE")) {
                if (!SkipDoctype()) return false;
            } else {
                return At("<");
            }
        }
    }

    bool SkipDoctype() {
        pos_ += 9;
        while (pos_ < n()) {
            const char32_t c = u_[pos_];
            if (c == '"' || c == '\'') {
                if (!SkipQuoted()) return false;
            } else if (c == '[') {
                ++pos_;
                if (!SkipInternalSubset()) return false;
            } else if (c == '>') {
                ++pos_;
                return true;
            } else {
                ++pos_;
            }
        }
        return false;
    }

    bool SkipInternalSubset() {
        for (;;) {
            SkipSpace();
            if (pos_ >= n()) return false;
            if (u_[pos_] == ']') {
                ++pos_;
                return true;
            }
            if (At("<!--")) {
                if (!SkipPast(4, "-->")) return false;
            } else if (At("<?")) {
                if (!SkipPast(2, "?>")) return false;
            } else if (At("<!")) {
                // A markup declaration: up to its '>', which may also stand inside a literal.
                pos_ += 2;
                for (;;) {
                    if (pos_ >= n()) return false;
                    const char32_t c = u_[pos_];
                    if (c == '"' || c == '\'') {
                        if (!SkipQuoted()) return false;
                    } else if (c == '>') {
                        ++pos_;
                        break;
                    } else {
                        ++pos_;
                    }
                }
            } else if (u_[pos_] == '%') {
                while (pos_ < n() && u_[pos_] != ';') ++pos_;
                if (pos_ >= n()) return false;
                ++pos_;
            } else {
                return false;
            }
        }
    }

    bool ReadName(qsizetype& begin, qsizetype& end) {
        begin = pos_;
        while (pos_ < n()) {
            const char32_t c = u_[pos_];
            if (IsSpace(c) || c == '/' || c == '>' || c == '=') break;
            ++pos_;
        }
        end = pos_;
        return end > begin;
    }

    // A start tag from its '<'; attribute values may hold '>' and '/' but never a quote of
    // their own kind.
    bool ReadStartTag(RawElement& e) {
        e.tagBegin = pos_++;
        if (!ReadName(e.nameBegin, e.nameEnd)) return false;
        e.attributesEnd = pos_;
        for (;;) {
            SkipSpace();
            if (pos_ >= n()) return false;
            if (u_[pos_] == '>') {
                e.closeBegin = pos_++;
                break;
            }
            if (At("/>")) {
                e.closeBegin = pos_;
                pos_ += 2;
                e.selfClosed = true;
                break;
            }
            RawAttribute a;
            if (!ReadName(a.nameBegin, a.nameEnd)) return false;
            SkipSpace();
            if (pos_ >= n() || u_[pos_] != '=') return false;
            ++pos_;
            SkipSpace();
            if (pos_ >= n() || (u_[pos_] != '"' && u_[pos_] != '\'')) return false;
            a.valueBegin = pos_ + 1;
            if (!SkipQuoted()) return false;
            a.valueEnd = pos_ - 1;
            e.attributesEnd = pos_;
            e.attributes.push_back(a);
        }
        e.tagEnd = pos_;
        return true;
    }

    const TCodeUnits& u_;
    qsizetype pos_;
};

void Replace(QByteArray& bytes, const TCodeUnits& u, qsizetype begin, qsizetype end,
             const QByteArray& with) {
    bytes.replace(u.ByteOffset(begin), u.ByteOffset(end) - u.ByteOffset(begin), with);
}

// The tree's text for white space taken from the file: the parser turns every CR LF and every
// lone CR into LF.
std::string ParsedWhiteSpace(const TCodeUnits& u, qsizetype begin, qsizetype end) {
    std::string text;
    for (qsizetype i = begin; i < end; ++i) {
        const char32_t c = u[i];
        if (c == '\r') {
            text += '\n';
            if (i + 1 < end && u[i + 1] == '\n') ++i;
        } else {
            text += static_cast<char>(c);
        }
    }
    return text;
}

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

// One switch being written: the file's bytes and their layout, the tree, and the new value.
struct TSwitchEdit {
    QByteArray& Bytes;
    const TCodeUnits& Units;
    const RawLayout& Layout;
    xmlDoc* Doc;
    xmlNode* Root;
    const char* Name;
    std::string Value;  // "1" or "0"

    std::string Attribute() const { return " on=\"" + Value + "\""; }
    std::string Markup() const { return std::string("<") + Name + Attribute() + "/>"; }
};

// The element has an "on" attribute: only its value changes.
void ReplaceOnValue(TSwitchEdit& e, const RawAttribute& on, xmlNode* element) {
    Replace(e.Bytes, e.Units, on.valueBegin, on.valueEnd, e.Units.Encode(e.Value));
    xmlSetNsProp(element, nullptr, X("on"), X(e.Value.c_str()));
}

// The element has no "on" attribute: one is added after its last attribute.
void AddOnAttribute(TSwitchEdit& e, const RawElement& raw, xmlNode* element) {
    Replace(e.Bytes, e.Units, raw.attributesEnd, raw.attributesEnd, e.Units.Encode(e.Attribute()));
    xmlSetNsProp(element, nullptr, X("on"), X(e.Value.c_str()));
}

// The root has child elements: the new one becomes the last, on a line of its own as the
// first child is.
bool AppendElement(TSwitchEdit& e, xmlNode* element) {
    const RawElement& first = e.Layout.children.front();
    const RawElement& last = e.Layout.children.back();
    const QByteArray indent = e.Units.Slice(first.leadBegin, first.tagBegin);
    const std::string indentText = ParsedWhiteSpace(e.Units, first.leadBegin, first.tagBegin);
    xmlNode* lastElement = LastChildElement(e.Root);
    if (lastElement == nullptr) return false;
    Replace(e.Bytes, e.Units, last.end, last.end, indent + e.Units.Encode(e.Markup()));
    xmlAddNextSibling(lastElement, element);
    if (!indentText.empty())
        xmlAddPrevSibling(element, xmlNewDocText(e.Doc, X(indentText.c_str())));
    return true;
}

// The root has no child element: the new one goes right before its end tag.
void InsertBeforeEndTag(TSwitchEdit& e, xmlNode* element) {
    Replace(e.Bytes, e.Units, e.Layout.rootEndTag, e.Layout.rootEndTag, e.Units.Encode(e.Markup()));
    xmlAddChild(e.Root, element);
}

// "<root/>" becomes "<root><lamp on="1"/></root>".
void OpenEmptyRoot(TSwitchEdit& e, xmlNode* element) {
    const RawElement& r = e.Layout.root;
    const QByteArray replacement = e.Units.Encode(">") + e.Units.Encode(e.Markup()) +
                                   e.Units.Encode("</") + e.Units.Slice(r.nameBegin, r.nameEnd) +
                                   e.Units.Encode(">");
    Replace(e.Bytes, e.Units, r.closeBegin, r.tagEnd, replacement);
    xmlAddChild(e.Root, element);
}

// There is no such element: a new one is added.
bool AddElement(TSwitchEdit& e) {
    if (FirstChildElement(e.Root, e.Name) != nullptr) return false;
    xmlNode* element =
        xmlNewDocNode(e.Doc, xmlSearchNs(e.Doc, e.Root, nullptr), X(e.Name), nullptr);
    if (element == nullptr) return false;
    xmlSetNsProp(element, nullptr, X("on"), X(e.Value.c_str()));
    if (!e.Layout.children.empty()) {
        if (AppendElement(e, element)) return true;
        xmlFreeNode(element);
        return false;
    }
    if (e.Layout.rootEndTag >= 0) {
        InsertBeforeEndTag(e, element);
    } else {
        OpenEmptyRoot(e, element);
    }
    return true;
}

}  // namespace

bool WriteSwitch(QByteArray& bytes, xmlDoc* doc, const char* name, bool on) {
    xmlNode* root = xmlDocGetRootElement(doc);
    if (root == nullptr) return false;
    const TCodeUnits u(bytes);
    const std::optional<RawLayout> layout = Scanner(u).Layout();
    if (!layout) return false;
    TSwitchEdit edit{bytes, u, *layout, doc, root, name, on ? "1" : "0"};

    const auto target = std::find_if(
        layout->children.begin(), layout->children.end(),
        [&](const RawElement& child) { return u.Equals(child.nameBegin, child.nameEnd, name); });
    if (target == layout->children.end()) return AddElement(edit);

    xmlNode* element = FirstChildElement(root, name);
    if (element == nullptr) return false;
    const auto onAttribute =
        std::find_if(target->attributes.begin(), target->attributes.end(),
                     [&](const RawAttribute& a) { return u.Equals(a.nameBegin, a.nameEnd, "on"); });
    if (onAttribute != target->attributes.end()) {
        ReplaceOnValue(edit, *onAttribute, element);
    } else {
        AddOnAttribute(edit, *target, element);
    }
    return true;
}

}  // namespace bosstimer::detail
