/*
 * Searches the folders in a fixed order, resolves the module's entry function and keeps the
 * pointer it returns, so later calls skip the search. The first folder that has the file decides:
 * if loading fails there, the rest are not tried.
 */
#include "ClanModuleLoader.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>

namespace bosstimer {

namespace {

const QString FileName = QStringLiteral("bosstimer-clan.so");

QStringList Places() {
    QStringList places;
    // Put first, so a folder named in the environment wins over a copy beside the program.
    if (const QString path = qEnvironmentVariable("BOSSTIMER_MODULE_PATH"); !path.isEmpty())
        places << path;
    const QString bin = QCoreApplication::applicationDirPath();
    places << bin << QDir(bin).filePath(QStringLiteral(BOSSTIMER_MODULES_FROM_BIN));
    return places;
}

}  // namespace

IClanModule* LoadClanModule(QString* error) {
    static IClanModule* module = nullptr;
    static QString why;
    if (module) return module;
    QStringList tried;
    for (const QString& place : Places()) {
        const QString file = QDir(place).filePath(FileName);
        if (!QFileInfo::exists(file)) {
            tried << file;
            continue;
        }
        // Never unloaded: the room's threads may outlive their client by a moment.
        QLibrary library(file);
        // Resolves every symbol at load, so a missing one is reported here rather than failing
        // later in the middle of a call.
        library.setLoadHints(QLibrary::ResolveAllSymbolsHint);
        const auto entry = reinterpret_cast<TClanModuleEntry>(library.resolve(ClanModuleSymbol));
        if (!entry) {
            why = QStringLiteral("модуль комнаты %1 не загрузился: %2")
                      .arg(QDir::toNativeSeparators(file), library.errorString());
            break;
        }
        module = entry();
        return module;
    }
    if (why.isEmpty())
        why = QStringLiteral("модуль комнаты не найден (искали %1)")
                  .arg(QDir::toNativeSeparators(tried.join(QStringLiteral(", "))));
    if (error) *error = why;
    return nullptr;
}

}  // namespace bosstimer
