#pragma once
// Parsing a settings file held in memory, safely: nothing but the given bytes is ever read.
// No external entity, no external DTD, no network; entity references stay references in the
// tree (they are never substituted), and libxml2's entity-amplification guard refuses files
// whose entities would expand out of proportion ("billion laughs").

#include <libxml/tree.h>

#include <QByteArray>
#include <QString>
#include <memory>

#include "SettingsError.h"

namespace bosstimer::detail {

struct TFreeXmlDoc {
    void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};
using TXmlDocPtr = std::unique_ptr<xmlDoc, TFreeXmlDoc>;

// Parses the whole file. Throws TSettingsError "<path>:<line>:<column>: <parser message>" for
// the first error the parser reports; a file with any error is refused, even one the parser
// could have gone on with.
TXmlDocPtr ParseSettingsXml(const QByteArray& bytes, const QString& path);

}  // namespace bosstimer::detail
