#pragma once
// A program folder of its own for each test: the lamp image, the alarm sound and a settings
// document beside a program file that does not need to exist, and the window opened on it
// with a clock the test sets and an error box that only records.
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>
#include <memory>

#include "AlarmLogic.h"
#include "FakeClock.h"
#include "OwnTimers.h"
#include "TestSupport.h"
#include "Unit1.h"
#include "WindowFiles.h"

namespace bosstimer::test {

struct TWindowFixture {
    QTemporaryDir Dir;
    TDateTime Now = 46000.5;
    QStringList Errors;
    std::unique_ptr<TForm1> Form;
    bool RowsOfHiddenPagesLater = false;  // as the program opens the window, when set

    QString Path(const char* name) const { return Dir.filePath(QLatin1String(name)); }
    QString SettingsPath() const { return Path("bosstimer.xml"); }

    void CopyAsset(const char* name) { QFile::copy(AssetPath(name), Path(name)); }
    void CopyAssets() {
        CopyAsset("t_red_small.bmp");
        CopyAsset("signal.wav");
    }
    void WriteSettings(const QByteArray& xml) { WriteFile(SettingsPath(), xml); }
    QByteArray ReadSettings() const { return ReadFile(SettingsPath()); }
    // Opens the window; its own 100 ms timer is stopped so that the test drives every tick.
    TForm1& Open() {
        TForm1Options options;
        PutFilesBeside(options, Path("bosstimer"));
        options.Clock = [this] { return Now; };
        options.ShowError = [this](const QString& e) { Errors << e; };
        options.RowsOfHiddenPagesLater = RowsOfHiddenPagesLater;
        Form = std::make_unique<TForm1>(std::move(options));
        Form->Timer1->stop();
        return *Form;
    }
    void Close() { Form.reset(); }
    void AdvanceSeconds(double s) { Now += s * Second; }
};

// Records the alarm step's calls on the player ("rewind", "play", "stop") and passes them on.
struct TPlayerTap : IAlarmPlayer {
    IAlarmPlayer& Real;
    QStringList Log;
    explicit TPlayerTap(IAlarmPlayer& r) : Real(r) {}
    void SetPosition(std::int64_t p) override {
        Log << QStringLiteral("rewind");
        Real.SetPosition(p);
    }
    std::int64_t Position() override { return Real.Position(); }
    void Play() override {
        Log << QStringLiteral("play");
        Real.Play();
    }
    void Stop() override {
        Log << QStringLiteral("stop");
        Real.Stop();
    }
    QString Take() {
        const QString s = Log.join(QLatin1Char(' '));
        Log.clear();
        return s;
    }
};

}  // namespace bosstimer::test
