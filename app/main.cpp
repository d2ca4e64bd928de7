// The program entry: one window, run until it is closed. Closing by the window's close
// button, by SIGTERM, SIGINT or SIGHUP, or at the end of the desktop session all take the same
// way out, so the settings are always written back.
#include <QApplication>
#include <QMessageBox>
#include <QStandardPaths>
#include <cstdio>
#include <memory>

#include "ClanRoom.h"
#include "CommandLine.h"
#include "FileLocations.h"
#include "Language.h"
#include "QuitSignals.h"
#include "Unit1.h"

int main(int argc, char** argv) {
    // Before the application object: a signal from here on is kept, not fatal.
    bosstimer::TQuitSignals::Catch();
    QApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("bosstimer"));
    app.setApplicationVersion(QStringLiteral(BOSSTIMER_VERSION));
    app.setDesktopFileName(QStringLiteral(BOSSTIMER_APP_ID));
    bosstimer::InstallLanguage();

    const bosstimer::TCommandLine commandLine = bosstimer::ParseCommandLine(app.arguments());
    if (commandLine.Done) {
        std::fputs(commandLine.Output.toLocal8Bit().constData(),
                   commandLine.ToStandardError ? stderr : stdout);
        return commandLine.ExitCode;
    }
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
