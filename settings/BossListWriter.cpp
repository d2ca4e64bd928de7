// WriteBossList: the edited pages and bosses spliced into the file's own bytes.
#include <errno.h>
#include <iconv.h>

#include <QCoreApplication>
#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <string_view>

#include "BossList.h"
#include "CodeUnits.h"
#include "RawMarkup.h"
#include "SafeXml.h"
#include "SettingsDocument.h"
#include "TextForms.h"
#include "XmlTree.h"

namespace bosstimer {

namespace {

using detail::SecondsText;
using detail::TCodeUnits;
using detail::TRawAttribute;
using detail::TRawElement;

[[noreturn]] void Refuse(const QString& path, const char* reason) {
    detail::Fail(QCoreApplication::translate("bosstimer::TBossList",
                                             "%1: список боссов не записан: %2; файл не изменён")
                     .arg(path, QCoreApplication::translate("bosstimer::TBossList", reason)));
}

bool IsLineBreak(char32_t c) {
    return c == '\n' || c == '\r';
}

// Text into the file's encoding as an attribute value inside the given quote: markup
// characters and the white space the parser would change are written as references, and so is
// every character the encoding cannot hold.
class TEncoder {
public:
    TEncoder(const TCodeUnits& units, const xmlDoc* doc) : FUnits(units) {
        if (units.Form() != TCodeUnits::TForm::Byte) return;
        const char* declared =
            doc->encoding != nullptr ? reinterpret_cast<const char*>(doc->encoding) : nullptr;
        if (declared == nullptr) return;
        const QByteArray name = QByteArray(declared).toUpper();
        if (name == "UTF-8" || name == "UTF8") return;
        FIconv = iconv_open(declared, "UTF-8");
        if (FIconv == reinterpret_cast<iconv_t>(-1)) FIconv = nullptr;
        FSingleByte = true;
    }
    ~TEncoder() {
        if (FIconv != nullptr) iconv_close(FIconv);
    }
    TEncoder(const TEncoder&) = delete;
    TEncoder& operator=(const TEncoder&) = delete;

    QByteArray Value(const std::string& utf8, char32_t quote) const {
        QByteArray out;
        const QString text = QString::fromUtf8(utf8);
        for (const char32_t c : text.toUcs4()) {
            switch (c) {
                case '&':
                    out += FUnits.Encode("&amp;");
                    continue;
                case '<':
                    out += FUnits.Encode("&lt;");
                    continue;
                case '>':
                    out += FUnits.Encode("&gt;");
                    continue;
                case '"':
                    out += FUnits.Encode(quote == '"' ? "&quot;" : "\"");
                    continue;
                case '\'':
                    out += FUnits.Encode(quote == '\'' ? "&apos;" : "'");
                    continue;
                case '\t':
                case '\n':
                case '\r':
                    out += Reference(c);
                    continue;
                default:
                    out += Character(c);
            }
        }
        return out;
    }

private:
    QByteArray Reference(char32_t c) const {
        return FUnits.Encode("&#" + std::to_string(static_cast<std::uint32_t>(c)) + ";");
    }

    QByteArray Character(char32_t c) const {
        if (c < 0x80) return FUnits.Encode(std::string(1, static_cast<char>(c)));
        const QString one = QString::fromUcs4(&c, 1);
        switch (FUnits.Form()) {
            case TCodeUnits::TForm::Utf16LE:
            case TCodeUnits::TForm::Utf16BE: {
                QByteArray out;
                for (const QChar unit : one) {
                    const char high = static_cast<char>(unit.unicode() >> 8);
                    const char low = static_cast<char>(unit.unicode() & 0xFF);
                    if (FUnits.Form() == TCodeUnits::TForm::Utf16LE) {
                        out += low;
                        out += high;
                    } else {
                        out += high;
                        out += low;
                    }
                }
                return out;
            }
            case TCodeUnits::TForm::Byte:
                break;
        }
        if (!FSingleByte) return one.toUtf8();
        if (FIconv == nullptr) return Reference(c);
        QByteArray in = one.toUtf8();
        char out[16];
        char* inPtr = in.data();
        size_t inLeft = static_cast<size_t>(in.size());
        char* outPtr = out;
        size_t outLeft = sizeof out;
        iconv(FIconv, nullptr, nullptr, nullptr, nullptr);
        const size_t done = iconv(FIconv, &inPtr, &inLeft, &outPtr, &outLeft);
        if (done == static_cast<size_t>(-1) || inLeft != 0) return Reference(c);
        // A conversion that stands for the character by another ("?" or a look-alike) is
        // counted as none.
        if (done != 0) return Reference(c);
        return QByteArray(out, static_cast<qsizetype>(outPtr - out));
    }

