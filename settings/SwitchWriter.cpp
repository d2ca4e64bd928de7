#include "SwitchWriter.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "XmlTree.h"

namespace bosstimer::detail {

namespace {

// The file is read as a sequence of code units: bytes for UTF-8 and the single-byte encodings
// (windows-1251, ISO 8859 and the like, where every ASCII character is its own byte), 16-bit
// units for UTF-16. All markup this writer looks for is ASCII, so it is found unit by unit.
enum class UnitForm { Byte, Utf16LE, Utf16BE };

class Units {
public:
    explicit Units(const QByteArray& bytes) : bytes_(bytes) {
        const auto b = [&](qsizetype i) {
            return i < bytes.size() ? static_cast<unsigned char>(bytes[i]) : 0x100u;
        };
        if (b(0) == 0xFF && b(1) == 0xFE) {
            form_ = UnitForm::Utf16LE;
            start_ = 1;
        } else if (b(0) == 0xFE && b(1) == 0xFF) {
            form_ = UnitForm::Utf16BE;
            start_ = 1;
        } else if (b(0) == '<' && b(1) == 0) {
            form_ = UnitForm::Utf16LE;
        } else if (b(0) == 0 && b(1) == '<') {
            form_ = UnitForm::Utf16BE;
        } else if (b(0) == 0xEF && b(1) == 0xBB && b(2) == 0xBF) {
            start_ = 3;
        }
        count_ = form_ == UnitForm::Byte ? bytes.size() : bytes.size() / 2;
    }

    qsizetype start() const { return start_; }  // the first unit after a byte-order mark
    qsizetype count() const { return count_; }

    char32_t operator[](qsizetype i) const {
        const auto byte = [&](qsizetype k) { return static_cast<unsigned char>(bytes_[k]); };
        switch (form_) {
            case UnitForm::Utf16LE:
                return static_cast<char32_t>(byte(2 * i) | (byte(2 * i + 1) << 8));
            case UnitForm::Utf16BE:
                return static_cast<char32_t>((byte(2 * i) << 8) | byte(2 * i + 1));
            case UnitForm::Byte:
                break;
        }
        return byte(i);
    }

    qsizetype ByteOffset(qsizetype unit) const { return form_ == UnitForm::Byte ? unit : 2 * unit; }

    // ASCII text as this file's code units.
    QByteArray Encode(std::string_view ascii) const {
        QByteArray out;
        for (const char c : ascii) {
            switch (form_) {
                case UnitForm::Byte:
                    out += c;
                    break;
                case UnitForm::Utf16LE:
                    out += c;
                    out += '\0';
                    break;
                case UnitForm::Utf16BE:
                    out += '\0';
                    out += c;
                    break;
            }
        }
        return out;
    }

    // The units [begin, end) as they are in the file.
    QByteArray Slice(qsizetype begin, qsizetype end) const {
        return bytes_.mid(ByteOffset(begin), ByteOffset(end) - ByteOffset(begin));
    }

    bool Equals(qsizetype begin, qsizetype end, std::string_view ascii) const {
        if (end - begin != static_cast<qsizetype>(ascii.size())) return false;
        for (qsizetype i = 0; i < end - begin; ++i) {
            if ((*this)[begin + i] != static_cast<unsigned char>(ascii[static_cast<size_t>(i)])) {
                return false;
            }
        }
        return true;
    }

private:
    const QByteArray& bytes_;
    UnitForm form_ = UnitForm::Byte;
    qsizetype start_ = 0;
    qsizetype count_ = 0;
};

bool IsSpace(char32_t c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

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
    explicit Scanner(const Units& units) : u_(units), pos_(units.start()) {}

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
    qsizetype n() const { return u_.count(); }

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

    const Units& u_;
    qsizetype pos_;
};

void Replace(QByteArray& bytes, const Units& u, qsizetype begin, qsizetype end,
             const QByteArray& with) {
    bytes.replace(u.ByteOffset(begin), u.ByteOffset(end) - u.ByteOffset(begin), with);
}

// The tree's text for white space taken from the file: the parser turns every CR LF and every
// lone CR into LF.
std::string ParsedWhiteSpace(const Units& u, qsizetype begin, qsizetype end) {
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

}  // namespace

bool WriteSwitch(QByteArray& bytes, xmlDoc* doc, const char* name, bool on) {
    xmlNode* root = xmlDocGetRootElement(doc);
    if (root == nullptr) return false;
    const Units u(bytes);
    const std::optional<RawLayout> layout = Scanner(u).Layout();
    if (!layout) return false;

    const std::string value = on ? "1" : "0";
    const std::string attribute = std::string(" on=\"") + value + "\"";

    const RawElement* target = nullptr;
    for (const RawElement& child : layout->children) {
        if (u.Equals(child.nameBegin, child.nameEnd, name)) {
            target = &child;
            break;
        }
    }

    if (target != nullptr) {
        xmlNode* element = FirstChildElement(root, name);
        if (element == nullptr) return false;
        const RawAttribute* onAttribute = nullptr;
        for (const RawAttribute& a : target->attributes) {
            if (u.Equals(a.nameBegin, a.nameEnd, "on")) {
                onAttribute = &a;
                break;
            }
        }
        if (onAttribute != nullptr) {
            Replace(bytes, u, onAttribute->valueBegin, onAttribute->valueEnd, u.Encode(value));
        } else {
            Replace(bytes, u, target->attributesEnd, target->attributesEnd, u.Encode(attribute));
        }
        xmlSetNsProp(element, nullptr, X("on"), X(value.c_str()));
        return true;
    }

    if (FirstChildElement(root, name) != nullptr) return false;
    const std::string markup = std::string("<") + name + attribute + "/>";
    xmlNode* element = xmlNewDocNode(doc, xmlSearchNs(doc, root, nullptr), X(name), nullptr);
    if (element == nullptr) return false;
    xmlSetNsProp(element, nullptr, X("on"), X(value.c_str()));

    if (!layout->children.empty()) {
        // A new last child, on a line of its own as the first child is.
        const RawElement& first = layout->children.front();
        const RawElement& last = layout->children.back();
        const QByteArray indent = u.Slice(first.leadBegin, first.tagBegin);
        const std::string indentText = ParsedWhiteSpace(u, first.leadBegin, first.tagBegin);
        xmlNode* lastElement = LastChildElement(root);
        if (lastElement == nullptr) {
            xmlFreeNode(element);
            return false;
        }
        Replace(bytes, u, last.end, last.end, indent + u.Encode(markup));
        xmlAddNextSibling(lastElement, element);
        if (!indentText.empty()) {
            xmlAddPrevSibling(element, xmlNewDocText(doc, X(indentText.c_str())));
        }
    } else if (layout->rootEndTag >= 0) {
        Replace(bytes, u, layout->rootEndTag, layout->rootEndTag, u.Encode(markup));
        xmlAddChild(root, element);
    } else {
        // "<root/>" becomes "<root><lamp on="1"/></root>".
        const RawElement& r = layout->root;
        const QByteArray replacement = u.Encode(">") + u.Encode(markup) + u.Encode("</") +
                                       u.Slice(r.nameBegin, r.nameEnd) + u.Encode(">");
        Replace(bytes, u, r.closeBegin, r.tagEnd, replacement);
        xmlAddChild(root, element);
    }
    return true;
}

}  // namespace bosstimer::detail
