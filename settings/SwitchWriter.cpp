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

struct TRawAttribute {
    qsizetype NameBegin = 0, NameEnd = 0;
    qsizetype ValueBegin = 0, ValueEnd = 0;  // inside the quotes
};

struct TRawElement {
    qsizetype LeadBegin = 0;  // the white space right before the tag starts here
    qsizetype TagBegin = 0;   // the '<'
    qsizetype NameBegin = 0, NameEnd = 0;
    qsizetype AttributesEnd = 0;  // just after the last attribute: where a new one goes
    qsizetype CloseBegin = 0;     // the "/>" or ">" ending the start tag
    qsizetype TagEnd = 0;         // just after the start tag
    qsizetype End = 0;            // just after the end tag (the start tag when self-closed)
    bool SelfClosed = false;
    std::vector<TRawAttribute> Attributes;
};

// Where the root element and its element children are in the file.
struct TRawLayout {
    TRawElement Root;
    qsizetype RootEndTag = -1;  // the '<' of "</root>"; -1 when the root is self-closed
    std::vector<TRawElement> Children;
};

// Follows the markup of a file the parser has already accepted, so it only has to tell the
// kinds of markup apart, not check them.
class TScanner {
public:
    explicit TScanner(const TCodeUnits& units) : FUnits(units), FPos(units.Start()) {}

    std::optional<TRawLayout> Layout() {
        if (!SkipProlog()) return std::nullopt;
        TRawLayout layout;
        if (!ReadStartTag(layout.Root)) return std::nullopt;
        if (layout.Root.SelfClosed) {
            layout.Root.End = layout.Root.TagEnd;
            return layout;
        }
        int depth = 1;
        qsizetype textBegin = FPos;
        while (depth > 0) {
            while (FPos < Size() && FUnits[FPos] != '<') ++FPos;
            if (FPos >= Size()) return std::nullopt;
            const qsizetype markup = FPos;
            if (At("<!--")) {
                if (!SkipPast(4, "-->")) return std::nullopt;
            } else if (At("<![CDATA[")) {
                if (!SkipPast(9, "]]>")) return std::nullopt;
            } else if (At("<?")) {
                if (!SkipPast(2, "?>")) return std::nullopt;
            } else if (At("</")) {
                while (FPos < Size() && FUnits[FPos] != '>') ++FPos;
                if (FPos >= Size()) return std::nullopt;
                ++FPos;
                --depth;
                if (depth == 1) {
                    layout.Children.back().End = FPos;
                } else if (depth == 0) {
                    layout.RootEndTag = markup;
                    layout.Root.End = FPos;
                }
            } else if (At("<!")) {
                return std::nullopt;
            } else {
                TRawElement element;
                if (!ReadStartTag(element)) return std::nullopt;
                if (depth == 1) {
                    element.LeadBegin = markup;
                    while (element.LeadBegin > textBegin &&
                           IsSpace(FUnits[element.LeadBegin - 1])) {
                        --element.LeadBegin;
                    }
                    if (element.SelfClosed) element.End = element.TagEnd;
                    layout.Children.push_back(std::move(element));
                    if (!layout.Children.back().SelfClosed) ++depth;
                } else if (!element.SelfClosed) {
                    ++depth;
                }
            }
            textBegin = FPos;
        }
        return layout;
    }

private:
    qsizetype Size() const { return FUnits.Count(); }

    bool At(std::string_view ascii) const {
        if (FPos + static_cast<qsizetype>(ascii.size()) > Size()) return false;
        return FUnits.Equals(FPos, FPos + static_cast<qsizetype>(ascii.size()), ascii);
    }

    // Moves past `skip` units and then past the next `terminator`.
    bool SkipPast(qsizetype skip, std::string_view terminator) {
        FPos += skip;
        for (; FPos < Size(); ++FPos) {
            if (At(terminator)) {
                FPos += static_cast<qsizetype>(terminator.size());
                return true;
            }
        }
        return false;
    }

    void SkipSpace() {
        while (FPos < Size() && IsSpace(FUnits[FPos])) ++FPos;
    }

