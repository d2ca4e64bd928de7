#include "SafeXml.h"

#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/xmlerror.h>
#include <libxml/xmlversion.h>

#include <QFile>
#include <string>

#include "CodeUnits.h"

namespace bosstimer::detail {

namespace {

// No DTD is loaded, no entity substituted, no network used. BIG_LINES only makes the line
// numbers of elements past line 65535 right in conversion messages.
constexpr int ParseOptions = XML_PARSE_NONET | XML_PARSE_BIG_LINES;

#if LIBXML_VERSION >= 21200
using TErrorArg = const xmlError*;
#else
using TErrorArg = xmlErrorPtr;
#endif

struct TFirstError {
    // The document being parsed: positions of errors found inside an entity's replacement
    // text are given as the place in the document where the entity was referenced.
    xmlParserCtxt* Parser = nullptr;
    QByteArray Url;

    bool Seen = false;
    QString Message;
    int Line = 0;
    int Column = 0;
};

QString Explained(TErrorArg error) {
    QString text = QString::fromUtf8(error->message ? error->message : "parse error").trimmed();
    // The depth limit's report ends in a hint to programmers ("use XML_PARSE_HUGE option")
    // that means nothing to the user.
    text.replace(QStringLiteral(" use XML_PARSE_HUGE option"),
                 QStringLiteral(" levels (elements nested deeper are refused)"));
    if (error->code == XML_ERR_ENTITY_LOOP) {
        // libxml2 gives the same report for a true loop and for entities that would expand
        // out of all proportion to the file ("billion laughs").
        text += QStringLiteral(
            " (entities that refer to themselves or expand out of proportion to the file are "
            "refused)");
    }
    return text;
}

void CollectError(void* context, TErrorArg error) {
    auto* first = static_cast<TFirstError*>(context);
    if (error == nullptr || error->level < XML_ERR_ERROR) return;  // warnings do not stop us

    int line = error->line;
    int column = error->int2;
    if (error->domain == XML_FROM_I18N || error->line <= 0) {
        // A conversion or input error carries no position; the parser's own report of the
        // same fault, which follows, knows where it is.
        line = column = 0;
    } else if ((error->file == nullptr || first->Url != error->file) && first->Parser != nullptr &&
               first->Parser->inputNr > 0) {
        line = first->Parser->inputTab[0]->line;
        column = first->Parser->inputTab[0]->col;
    }

    if (!first->Seen) {
        first->Seen = true;
        first->Message = Explained(error);
        first->Line = line;
        first->Column = column;
    } else if (first->Line <= 0 && line > 0) {
        first->Line = line;
        first->Column = column;
    }
    // The file is refused at its first error, so the parser stops once that error has its
    // place. Going on costs more than time wasted: libxml2 keeps expanding the other entities
    // of an attribute after it found a loop in one, and reports the loop again each time, so a
    // file of a few hundred bytes could keep it busy for seconds to minutes.
    if (first->Line > 0 && first->Parser != nullptr) xmlStopParser(first->Parser);
}

void IgnoreGenericError(void*, const char*, ...) {}

// Every request for an outside resource (DTD, external entity) is refused. With the options
// above libxml2 asks for none; this stays in place so that no later change of options, and no
// catalog, can make the parser open another file or a URL.
xmlParserInputPtr RefuseExternalEntity(const char*, const char*, xmlParserCtxtPtr) {
    return nullptr;
}

// Puts the error collector and the refusing entity loader in place for one parse, and puts
// back whatever was there before (these are process-wide settings of libxml2).
class TParseScope {
public:
    explicit TParseScope(TFirstError* first)
        : FOldLoader(xmlGetExternalEntityLoader()),
          FOldStructured(xmlStructuredError),
          FOldStructuredContext(xmlStructuredErrorContext),
          FOldGeneric(xmlGenericError),
          FOldGenericContext(xmlGenericErrorContext) {
        xmlSetExternalEntityLoader(RefuseExternalEntity);
        xmlSetStructuredErrorFunc(first, CollectError);
        xmlSetGenericErrorFunc(nullptr, IgnoreGenericError);
    }
    ~TParseScope() {
        xmlSetGenericErrorFunc(FOldGenericContext, FOldGeneric);
        xmlSetStructuredErrorFunc(FOldStructuredContext, FOldStructured);
        xmlSetExternalEntityLoader(FOldLoader);
    }
    TParseScope(const TParseScope&) = delete;
    TParseScope& operator=(const TParseScope&) = delete;

private:
    xmlExternalEntityLoader FOldLoader;
    xmlStructuredErrorFunc FOldStructured;
    void* FOldStructuredContext;
    xmlGenericErrorFunc FOldGeneric;
    void* FOldGenericContext;
};

struct TFreeParserCtxt {
    void operator()(xmlParserCtxt* ctxt) const { xmlFreeParserCtxt(ctxt); }
};

QString Position(const QString& path, int line, int column) {
    if (line <= 0) return path;
    if (column <= 0) return QStringLiteral("%1:%2").arg(path).arg(line);
    return QStringLiteral("%1:%2:%3").arg(path).arg(line).arg(column);
}

// The encoding the XML declaration names, read in the file's code units; empty when the file
// has no declaration or the declaration names no encoding.
QByteArray DeclaredEncoding(const TCodeUnits& units) {
    std::string head;  // the ASCII text the file starts with, up to the declaration's end
    for (qsizetype i = units.Start(); i < units.Count() && head.size() < 512; ++i) {
        const char32_t c = units[i];
        if (c == 0 || c >= 0x80) break;
        head += static_cast<char>(c);
        if (head.ends_with("?>")) break;
    }
    if (!head.starts_with("<?xml")) return {};
    std::size_t at = head.find("encoding", 5);
    if (at == std::string::npos) return {};
    at = head.find_first_not_of(" \t\r\n", at + 8);
    if (at == std::string::npos || head[at] != '=') return {};
    at = head.find_first_not_of(" \t\r\n", at + 1);
    if (at == std::string::npos || (head[at] != '"' && head[at] != '\'')) return {};
    const std::size_t end = head.find(head[at], at + 1);
    if (end == std::string::npos) return {};
    return QByteArray::fromStdString(head.substr(at + 1, end - at - 1));
}

// Whether a declared encoding names what the mark announces ("utf-8", "UTF-16", "UTF16LE"...).
bool Agrees(const TCodeUnits& units, const QByteArray& declared) {
    QByteArray name = declared.toUpper();
    name.replace('-', QByteArray()).replace('_', QByteArray());
    if (units.Form() == TCodeUnits::TForm::Byte) return name == "UTF8";
    const bool bigEndian = units.Form() == TCodeUnits::TForm::Utf16BE;
    return name == "UTF16" || name == (bigEndian ? "UTF16BE" : "UTF16LE") || name == "UCS2" ||
           name == "ISO10646UCS2";
}

// A byte-order mark and an encoding declaration that disagree leave no right way to read the
// file: the parser would follow the declaration and turn every name that is not ASCII into
// garbage, or stop somewhere in the middle with a message about something else. The file is
// refused, with both named.
void CheckByteOrderMark(const QByteArray& bytes, const QString& path) {
    const TCodeUnits units(bytes);
    if (units.MarkEncoding() == nullptr) return;
    const QByteArray declared = DeclaredEncoding(units);
    if (declared.isEmpty() || Agrees(units, declared)) return;
    Fail(QStringLiteral("%1:1: the file starts with the byte-order mark of %2, but its XML "
                        "declaration says encoding=\"%3\"; the two must agree")
             .arg(path, QLatin1String(units.MarkEncoding()), QString::fromLatin1(declared)));
}

}  // namespace

TXmlDocPtr ParseSettingsXml(const QByteArray& bytes, const QString& path) {
    CheckSettingsSize(bytes.size(), path);
    CheckByteOrderMark(bytes, path);
    xmlInitParser();

    TFirstError first;
    TXmlDocPtr doc;
    {
        TParseScope scope(&first);
        std::unique_ptr<xmlParserCtxt, TFreeParserCtxt> ctxt(xmlNewParserCtxt());
        if (!ctxt) Fail(QStringLiteral("%1: out of memory").arg(path));
        first.Parser = ctxt.get();
        first.Url = QFile::encodeName(path);
        doc.reset(xmlCtxtReadMemory(ctxt.get(), bytes.constData(), static_cast<int>(bytes.size()),
                                    first.Url.constData(), nullptr, ParseOptions));
        first.Parser = nullptr;
        if (doc && !ctxt->wellFormed) doc.reset();
    }
    if (first.Seen)
        Fail(QStringLiteral("%1: %2").arg(Position(path, first.Line, first.Column), first.Message));
    if (!doc || xmlDocGetRootElement(doc.get()) == nullptr) {
        Fail(QStringLiteral("%1: the file could not be parsed").arg(path));
    }
    return doc;
}

}  // namespace bosstimer::detail
