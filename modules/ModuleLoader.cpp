#include "ModuleLoader.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QLibrary>
#include <QMutex>

namespace bosstimer {

namespace {

QStringList Places() {
    QStringList places;
    if (const QString path = qEnvironmentVariable("BOSSTIMER_MODULE_PATH"); !path.isEmpty())
        places << path;
    const QString bin = QCoreApplication::applicationDirPath();
    places << bin
           << QDir::cleanPath(QDir(bin).filePath(QStringLiteral(BOSSTIMER_MODULES_FROM_BIN)));
    // Tests and tools built beside the program take the modules built with them, unless they
    // are an installation of their own (one unpacked inside the build, say).
    const QString build = QStringLiteral(BOSSTIMER_BUILD_DIR);
    if (bin == build || bin.startsWith(build + QLatin1Char('/')))
        places << QStringLiteral(BOSSTIMER_BUILD_MODULE_DIR);
    places.removeDuplicates();
    return places;
}

}  // namespace

void* LoadModuleEntry(const QString& fileName, const char* symbol, QString* error) {
    static QMutex mutex;
    static QHash<QString, void*> loaded;
    const QMutexLocker lock(&mutex);
    if (void* entry = loaded.value(fileName)) return entry;
    QStringList tried;
    for (const QString& place : Places()) {
        const QString file = QDir(place).filePath(fileName);
        if (!QFileInfo::exists(file)) {
            tried << QDir::toNativeSeparators(file);
            continue;
        }
        QLibrary library(file);
        void* entry = reinterpret_cast<void*>(library.resolve(symbol));
        if (!entry) {
            if (error)
                *error = QCoreApplication::translate("ModuleLoader", "модуль %1 не загрузился: %2")
                             .arg(QDir::toNativeSeparators(file), library.errorString());
            return nullptr;
        }
        loaded.insert(fileName, entry);
        return entry;
    }
    if (error)
        *error = QCoreApplication::translate("ModuleLoader", "модуль %1 не найден (искали: %2)")
                     .arg(fileName, tried.join(QStringLiteral(", ")));
    return nullptr;
}

}  // namespace bosstimer
