#pragma once
// Where the program reads and writes its files.
//
// Portable: when the settings document is already beside the program, or the program's
// folder is writable and is not the binary folder of an installation, every file is read
// and written beside the program, as a program unpacked into a folder of its own expects.
//
// Installed: otherwise the settings document (and the state file beside it) live in the
// user's configuration folder, $XDG_CONFIG_HOME/bosstimer (~/.config/bosstimer by default);
// the lamp image and the alarm sound are taken from there when the user put their own there,
// else from the installation's data folder (share/bosstimer).
//
// A settings document named on the command line is used wherever it is; the lamp and the
// sound are found as above.
#include <QString>

namespace bosstimer {

// The names of the files.
inline constexpr char SettingsName[] = "bosstimer.xml";
inline constexpr char LampName[] = "t_red_small.bmp";
inline constexpr char SoundName[] = "signal.wav";

// What the rule looks at; main fills it from the real program and environment, a test
// from folders of its own.
struct TLocationInputs {
    QString ProgramFile;     // the running program, absolute
    QString DataFolder;      // the installation's data folder, absolute
    QString ConfigHome;      // $XDG_CONFIG_HOME, or ~/.config when that is unset
    QString SettingsOption;  // --settings FILE, empty when not given
};

struct TFileLocations {
    bool Portable = true;
    QString SettingsFile;
    QString LampFile;
    QString SoundFile;
    // The example settings copied to SettingsFile at the first start; empty when none is
    // to be copied (portable, or a settings document named on the command line).
    QString ExampleSettings;
};

// The installation's data folder for a program file: share/bosstimer as seen from the
// binary folder of the installation the program sits in.
QString DataFolderFor(const QString& programFile);

TFileLocations FindFileLocations(const TLocationInputs& inputs);
// Every file beside the program, as a portable copy keeps them.
TFileLocations FilesBesideProgram(const QString& programFile);

// At the first start in the installed mode: makes the configuration folder and copies the
// example settings into it, readable and writable by the user. Does nothing when the
// settings document exists. Returns an error text, empty on success.
QString PrepareSettings(const TFileLocations& locations);

}  // namespace bosstimer
