#pragma once
// The window's files beside a program in a test's folder, as a portable copy keeps them.

#include <QFileInfo>
#include <QString>

#include "Unit1.h"

namespace bosstimer {

inline void PutFilesBeside(TForm1Options& options, const QString& programFile) {
    const QString folder = QFileInfo(programFile).absolutePath() + QLatin1Char('/');
    options.SettingsFile = folder + QStringLiteral("bosstimer.xml");
    options.LampFile = folder + QStringLiteral("t_red_small.bmp");
    options.SoundFile = folder + QStringLiteral("signal.wav");
}

}  // namespace bosstimer
