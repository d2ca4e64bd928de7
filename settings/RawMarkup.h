#pragma once
// Where the elements of a settings file stand in its own bytes: the writers change the file by
// splicing these places, so that every byte they do not mean to change stays as it was.

#include <QByteArray>
#include <optional>
#include <string>
#include <vector>

#include "CodeUnits.h"

namespace bosstimer::detail {

// Positions are code units of the file (TCodeUnits).
struct TRawAttribute {
    qsizetype LeadBegin = 0;  // the white space before the name starts here
    qsizetype NameBegin = 0, NameEnd = 0;
    qsizetype ValueBegin = 0, ValueEnd = 0;  // inside the quotes
    char32_t Quote = '"';
};

struct TRawElement {
    qsizetype LeadBegin = 0;  // the white space right before the tag starts here
    qsizetype TagBegin = 0;   // the '<'
    qsizetype NameBegin = 0, NameEnd = 0;
    qsizetype AttributesEnd = 0;  // just after the last attribute: where a new one goes
    qsizetype CloseBegin = 0;     // the "/>" or ">" ending the start tag
    qsizetype TagEnd = 0;         // just after the start tag
    qsizetype EndTagBegin = -1;   // the '<' of the end tag; -1 when self-closed
    qsizetype End = 0;            // just after the end tag (the start tag when self-closed)
    bool SelfClosed = false;
    std::vector<TRawAttribute> Attributes;
    std::vector<TRawElement> Children;  // the element children, in document order
};

// The root element with every element below it, or nullopt when the markup cannot be followed
// (the file must be one the parser has accepted: only the kinds of markup are told apart here).
std::optional<TRawElement> ScanElements(const TCodeUnits& units);

// The units [begin, end) of bytes replaced by `with`.
void Replace(QByteArray& bytes, const TCodeUnits& u, qsizetype begin, qsizetype end,
             const QByteArray& with);

// The tree's text for white space taken from the file: the parser turns every CR LF and every
// lone CR into LF.
std::string ParsedWhiteSpace(const TCodeUnits& u, qsizetype begin, qsizetype end);

}  // namespace bosstimer::detail