    const TCodeUnits& FUnits;
    iconv_t FIconv = nullptr;
    bool FSingleByte = false;
};

// One change to an attribute of a kept element: a new value, or none to remove it.
struct TAttributeChange {
    const char* Name;
    std::optional<std::string> Value;  // written through TEncoder
};

// A new element's shape, taken from a sibling (or the file's first of its kind): its name as
// written, its attributes' order, quotes and the space before each, and how its tag ends.
struct TShape {
    QByteArray Name;
    struct TSlot {
        std::string Attribute;
        QByteArray Lead;
        char32_t Quote = '"';
    };
    std::vector<TSlot> Slots;
    QByteArray Close;  // what ends the start tag after the last attribute
    bool SelfClosed = true;
};

class TWriter {
public:
    TWriter(const QByteArray& bytes, const TCodeUnits& units, const TRawElement& root,
            const xmlDoc* doc, const TBossList& original)
        : FBytes(bytes), FUnits(units), FRoot(root), FEncoder(units, doc), FOriginal(original) {
        for (const TRawElement& child : root.Children) {
            if (units.Equals(child.NameBegin, child.NameEnd, "tabs")) {
                FTabs = &child;
                break;
            }
        }
        if (FTabs != nullptr) {
            for (const TRawElement& page : FTabs->Children) {
                FPages.push_back(&page);
                for (const TRawElement& boss : page.Children) FBosses.push_back(&boss);
            }
        }
    }

    // False when the file's elements do not match the list read from it.
    bool Matches() const {
        std::size_t bosses = 0;
        for (const TTabEntry& tab : FOriginal) bosses += tab.Bosses.size();
        return FPages.size() == FOriginal.size() && FBosses.size() == bosses;
    }

    QByteArray Write(const TBossList& edited) {
        FUnit = IndentUnit();
        if (FTabs != nullptr) {
            QByteArray out = FBytes;
            const QByteArray element = Element(*FTabs, Tabs(edited, FTabs));
            detail::Replace(out, FUnits, FTabs->TagBegin, FTabs->End, element);
            return out;
        }
        if (edited.empty()) return FBytes;
        return WithNewTabs(edited);
    }

private:
    // Text [begin, end) of the file.
    QByteArray Slice(qsizetype begin, qsizetype end) const { return FUnits.Slice(begin, end); }

    qsizetype FirstBreak(qsizetype begin, qsizetype end) const {
        for (qsizetype i = begin; i < end; ++i)
            if (IsLineBreak(FUnits[i])) return i;
        return -1;
    }

    bool HasBreak(const QByteArray& encodedSpace) const {
        return encodedSpace.contains('\n') || encodedSpace.contains('\r');
    }

    QByteArray Lead(const TRawElement& e) const { return Slice(e.LeadBegin, e.TagBegin); }

    // The white space one level of nesting adds: what follows the last line break before the
    // root's first child (two spaces when the root has no child).
    QByteArray IndentUnit() const {
        if (FRoot.Children.empty()) return FUnits.Encode("  ");
        const TRawElement& first = FRoot.Children.front();
        qsizetype from = first.LeadBegin;
        for (qsizetype i = first.LeadBegin; i < first.TagBegin; ++i)
            if (IsLineBreak(FUnits[i])) from = i + 1;
        return Slice(from, first.TagBegin);
    }

