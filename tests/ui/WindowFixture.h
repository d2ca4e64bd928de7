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
#include "TestSupport.h"
#include "Unit1.h"

namespace bosstimer::test {

struct WindowFixture {
    QTemporaryDir dir;
    TDateTime now = 46000.5;
    QStringList errors;
    std::unique_ptr<TForm1> form;

    QString path(const char* name) const { return dir.filePath(QLatin1String(name)); }
    QString settingsPath() const { return path("bosstimer.xml"); }

    void copyAsset(const char* name) { QFile::copy(AssetPath(name), path(name)); }
    void copyAssets() {
        copyAsset("t_red_small.bmp");
        copyAsset("signal.wav");
    }
    void writeSettings(const QByteArray& xml) { WriteFile(settingsPath(), xml); }
    QByteArray readSettings() const { return ReadFile(settingsPath()); }
    // Opens the window; its own 100 ms timer is stopped so that the test drives every tick.
    TForm1& open() {
        TForm1Options options;
        options.ProgramFile = path("bosstimer");
        options.Clock = [this] { return now; };
        options.ShowError = [this](const QString& e) { errors << e; };
        form = std::make_unique<TForm1>(std::move(options));
        form->Timer1->stop();
        return *form;
    }
    void close() { form.reset(); }
    void advanceSeconds(double s) { now += s * Second; }
};

// Records the alarm step's calls on the player ("rewind", "play", "stop") and passes them on.
struct TPlayerTap : IAlarmPlayer {
    IAlarmPlayer& real;
    QStringList log;
    explicit TPlayerTap(IAlarmPlayer& r) : real(r) {}
    void SetPosition(std::int64_t p) override {
        log << QStringLiteral("rewind");
        real.SetPosition(p);
    }
    std::int64_t Position() override { return real.Position(); }
    void Play() override {
        log << QStringLiteral("play");
        real.Play();
    }
    void Stop() override {
        log << QStringLiteral("stop");
        real.Stop();
    }
    QString take() {
        const QString s = log.join(QLatin1Char(' '));
        log.clear();
        return s;
    }
};

}  // namespace bosstimer::test
