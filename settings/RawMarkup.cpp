/*
 * Walks the markup of a settings file once, from front to back, and records where each element and
 * attribute begins and ends. TScanner has a single position that its methods move on: the prolog
 * is skipped, the root's start tag read, and then a stack of open elements collects children until
 * the root closes. Markup that cannot be followed makes the helpers return false and the scan
 * return nullopt. Replace and ParsedWhiteSpace then work on ranges of such positions.
 */
#include "RawMarkup.h"

#include <string_view>

#include "TextForms.h"

namespace bosstimer::detail {

namespace {

// Follows the markup of a file the parser has already accepted, so it only has to tell the
// kinds of markup apart, not check them.
class TScanner {
public:
    explicit TScanner(const TCodeUnits& units) : FUnits(units), FPos(units.Start()) {}

    // The back of the stack is the innermost open element. A start tag pushes, an end tag pops and
    // hands the finished element to its parent, so siblings land in document order.
    std::optional<TRawElement> Root() {
        if (!SkipProlog()) return std::nullopt;
        // The stack starts with the root, whose LeadBegin stays 0; only children have theirs
        // worked out.
        std::vector<TRawElement> open(1);
        if (!ReadStartTag(open.back())) return std::nullopt;
        if (open.back().SelfClosed) {
            open.back().End = open.back().TagEnd;
            return std::move(open.back());
        }
        qsizetype textBegin = FPos;
        for (;;) {
            while (FPos < Size() && FUnits[FPos] != '<') ++FPos;
            if (FPos >= Size()) return std::nullopt;
            const qsizetype markup = FPos;
            if (At("<!--")) {
                if (!SkipPast(4, "-->")) return std::nullopt;
            } else if (At("<![CDATA[")) {
                // The 9 is the length of the opening. Sections, comments and instructions are
                // skipped whole, since a '<' inside them starts no element.
                if (!SkipPast(9, "]]>")) return std::nullopt;
            } else if (At("<?")) {
                if (!SkipPast(2, "?>")) return std::nullopt;
            } else if (At("</")) {
                while (FPos < Size() && FUnits[FPos] != '>') ++FPos;
                if (FPos >= Size()) return std::nullopt;
                ++FPos;
                // The end tag's name is not compared with the open element's; the parser's
                // acceptance of the file vouches for that. The element is moved out first because
                // pop_back destroys it.
                TRawElement closed = std::move(open.back());
                open.pop_back();
                closed.EndTagBegin = markup;
                closed.End = FPos;
                // The root is closed, so whatever follows it in the file is not scanned.
                if (open.empty()) return closed;
                open.back().Children.push_back(std::move(closed));
            } else if (At("<!")) {
                // Must come after the comment and CDATA tests, which start with the same two
                // characters.
                return std::nullopt;
            } else {
                TRawElement element;
                if (!ReadStartTag(element)) return std::nullopt;
                element.LeadBegin = markup;
                // Steps back over white space only, and not past the end of the markup before. In
                // "</boss>", a line feed, two spaces and "<boss", with the first '<' at 0, the tag
                // begins at 10 and its lead at 7.
                while (element.LeadBegin > textBegin && IsSpace(FUnits[element.LeadBegin - 1]))
                    --element.LeadBegin;
                if (element.SelfClosed) {
                    element.End = element.TagEnd;
                    // A self-closed element never enters the stack, as no end tag will come to pop
                    // it; its EndTagBegin stays -1.
                    open.back().Children.push_back(std::move(element));
                } else {
                    open.push_back(std::move(element));
                }
            }
            textBegin = FPos;
        }
    }

private:
    qsizetype Size() const { return FUnits.Count(); }

    bool At(std::string_view ascii) const {
        // Equals reads its units without a range check, so text that would run past the end is
        // refused here.
        if (FPos + static_cast<qsizetype>(ascii.size()) > Size()) return false;
        return FUnits.Equals(FPos, FPos + static_cast<qsizetype>(ascii.size()), ascii);
    }

    // Moves past `skip` units and then past the next `terminator`.
    bool SkipPast(qsizetype skip, std::string_view terminator) {
        // Skipping the opening first keeps its own characters out of the terminator: in "<!-->"
        // the two dashes cannot also serve as the closing ones.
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

    // Expects the position on the opening quote and leaves it just past the closing one. The other
    // kind of quote is ordinary text in between.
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
                // All the constructs tested above also start with '<', so this test has to be
                // last. Anything else here, such as plain text, fails the scan.
                return At("<");
            }
        }
    }

    bool SkipDoctype() {
        FPos += 9;
        while (FPos < Size()) {
            const char32_t c = FUnits[FPos];
            // Literals are skipped whole because a '[' or '>' inside them does not end or open
            // anything.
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

    // Entered just after the '[' and left just after its ']'. A ']' inside a comment, an
    // instruction or a declaration is consumed by that branch and does not end the subset.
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
                // A parameter entity reference such as "%name;" is stepped over, not expanded.
                if (FPos >= Size()) return false;
                ++FPos;
            } else {
                return false;
            }
        }
    }

    // Takes everything up to white space, '/', '>' or '=' as the name and fails when that is
    // nothing, which also stops a stray '/' in a tag.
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
        // Without attributes this stays right after the name, so a new one goes there even when
        // white space precedes the '>'.
        e.AttributesEnd = FPos;
        for (;;) {
            // For <boss x="1" y="2"> with '<' at 0, x has its lead at 5, its name at 6 to 7 and
            // its value at 9 to 10. AttributesEnd becomes 11, which is also where the lead of y
            // begins.
            const qsizetype lead = FPos;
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
            a.LeadBegin = lead;
            if (!ReadName(a.NameBegin, a.NameEnd)) return false;
            SkipSpace();
            if (FPos >= Size() || FUnits[FPos] != '=') return false;
            ++FPos;
            SkipSpace();
            if (FPos >= Size() || (FUnits[FPos] != '"' && FUnits[FPos] != '\'')) return false;
            a.Quote = FUnits[FPos];
            a.ValueBegin = FPos + 1;
            if (!SkipQuoted()) return false;
            // SkipQuoted has stepped past the closing quote, so that quote, the exclusive end of
            // the value, is one unit back.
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

}  // namespace

std::optional<TRawElement> ScanElements(const TCodeUnits& units) {
    return TScanner(units).Root();
}

void Replace(QByteArray& bytes, const TCodeUnits& u, qsizetype begin, qsizetype end,
             const QByteArray& with) {
    // Positions after the replaced range shift when the new text has another length, so several
    // splices from one scan should run from the last to the first.
    bytes.replace(u.ByteOffset(begin), u.ByteOffset(end) - u.ByteOffset(begin), with);
}

std::string ParsedWhiteSpace(const TCodeUnits& u, qsizetype begin, qsizetype end) {
    std::string text;
    for (qsizetype i = begin; i < end; ++i) {
        const char32_t c = u[i];
        if (c == '\r') {
            text += '\n';
            // CR LF counts as one line end: CR LF CR gives two line feeds. An LF at or beyond end
            // is not looked at.
            if (i + 1 < end && u[i + 1] == '\n') ++i;
        } else {
            // The narrowing suits a range of white space only; other units above 0xFF would lose
            // their high bits.
            text += static_cast<char>(c);
        }
    }
    return text;
}

}  // namespace bosstimer::detail