    // The element's own text with its content replaced (self-closed ones opened when the
    // content is not empty).
    QByteArray Element(const TRawElement& e, const QByteArray& startTag,
                       const QByteArray& content) const {
        if (!e.SelfClosed) return startTag + content + Slice(e.EndTagBegin, e.End);
        if (content.isEmpty()) return startTag;
        // "<page a='1'/>" opens as "<page a='1'>…</page>".
        const qsizetype close = FUnits.ByteOffset(e.CloseBegin) - FUnits.ByteOffset(e.TagBegin);
        return startTag.left(close) + FUnits.Encode(">") + content + FUnits.Encode("</") +
               Slice(e.NameBegin, e.NameEnd) + FUnits.Encode(">");
    }
    QByteArray Element(const TRawElement& e, const QByteArray& content) const {
        return Element(e, Slice(e.TagBegin, e.TagEnd), content);
    }

    // The start tag with the given attributes changed, added (after the last one) or removed.
    QByteArray StartTag(const TRawElement& e, const std::vector<TAttributeChange>& changes) const {
        struct TSplice {
            qsizetype Begin, End;
            QByteArray With;
            std::size_t Order = 0;
        };
        std::vector<TSplice> splices;
        char32_t quote = e.Attributes.empty() ? U'"' : e.Attributes.back().Quote;
        for (const TAttributeChange& change : changes) {
            const auto a =
                std::find_if(e.Attributes.begin(), e.Attributes.end(), [&](const TRawAttribute& r) {
                    return FUnits.Equals(r.NameBegin, r.NameEnd, change.Name);
                });
            if (a != e.Attributes.end() && change.Value) {
                splices.push_back(
                    {a->ValueBegin, a->ValueEnd, FEncoder.Value(*change.Value, a->Quote)});
            } else if (a != e.Attributes.end()) {
                splices.push_back({a->LeadBegin, a->ValueEnd + 1, {}});
            } else if (change.Value) {
                const QByteArray q = FUnits.Encode(quote == '"' ? "\"" : "'");
                splices.push_back({e.AttributesEnd, e.AttributesEnd,
                                   FUnits.Encode(std::string(" ") + change.Name + "=") + q +
                                       FEncoder.Value(*change.Value, quote) + q});
            }
        }
        // From the end backwards; of two insertions at one place the later is made first, so
        // that they stand in the order given.
        for (std::size_t i = 0; i < splices.size(); ++i) splices[i].Order = i;
        std::sort(splices.begin(), splices.end(), [](const TSplice& a, const TSplice& b) {
            return a.Begin != b.Begin ? a.Begin > b.Begin : a.Order > b.Order;
        });
        QByteArray tag = Slice(e.TagBegin, e.TagEnd);
        const qsizetype base = FUnits.ByteOffset(e.TagBegin);
        for (const TSplice& s : splices) {
            tag.replace(FUnits.ByteOffset(s.Begin) - base,
                        FUnits.ByteOffset(s.End) - FUnits.ByteOffset(s.Begin), s.With);
        }
        return tag;
    }

    static TShape ShapeOf(const TRawElement* e, const TCodeUnits& u, const char* defaultName,
                          std::initializer_list<const char*> known) {
        TShape shape;
        if (e == nullptr) {
            shape.Name = u.Encode(defaultName);
            shape.Close = u.Encode("/>");
            return shape;
        }
        shape.Name = u.Slice(e->NameBegin, e->NameEnd);
        for (const TRawAttribute& a : e->Attributes) {
            for (const char* name : known) {
                if (u.Equals(a.NameBegin, a.NameEnd, name))
                    shape.Slots.push_back({name, u.Slice(a.LeadBegin, a.NameBegin), a.Quote});
            }
        }
        shape.Close = u.Slice(e->AttributesEnd, e->TagEnd);
        shape.SelfClosed = e->SelfClosed;
        return shape;
    }

