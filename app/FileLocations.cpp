/*
 * Decides which settings, lamp and sound files the program uses, and puts the settings in place at
 * the first start. FindFileLocations picks the portable or the installed layout from what is on
 * disk, then applies the command line's choice on top. It changes nothing on disk; its result goes
 * to PrepareSettings, which does the creating and copying.
 */
#include "FileLocations.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "SettingsDocument.h"

namespace bosstimer {

namespace {

QString In(const QString& folder, const char* name) {
    return folder + QLatin1Char('/') + QLatin1String(name);
}

// The user's own file in the configuration folder when there is one, else the installed one.
QString UserOrInstalled(const QString& configFolder, const QString& dataFolder, const char* name) {
    // A folder of that name does not count as the user's file. The installed path is returned
    // without a check, so the result may name a file that does not exist.
    const QString own = In(configFolder, name);
    return QFileInfo(own).isFile() ? own : In(dataFolder, name);
}

}  // namespace

QString DataFolderFor(const QString& programFile) {
    // The macro is a path relative to the program's folder. cleanPath resolves any ".." in the
    // text alone, so the folder need not exist.
    return QDir::cleanPath(QFileInfo(programFile).absolutePath() + QLatin1Char('/') +
                           QStringLiteral(BOSSTIMER_DATA_FROM_BIN));
}

TFileLocations FilesBesideProgram(const QString& programFile) {
    const QString programFolder = QFileInfo(programFile).absolutePath();
    TFileLocations where;
    where.SettingsFile = TSettingsDocument::PathForProgram(programFile);
    where.LampFile = In(programFolder, LampName);
    where.SoundFile = In(programFolder, SoundName);
    return where;
}

TFileLocations FindFileLocations(const TLocationInputs& inputs) {
    TFileLocations where;
    const QString programFolder = QFileInfo(inputs.ProgramFile).absolutePath();
    // A settings document here makes the layout portable even when the data folder exists or the
    // program's folder is read-only.
    const QString besideProgram = TSettingsDocument::PathForProgram(inputs.ProgramFile);
    // A writable folder of an installation (a prefix in the home folder, or any folder for
    // root) holds the program, not its settings: its files are in the data folder.
    const bool installation = QFileInfo(inputs.DataFolder).isDir();
    where.Portable = QFileInfo::exists(besideProgram) ||
                     (QFileInfo(programFolder).isWritable() && !installation);

    // This replaces the whole structure. Portable stays true only because that is its default, and
    // ExampleSettings comes back empty, so nothing is copied later.
    if (where.Portable) {
        where = FilesBesideProgram(inputs.ProgramFile);
    } else {
        const QString config = inputs.ConfigHome + QStringLiteral("/bosstimer");
        where.SettingsFile = In(config, SettingsName);
        where.ExampleSettings = In(inputs.DataFolder, SettingsName);
        where.LampFile = UserOrInstalled(config, inputs.DataFolder, LampName);
        where.SoundFile = UserOrInstalled(config, inputs.DataFolder, SoundName);
    }
    // Applied last, so it wins over either layout but moves only the settings. With the example
    // cleared, a named document that does not exist is not created from it. A relative name is
    // taken from the current folder.
    if (!inputs.SettingsOption.isEmpty()) {
        where.SettingsFile = QFileInfo(inputs.SettingsOption).absoluteFilePath();
        where.ExampleSettings.clear();
    }
    return where;
}

QString PrepareSettings(const TFileLocations& locations) {
    if (locations.ExampleSettings.isEmpty() || QFileInfo::exists(locations.SettingsFile)) return {};
    const QString folder = QFileInfo(locations.SettingsFile).absolutePath();
    if (!QDir().mkpath(folder))
        return QCoreApplication::translate("FileLocations", "Не удалось создать папку настроек %1.")
            .arg(folder);
    // copy() refuses to overwrite, so a document that appeared since the check above is kept and
    // an error is returned.
    QFile example(locations.ExampleSettings);
    if (!example.copy(locations.SettingsFile))
        return QCoreApplication::translate("FileLocations",
                                           "Не удалось скопировать пример настроек %1 в %2: %3")
            .arg(locations.ExampleSettings, locations.SettingsFile, example.errorString());
    // The installed copy may be read-only; the user's copy is theirs to edit.
    QFile::setPermissions(locations.SettingsFile, QFile::ReadOwner | QFile::WriteOwner |
                                                      QFile::ReadGroup | QFile::ReadOther);
    return {};
}

}  // namespace bosstimer
