// The program entry: one window, run until it is closed. Closing by the window's close
// button, by SIGTERM, SIGINT or SIGHUP, or at the end of the desktop session all take the same
// way out, so the settings are always written back.
//
// The command line is read before any window object exists: --help, --version and a line the
// program does not understand are answered where there is no display at all (a terminal over
// ssh), in the desktop's language.
#include <QApplication>
#include <QMessageBox>
#include <QStandardPaths>
#include <cstdio>
#include <memory>
#include <optional>

#include "ClanRoom.h"
#include "CommandLine.h"
#include "FileLocations.h"
#include "Language.h"
#include "QuitSignals.h"
#include "Unit1.h"

namespace {

int Answer(const bosstimer::TCommandLine& commandLine) {
    std::fputs(commandLine.Output.toLocal8Bit().constData(),
               commandLine.ToStandardError ? stderr : stdout);
    return commandLine.ExitCode;
}

// Whether Qt has any way to show a window: a platform named in the environment or on the
// command line, or a display server to connect to. Without one the window's application
// object ends the program with Qt's own complaint.
bool DisplayPossible(const QStringList& arguments) {
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
        if (!qEnvironmentVariableIsEmpty(name)) return true;
    return arguments.contains(QStringLiteral("-platform"));
}

// The command line read by a core application, which needs no display. Qt's own window options
// (-platform, -style, …) are taken out only by the window's application object, so a line
// this pass cannot read is read again there; it is answered here only where no window could
// be shown anyway.
std::optional<int> AnswerWithoutWindow(int& argc, char** argv) {
    QCoreApplication core(argc, argv);
    bosstimer::InstallLanguage();
    const QStringList arguments = QCoreApplication::arguments();
    const bosstimer::TCommandLine commandLine = bosstimer::ParseCommandLine(arguments);
    if (!commandLine.Done) return std::nullopt;
    if (commandLine.ExitCode == 0 || !DisplayPossible(arguments)) return Answer(commandLine);
    return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
    // Before the application object: a signal from here on is kept, not fatal.
    bosstimer::TQuitSignals::Catch();
    QCoreApplication::setApplicationName(QStringLiteral("bosstimer"));
    QCoreApplication::setApplicationVersion(QStringLiteral(BOSSTIMER_VERSION));
    if (const auto answered = AnswerWithoutWindow(argc, argv)) return *answered;

    QApplication app(argc, argv);
    app.setDesktopFileName(QStringLiteral(BOSSTIMER_APP_ID));
    bosstimer::InstallLanguage();

    const bosstimer::TCommandLine commandLine = bosstimer::ParseCommandLine(app.arguments());
    if (commandLine.Done) return Answer(commandLine);
    const QString program = QCoreApplication::applicationFilePath();
    const bosstimer::TFileLocations files = bosstimer::FindFileLocations(
        {program, bosstimer::DataFolderFor(program),
         QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation),
         commandLine.SettingsFile});

    // From here a signal also closes an error box that start-up shows.
    bosstimer::TQuitSignals quit;
    if (const QString error = bosstimer::PrepareSettings(files); !error.isEmpty()) {
        // Plain text: a path in the message shows exactly as it is.
        QMessageBox box(QMessageBox::Critical, QStringLiteral("Timer"), error);
        box.setTextFormat(Qt::PlainText);
        box.exec();
    }

    bosstimer::TForm1Options options;
    options.SettingsFile = files.SettingsFile;
    options.LampFile = files.LampFile;
    options.SoundFile = files.SoundFile;
    options.QuitRequested = &bosstimer::TQuitSignals::Pending;
    options.RowsOfHiddenPagesLater = true;
    auto Form1 = std::make_unique<bosstimer::TForm1>(std::move(options));
    // The clan room: off unless the user joins one (or was in one at the last run).
    auto room = std::make_unique<bosstimer::TClanRoom>(Form1->State(), Form1.get());
    Form1->AttachRoom(room.get());
    QWidget* window = Form1.get();
    quit.SetWindow(window);
    QObject::connect(&app, &QGuiApplication::commitDataRequest, window,
                     [window](QSessionManager&) { window->close(); });

    int rc = 0;
    // A signal during start-up (read, or still waiting): the window is not even shown.
    if (!quit.Came() && !bosstimer::TQuitSignals::Pending()) {
        Form1->show();
        rc = app.exec();
    }
    quit.SetWindow(nullptr);
    room.reset();   // says goodbye to the room
    Form1.reset();  // writes the settings back; a signal now closes an error box it shows
    return rc;
}
