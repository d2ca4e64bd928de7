#pragma once
// The program's command line: --settings FILE, --help and --version. Qt's own options
// (-platform, -session, …) are taken out by the application object before this sees them.
#include <QString>
#include <QStringList>

namespace bosstimer {

struct TCommandLine {
    // The settings document named with --settings, empty when none was.
    QString SettingsFile;
    // True when the program only prints Output and ends with ExitCode: after --help and
    // --version (status 0) and after a command line it does not understand (status 2, the
    // error and the usage text on standard error).
    bool Done = false;
    int ExitCode = 0;
    QString Output;
    bool ToStandardError = false;
};

// arguments: as QCoreApplication::arguments(), the program first.
TCommandLine ParseCommandLine(const QStringList& arguments);

}  // namespace bosstimer