    // A new element: the shape's attributes in its order, then any it has not got.
    QByteArray NewElement(const TShape& shape,
                          const std::vector<std::pair<const char*, std::string>>& values,
                          const QByteArray& content) const {
        QByteArray out = FUnits.Encode("<") + shape.Name;
        std::vector<bool> written(values.size());
        const auto put = [&](const QByteArray& lead, const std::string& name, char32_t quote,
                             const std::string& value) {
            const QByteArray q = FUnits.Encode(quote == '"' ? "\"" : "'");
            out += lead + FUnits.Encode(name + "=") + q + FEncoder.Value(value, quote) + q;
        };
        for (const TShape::TSlot& slot : shape.Slots) {
            for (std::size_t i = 0; i < values.size(); ++i) {
                if (!written[i] && slot.Attribute == values[i].first) {
                    put(slot.Lead, slot.Attribute, slot.Quote, values[i].second);
                    written[i] = true;
                }
            }
        }
        const char32_t quote = shape.Slots.empty() ? U'"' : shape.Slots.back().Quote;
        for (std::size_t i = 0; i < values.size(); ++i)
            if (!written[i]) put(FUnits.Encode(" "), values[i].first, quote, values[i].second);
        if (content.isEmpty() && shape.SelfClosed) return out + shape.Close;
        const QByteArray close = shape.SelfClosed ? FUnits.Encode(">") : shape.Close;
        return out + close + content + FUnits.Encode("</") + shape.Name + FUnits.Encode(">");
    }

    std::vector<std::pair<const char*, std::string>> BossValues(const TBossEntry& b) const {
        std::vector<std::pair<const char*, std::string>> values{
            {"name", b.Name},
            {"x", std::to_string(b.X)},
            {"y", std::to_string(b.Y)},
            {"deltatime", SecondsText(b.Period)}};
        if (b.Window != 0) values.emplace_back("window", SecondsText(b.Window));
        if (b.Lead != 0) values.emplace_back("lead", SecondsText(b.Lead));
        return values;
    }

    // The pieces of an element's content: what comes before its first child, each child with
    // the lines before it (comments on them included) and what follows the last child. A
    // child's piece starts at the first line break after the element before it, so that a
    // comment on the same line as that element stays with it.
    struct TPieces {
        QByteArray Head;
        std::vector<QByteArray> Leads;   // a child's piece up to its tag
        std::vector<QByteArray> Trails;  // the rest of the child's last line after it
        QByteArray Tail;
    };
    TPieces Pieces(const TRawElement& parent) const {
        TPieces p;
        if (parent.SelfClosed) return p;
        std::vector<qsizetype> bounds;
        qsizetype previous = parent.TagEnd;
        for (const TRawElement& child : parent.Children) {
            const qsizetype line = FirstBreak(previous, child.TagBegin);
            bounds.push_back(line >= 0 ? line : previous);
            previous = child.End;
        }
        const qsizetype line = FirstBreak(previous, parent.EndTagBegin);
        const qsizetype tail = parent.Children.empty() ? parent.TagEnd
                               : line >= 0             ? line
                                                       : previous;
        bounds.push_back(tail);
        p.Head = Slice(parent.TagEnd, bounds.front());
        for (std::size_t i = 0; i < parent.Children.size(); ++i) {
            p.Leads.push_back(Slice(bounds[i], parent.Children[i].TagBegin));
            p.Trails.push_back(Slice(parent.Children[i].End, bounds[i + 1]));
        }
        p.Tail = Slice(tail, parent.EndTagBegin);
        return p;
    }

    // The new content of a kept parent whose children are now `children` (each the child's
    // text with the lines before it, as Pieces cuts them). `parentLead` is the parent's own
    // indentation: the end tag goes on a line of its own when the first child is added to a
    // parent that had none.
    QByteArray Content(const TRawElement* parent, const std::vector<QByteArray>& children,
                       const QByteArray& parentLead) const {
        if (parent == nullptr) {
            QByteArray out;
            for (const QByteArray& c : children) out += c;
            return children.empty() ? out : out + parentLead;
        }
        const TPieces p = Pieces(*parent);
        QByteArray out = p.Head;
        for (const QByteArray& c : children) out += c;
        QByteArray tail = p.Tail;
        if (parent->Children.empty() && !children.empty() && !HasBreak(tail) &&
            HasBreak(children.front())) {
            bool blank = true;
            for (const char c : tail) blank = blank && (c == 0 || IsSpaceByte(c));
            if (blank) tail = parentLead;
        }
        return out + tail;
    }