    bool SkipQuoted() {
        const char32_t quote = FUnits[FPos];
        for (++FPos; FPos < Size(); ++FPos) {
            if (FUnits[FPos] == quote) {
                ++FPos;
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
            if (FPos >= Size()) return false;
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
        FPos += 9;
        while (FPos < Size()) {
            const char32_t c = FUnits[FPos];
            if (c == '"' || c == '\'') {
                if (!SkipQuoted()) return false;
            } else if (c == '[') {
                ++FPos;
                if (!SkipInternalSubset()) return false;
            } else if (c == '>') {
                ++FPos;
                return true;
            } else {
                ++FPos;
            }
        }
        return false;
    }

    bool SkipInternalSubset() {
        for (;;) {
            SkipSpace();
            if (FPos >= Size()) return false;
            if (FUnits[FPos] == ']') {
                ++FPos;
                return true;
            }
            if (At("<!--")) {
                if (!SkipPast(4, "-->")) return false;
            } else if (At("<?")) {
                if (!SkipPast(2, "?>")) return false;
            } else if (At("<!")) {
                // A markup declaration: up to its '>', which may also stand inside a literal.
                FPos += 2;
                for (;;) {
                    if (FPos >= Size()) return false;
                    const char32_t c = FUnits[FPos];
                    if (c == '"' || c == '\'') {
                        if (!SkipQuoted()) return false;
                    } else if (c == '>') {
                        ++FPos;
                        break;
                    } else {
                        ++FPos;
                    }
                }
            } else if (FUnits[FPos] == '%') {
                while (FPos < Size() && FUnits[FPos] != ';') ++FPos;
                if (FPos >= Size()) return false;
                ++FPos;
            } else {
                return false;
            }
        }
    }

    bool ReadName(qsizetype& begin, qsizetype& end) {
        begin = FPos;
        while (FPos < Size()) {
            const char32_t c = FUnits[FPos];
            if (IsSpace(c) || c == '/' || c == '>' || c == '=') break;
            ++FPos;
        }
        end = FPos;
        return end > begin;
    }

    // A start tag from its '<'; attribute values may hold '>' and '/' but never a quote of
    // their own kind.
    bool ReadStartTag(TRawElement& e) {
        e.TagBegin = FPos++;
        if (!ReadName(e.NameBegin, e.NameEnd)) return false;
        e.AttributesEnd = FPos;
        for (;;) {
            SkipSpace();
            if (FPos >= Size()) return false;
            if (FUnits[FPos] == '>') {
                e.CloseBegin = FPos++;
                break;
            }
            if (At("/>")) {
                e.CloseBegin = FPos;
                FPos += 2;
                e.SelfClosed = true;
                break;
            }
            TRawAttribute a;
            if (!ReadName(a.NameBegin, a.NameEnd)) return false;
            SkipSpace();
            if (FPos >= Size() || FUnits[FPos] != '=') return false;
            ++FPos;
            SkipSpace();
            if (FPos >= Size() || (FUnits[FPos] != '"' && FUnits[FPos] != '\'')) return false;
            a.ValueBegin = FPos + 1;
            if (!SkipQuoted()) return false;
            a.ValueEnd = FPos - 1;
            e.AttributesEnd = FPos;
            e.Attributes.push_back(a);
        }
        e.TagEnd = FPos;
        return true;
    }

    const TCodeUnits& FUnits;
    qsizetype FPos;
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
    const TRawLayout& Layout;
    xmlDoc* Doc;
    xmlNode* Root;
    const char* Name;
    std::string Value;  // "1" or "0"

    std::string Attribute() const { return " on=\"" + Value + "\""; }
    std::string Markup() const { return std::string("<") + Name + Attribute() + "/>"; }
};

// The element has an "on" attribute: only its value changes.
void ReplaceOnValue(TSwitchEdit& e, const TRawAttribute& on, xmlNode* element) {
    Replace(e.Bytes, e.Units, on.ValueBegin, on.ValueEnd, e.Units.Encode(e.Value));
    xmlSetNsProp(element, nullptr, X("on"), X(e.Value.c_str()));
}

// The element has no "on" attribute: one is added after its last attribute.
void AddOnAttribute(TSwitchEdit& e, const TRawElement& raw, xmlNode* element) {
    Replace(e.Bytes, e.Units, raw.AttributesEnd, raw.AttributesEnd, e.Units.Encode(e.Attribute()));
    xmlSetNsProp(element, nullptr, X("on"), X(e.Value.c_str()));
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
    Replace(e.Bytes, e.Units, e.Layout.RootEndTag, e.Layout.RootEndTag, e.Units.Encode(e.Markup()));
    xmlAddChild(e.Root, element);
}

// "<root/>" becomes "<root><lamp on="1"/></root>".
void OpenEmptyRoot(TSwitchEdit& e, xmlNode* element) {
    const TRawElement& r = e.Layout.Root;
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
    xmlSetNsProp(element, nullptr, X("on"), X(e.Value.c_str()));
    if (!e.Layout.Children.empty()) {
        if (AppendElement(e, element)) return true;
        xmlFreeNode(element);
        return false;
    }
    if (e.Layout.RootEndTag >= 0) {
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
    const std::optional<TRawLayout> layout = TScanner(u).Layout();
    if (!layout) return false;
    TSwitchEdit edit{bytes, u, *layout, doc, root, name, on ? "1" : "0"};

    const auto target = std::find_if(
        layout->Children.begin(), layout->Children.end(),
        [&](const TRawElement& child) { return u.Equals(child.NameBegin, child.NameEnd, name); });
    if (target == layout->Children.end()) return AddElement(edit);

    xmlNode* element = FirstChildElement(root, name);
    if (element == nullptr) return false;
    const auto onAttribute = std::find_if(
        target->Attributes.begin(), target->Attributes.end(),
        [&](const TRawAttribute& a) { return u.Equals(a.NameBegin, a.NameEnd, "on"); });
    if (onAttribute != target->Attributes.end()) {
        ReplaceOnValue(edit, *onAttribute, element);
    } else {
        AddOnAttribute(edit, *target, element);
    }
    return true;
}

}  // namespace bosstimer::detail
