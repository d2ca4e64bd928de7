/*
 * Turns a message into a thrown TSettingsError and applies the size limit, which a file of exactly
 * MaxSettingsBytes still passes.
 */
#include "SettingsError.h"

namespace bosstimer::detail {

void Fail(const QString& text) {
    throw TSettingsError(text.toStdString());
}

void CheckSettingsSize(qsizetype bytes, const QString& path) {
    if (bytes <= MaxSettingsBytes) return;
    Fail(QStringLiteral("%1: the file is larger than %2 bytes; a settings file is a few kilobytes")
             .arg(path)
             .arg(MaxSettingsBytes));
}

}  // namespace bosstimer::detail