    static bool IsSpaceByte(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

    // A kept child's text with the lines before it.
    QByteArray KeptChild(const TRawElement& parent, std::size_t index, const QByteArray& text) {
        auto cached = FPieces.find(&parent);
        if (cached == FPieces.end()) cached = FPieces.emplace(&parent, Pieces(parent)).first;
        return cached->second.Leads[index] + text + cached->second.Trails[index];
    }

    QByteArray Tabs(const TBossList& edited, const TRawElement* tabs) {
        // The shapes and indentation of new pages and bosses.
        const TRawElement* firstPage = FPages.empty() ? nullptr : FPages.front();
        const TRawElement* firstBoss = FBosses.empty() ? nullptr : FBosses.front();
        const QByteArray tabsLead = tabs != nullptr ? Lead(*tabs) : FNewTabsLead;
        const QByteArray pageLead = firstPage != nullptr
                                        ? Lead(*firstPage)
                                        : (HasBreak(tabsLead) ? tabsLead + FUnit : QByteArray());
        const TShape pageShape = ShapeOf(firstPage, FUnits, "page", {"caption"});
        const TShape bossShape =
            ShapeOf(firstBoss, FUnits, "boss", {"name", "x", "y", "deltatime", "window", "lead"});

        std::vector<QByteArray> pages;
        for (const TTabEntry& tab : edited) {
            const TRawElement* raw =
                tab.Original >= 0 ? FPages[static_cast<std::size_t>(tab.Original)] : nullptr;
            const QByteArray ownLead = raw != nullptr ? Lead(*raw) : pageLead;
            QByteArray bossLead;
            if (raw != nullptr && !raw->Children.empty()) {
                bossLead = Lead(raw->Children.front());
            } else if (firstBoss != nullptr) {
                bossLead = Lead(*firstBoss);
            } else {
                bossLead = HasBreak(ownLead) ? ownLead + FUnit : QByteArray();
            }
            std::vector<QByteArray> bosses;
            for (const TBossEntry& boss : tab.Bosses)
                bosses.push_back(Boss(boss, bossShape, bossLead));
            const QByteArray content = Content(raw, bosses, ownLead);
            if (raw == nullptr) {
                pages.push_back(pageLead +
                                NewElement(pageShape, {{"caption", tab.Caption}}, content));
                continue;
            }
            const TTabEntry& before = FOriginal[static_cast<std::size_t>(tab.Original)];
            std::vector<TAttributeChange> changes;
            if (tab.Caption != before.Caption) changes.push_back({"caption", tab.Caption});
            const QByteArray text = Element(*raw, StartTag(*raw, changes), content);
            pages.push_back(KeptChild(*tabs, OriginalPlace(tabs, raw), text));
        }
        return Content(tabs, pages, tabsLead);
    }

    std::size_t OriginalPlace(const TRawElement* parent, const TRawElement* child) const {
        return static_cast<std::size_t>(child - parent->Children.data());
    }

    QByteArray Boss(const TBossEntry& boss, const TShape& shape, const QByteArray& lead) {
        if (boss.Original < 0) return lead + NewElement(shape, BossValues(boss), {});
        const TRawElement* raw = FBosses[static_cast<std::size_t>(boss.Original)];
        const TBossEntry& before = *FOriginalBosses[static_cast<std::size_t>(boss.Original)];
        std::vector<TAttributeChange> changes;
        if (boss.Name != before.Name) changes.push_back({"name", boss.Name});
        if (boss.X != before.X) changes.push_back({"x", std::to_string(boss.X)});
        if (boss.Y != before.Y) changes.push_back({"y", std::to_string(boss.Y)});
        if (boss.Period != before.Period)
            changes.push_back({"deltatime", SecondsText(boss.Period)});
        const auto optional = [&](const char* name, double now, double was) {
            if (now == was) return;
            if (now == 0)
                changes.push_back({name, std::nullopt});
            else
                changes.push_back({name, SecondsText(now)});
        };
        optional("window", boss.Window, before.Window);
        optional("lead", boss.Lead, before.Lead);
        // A boss's own parent is found through the page that held it in the file.
        const TRawElement* parent = FBossParent[static_cast<std::size_t>(boss.Original)];
        const QByteArray text = changes.empty()
                                    ? Slice(raw->TagBegin, raw->End)
                                    : StartTag(*raw, changes) + Slice(raw->TagEnd, raw->End);
        return KeptChild(*parent, OriginalPlace(parent, raw), text);
    }

    // A file without a "tabs" element gets one after the root's last child element, on a line
    // of its own as the first child is.
    QByteArray WithNewTabs(const TBossList& edited) {
        QByteArray out = FBytes;
        if (!FRoot.Children.empty()) {
            FNewTabsLead = Lead(FRoot.Children.front());
            const QByteArray tabs = FNewTabsLead + FUnits.Encode("<tabs>") + Tabs(edited, nullptr) +
                                    FUnits.Encode("</tabs>");
            detail::Replace(out, FUnits, FRoot.Children.back().End, FRoot.Children.back().End,
                            tabs);
            return out;
        }
        const QByteArray tabs =
            FUnits.Encode("<tabs>") + Tabs(edited, nullptr) + FUnits.Encode("</tabs>");
        if (!FRoot.SelfClosed) {
            detail::Replace(out, FUnits, FRoot.EndTagBegin, FRoot.EndTagBegin, tabs);
            return out;
        }
        detail::Replace(out, FUnits, FRoot.CloseBegin, FRoot.TagEnd,
                        FUnits.Encode(">") + tabs + FUnits.Encode("</") +
                            Slice(FRoot.NameBegin, FRoot.NameEnd) + FUnits.Encode(">"));
        return out;
    }

public:
    void Index() {
        for (const TTabEntry& tab : FOriginal)
            for (const TBossEntry& boss : tab.Bosses) FOriginalBosses.push_back(&boss);
        for (const TRawElement* page : FPages)
            for (std::size_t i = 0; i < page->Children.size(); ++i) FBossParent.push_back(page);
    }

private:
    const QByteArray& FBytes;
    const TCodeUnits& FUnits;
    const TRawElement& FRoot;
    TEncoder FEncoder;
    const TBossList& FOriginal;
    const TRawElement* FTabs = nullptr;
    std::vector<const TRawElement*> FPages;
    std::vector<const TRawElement*> FBosses;
    std::vector<const TBossEntry*> FOriginalBosses;
    std::vector<const TRawElement*> FBossParent;
    std::map<const TRawElement*, TPieces> FPieces;
    QByteArray FUnit;
    QByteArray FNewTabsLead;
};

bool Valid(double seconds) {
    return std::isfinite(seconds) && seconds >= 0 && seconds <= detail::MaxSeconds;
}

// Every entry's values can be written and read back, and every reference is to an element
// of the file, at most once.
void Check(const TBossList& edited, const TBossList& original, const QString& path) {
    std::size_t bossCount = 0;
    for (const TTabEntry& tab : original) bossCount += tab.Bosses.size();
    std::vector<bool> pageUsed(original.size());
    std::vector<bool> bossUsed(bossCount);
    std::size_t pages = 0;
    std::size_t bosses = 0;
    for (const TTabEntry& tab : edited) {
        ++pages;
        if (tab.Original >= 0) {
            const auto i = static_cast<std::size_t>(tab.Original);
            if (i >= pageUsed.size() || pageUsed[i])
                Refuse(path,
                       QT_TRANSLATE_NOOP("bosstimer::TBossList", "вкладка не найдена в файле"));
            pageUsed[i] = true;
        }
        if (TextProblem(QString::fromUtf8(tab.Caption)) ||
            QString::fromUtf8(tab.Caption).toUtf8().toStdString() != tab.Caption)
            Refuse(path, QT_TRANSLATE_NOOP("bosstimer::TBossList",
                                           "название вкладки не может быть записано"));
        for (const TBossEntry& boss : tab.Bosses) {
            ++bosses;
            if (boss.Original >= 0) {
                const auto i = static_cast<std::size_t>(boss.Original);
                if (i >= bossUsed.size() || bossUsed[i])
                    Refuse(path,
                           QT_TRANSLATE_NOOP("bosstimer::TBossList", "босс не найден в файле"));
                bossUsed[i] = true;
            }
            if (TextProblem(QString::fromUtf8(boss.Name)) ||
                QString::fromUtf8(boss.Name).toUtf8().toStdString() != boss.Name)
                Refuse(path, QT_TRANSLATE_NOOP("bosstimer::TBossList",
                                               "имя босса не может быть записано"));
            if (!Valid(boss.Period) || !Valid(boss.Window) || !Valid(boss.Lead))
                Refuse(path,
                       QT_TRANSLATE_NOOP("bosstimer::TBossList", "время вне допустимых пределов"));
        }
    }
    if (pages > static_cast<std::size_t>(TSettingsDocument::MaxPages) ||
        bosses > static_cast<std::size_t>(TSettingsDocument::MaxBosses))
        Refuse(path, QT_TRANSLATE_NOOP("bosstimer::TBossList", "слишком много вкладок или боссов"));
}

// The tree without its first "tabs" element and without the white space between the root's
// children: what must stay the same whatever the list became.
detail::TXmlDocPtr OutsideTheList(const xmlDoc* doc) {
    detail::TXmlDocPtr copy(xmlCopyDoc(const_cast<xmlDoc*>(doc), 1));
    if (!copy) return copy;
    xmlNode* root = xmlDocGetRootElement(copy.get());
    if (root == nullptr) return copy;
    if (xmlNode* tabs = detail::FirstChildElement(root, "tabs")) {
        xmlUnlinkNode(tabs);
        xmlFreeNode(tabs);
    }
    for (xmlNode* n = root->children; n != nullptr;) {
        xmlNode* next = n->next;
        if (n->type == XML_TEXT_NODE && xmlIsBlankNode(n)) {
            xmlUnlinkNode(n);
            xmlFreeNode(n);
        }
        n = next;
    }
    return copy;
}

// The list as it reads, without the references to the elements.
TBossList Plain(TBossList list) {
    for (TTabEntry& tab : list) {
        tab.Original = -1;
        for (TBossEntry& boss : tab.Bosses) boss.Original = -1;
    }
    return list;
}

}  // namespace

QByteArray WriteBossList(const QByteArray& bytes, const TBossList& edited, const QString& path) {
    const detail::TXmlDocPtr doc = detail::ParseSettingsXml(bytes, path);
    const TBossList original = ReadBossList(bytes, path);
    Check(edited, original, path);

    const TCodeUnits units(bytes);
    const std::optional<TRawElement> root = detail::ScanElements(units);
    if (!root)
        Refuse(path,
               QT_TRANSLATE_NOOP("bosstimer::TBossList", "разметку файла не удалось разобрать"));
    TWriter writer(bytes, units, *root, doc.get(), original);
    if (!writer.Matches())
        Refuse(path,
               QT_TRANSLATE_NOOP("bosstimer::TBossList", "разметку файла не удалось разобрать"));
    writer.Index();
    QByteArray written = writer.Write(edited);

    // The new bytes must read as the edited list, with the rest of the document as it was.
    detail::TXmlDocPtr writtenDoc;
    TBossList readBack;
    try {
        writtenDoc = detail::ParseSettingsXml(written, path);
        readBack = ReadBossList(written, path);
    } catch (const TSettingsError&) {
        Refuse(path, QT_TRANSLATE_NOOP("bosstimer::TBossList", "записанный файл не читается"));
    }
    if (Plain(readBack) != Plain(edited))
        Refuse(path, QT_TRANSLATE_NOOP("bosstimer::TBossList",
                                       "записанный файл читается не так, как изменён"));
    const detail::TXmlDocPtr a = OutsideTheList(doc.get());
    const detail::TXmlDocPtr b = OutsideTheList(writtenDoc.get());
    if (!a || !b || !detail::SameTree(a.get(), b.get()))
        Refuse(path, QT_TRANSLATE_NOOP("bosstimer::TBossList",
                                       "изменилось бы что-то кроме списка боссов"));
    return written;
}

}  // namespace bosstimer
