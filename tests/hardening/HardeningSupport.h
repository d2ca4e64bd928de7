#pragma once
// Helpers shared by the hardening tests: the malformed-settings corpus, and what every test
// shares (tests/common).

#include <QString>

#include "TestSupport.h"

namespace bosstimer::test {

inline QString CorpusPath(const QString& name) {
    return QStringLiteral(HARDENING_CORPUS "/") + name;
}

}  // namespace bosstimer::test
