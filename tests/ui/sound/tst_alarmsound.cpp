// The alarm sound player: opening files, the player promises the alarm decisions rely on, and
// what is really heard.
//
// The suite runs this program several times (see CMakeLists.txt): BOSSTIMER_TEST_AUDIO=none
// with no sound server reachable, where every promise must hold silently;
// BOSSTIMER_TEST_AUDIO=pulse against a private PulseAudio server with a null sink, where the
// same tests go through the real audio sink and a recording of the sink shows what was played;
// and BOSSTIMER_TEST_AUDIO=pulse-loss, where the server goes away during playing. Waiting is
// always for a condition (the position, the recording's length), never for a fixed time.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include "AlarmSound.h"
#include "SinkRecording.h"
#include "TestSounds.h"
#include "TestSupport.h"

using namespace bosstimer;
using namespace bosstimer::test;
using bosstimer::test::MakeTone;
using bosstimer::test::TToneSegment;
using bosstimer::test::WriteWav;

namespace {

constexpr int LongWait = 15000;  // ms; generous, for a loaded CI machine

// ServerLoss: a private server of its own that a test may stop.
enum class TAudioRun { ByHand, NoServer, Pulse, ServerLoss };

TAudioRun AudioRun() {
    const QByteArray mode = qgetenv("BOSSTIMER_TEST_AUDIO");
    if (mode == "none") return TAudioRun::NoServer;
    if (mode == "pulse") return TAudioRun::Pulse;
    if (mode == "pulse-loss") return TAudioRun::ServerLoss;
    return TAudioRun::ByHand;
}

// The sink inputs of this process on the private server: for each, whether it is corked
// (the server mixes nothing of a corked stream). Empty when pactl fails.
std::vector<bool> OurSinkInputsCorked() {
    std::vector<bool> corked;
    const std::optional<QString> listing =
        Pactl({QStringLiteral("list"), QStringLiteral("sink-inputs")});
    if (!listing) return corked;
    const QString ours =
        QStringLiteral("application.process.id = \"%1\"").arg(QCoreApplication::applicationPid());
    for (const QString& block : listing->split(QStringLiteral("Sink Input #"))) {
        if (!block.contains(ours)) continue;
        corked.push_back(block.contains(QStringLiteral("Corked: yes")));
    }
    return corked;
}

}  // namespace

class TstAlarmSound : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();

    void OpenErrors_data();
    void OpenErrors();
    void FailedOpenClosesTheOpenSound();
    void OpensWavEncodings_data();
    void OpensWavEncodings();
    void ReopenWithAnotherFormat();
    void NonAsciiFileName();

    void NotOpenDoesNothing();
    void StartsAtZero();
    void PlayReturnsAtOnceAndPositionGrows();
    void StopKeepsPosition();
    void SetPosition_data();
    void SetPosition();
    void EndStaysPastZero();
    void RewindPlaysAgain();
    void OpenRewindsAndStops();
    void GoesOnSilentlyAfterShutdown();

    void RecordingShowsSoundThenSilence();
    void StreamOnlyWhilePlaying();
    void ServerLossGoesOnSilently();

private:
    // The promised output: a running sink against the suite's server, none without a server.
    // Brings the output up, as the window does ahead of an alarm, and tells whether it is the
    // one this run expects: none without a server, the private server's with one.
    bool OutputAsExpected(TAlarmSound& sound) const;
    // Lets at least `ms` of playback pass, as measured by another player playing: a wait on
    // progress, not on a fixed time. False when that player made no progress.
    bool LetPlaybackPass(std::int64_t ms);
    QString Wav(const QString& name, const std::vector<TToneSegment>& segments, int rate = 44100,
                int channels = 1, int subtype = SF_FORMAT_PCM_16);

    QTemporaryDir FDir;
    QString FTone;  // 1 s at 440 Hz
    QString FLong;  // 30 s, for the witness of LetPlaybackPass
};

void TstAlarmSound::initTestCase() {
    QVERIFY(FDir.isValid());
    FTone = Wav(QStringLiteral("tone.wav"), {{1.0, 440.0}});
    FLong = Wav(QStringLiteral("long.wav"), {{30.0, 440.0}}, 8000);
    switch (AudioRun()) {
        case TAudioRun::NoServer:
            qInfo("This run has no sound server: every promise must hold silently.");
            break;
        case TAudioRun::Pulse:
        case TAudioRun::ServerLoss:
            qInfo(AudioRun() == TAudioRun::Pulse
                      ? "This run plays through the suite's private sound server: %s"
                      : "This run stops its sound server midway: %s",
                  qPrintable(PulseStatus()));
            // Without the server every test of this run would have nothing to hear.
            BOSSTIMER_NEEDS(!PulseStatus().startsWith(QStringLiteral("unavailable")),
                            QStringLiteral("the private sound server (%1)").arg(PulseStatus()));
            QCOMPARE(PulseStatus(), QStringLiteral("ready"));
            break;
        case TAudioRun::ByHand:
            qInfo("Run by hand: the output is whatever this machine offers.");
            break;
    }
}

QString TstAlarmSound::Wav(const QString& name, const std::vector<TToneSegment>& segments, int rate,
                           int channels, int subtype) {
    const QString path = FDir.filePath(name);
    WriteWav(path, subtype, rate, channels, MakeTone(rate, channels, segments));
    return path;
}

bool TstAlarmSound::OutputAsExpected(TAlarmSound& sound) const {
    sound.PrepareOutput();
    switch (AudioRun()) {
        case TAudioRun::NoServer:
            return !sound.HasAudioOutput();
        case TAudioRun::Pulse:
        case TAudioRun::ServerLoss:
            // A run meant for a sound server has one (initTestCase made sure of it).
            return sound.HasAudioOutput();
        case TAudioRun::ByHand:
            return true;
    }
    return false;
}

bool TstAlarmSound::LetPlaybackPass(std::int64_t ms) {
    TAlarmSound witness;
    witness.SetFileName(FLong);
    witness.Open();
    witness.Play();
    return QTest::qWaitFor([&] { return witness.Position() >= ms; }, LongWait);
}

void TstAlarmSound::OpenErrors_data() {
    QTest::addColumn<QString>("name");
    // "missing", "folder", or "file" with the given content.
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("reason");

    QTest::newRow("missing file") << QStringLiteral("signal.wav") << QStringLiteral("missing")
                                  << QByteArray() << QStringLiteral("the file does not exist");
    QTest::newRow("missing file, Cyrillic name")
        << QStringLiteral("сигнал.wav") << QStringLiteral("missing") << QByteArray()
        << QStringLiteral("the file does not exist");
    QTest::newRow("text file named .wav")
        << QStringLiteral("text.wav") << QStringLiteral("file")
        << QByteArray("Boss list:\nDragon 12:00\n") << QStringLiteral("it is not a sound file");
    QTest::newRow("empty file") << QStringLiteral("empty.wav") << QStringLiteral("file")
                                << QByteArray() << QStringLiteral("the file is empty");
    QTest::newRow("folder") << QStringLiteral("folder.wav") << QStringLiteral("folder")
                            << QByteArray() << QStringLiteral("it is a folder, not a file");
    QTest::newRow("WAV header cut short") << QStringLiteral("cut.wav") << QStringLiteral("file")
                                          << QByteArray("RIFF\x24\x08\x00\x00WAVEfmt ", 16)
                                          << QStringLiteral("it is not a sound file");
}

void TstAlarmSound::OpenErrors() {
    QFETCH(QString, name);
    QFETCH(QString, kind);
    QFETCH(QByteArray, content);
    QFETCH(QString, reason);

    const QString path = FDir.filePath(name);
    if (kind == QStringLiteral("folder")) QVERIFY(QDir().mkpath(path));
    if (kind == QStringLiteral("file")) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(content), content.size());
    }

    TAlarmSound sound;
    sound.SetFileName(path);
    QCOMPARE(sound.FileName(), path);
    try {
        sound.Open();
        QFAIL("Open accepted a file that is not a sound");
    } catch (const TSoundError& e) {
        const QString message = QString::fromUtf8(e.what());
        QVERIFY2(message.contains(QStringLiteral("\"%1\"").arg(path)), qPrintable(message));
        QVERIFY2(message.contains(reason), qPrintable(message));
    }
    QVERIFY(!sound.IsOpen());
    QCOMPARE(sound.Length(), 0);
}

// Files made with real content but unusable as an alarm; and a long one that is usable.
void TstAlarmSound::FailedOpenClosesTheOpenSound() {
    const QString silent = FDir.filePath(QStringLiteral("no-samples.wav"));
    WriteWav(silent, SF_FORMAT_PCM_16, 44100, 1, {});
    const QString tooLong =
        Wav(QStringLiteral("eleven-minutes.wav"), {{660.0, 100.0}}, 2000, 1, SF_FORMAT_PCM_U8);

    TAlarmSound sound;
    // A sound longer than ten minutes is no error: it opens cut to its first ten minutes.
    sound.SetFileName(tooLong);
    sound.Open();
    QVERIFY(sound.IsOpen());
    QCOMPARE(sound.Length(), std::int64_t{MaxSoundSeconds} * 1000);
    for (const auto& [path, reason] :
         {std::pair{silent, QStringLiteral("it holds no sound")},
          std::pair{FDir.filePath(QStringLiteral("gone.wav")), QStringLiteral("does not exist")}}) {
        sound.SetFileName(FTone);
        sound.Open();
        QVERIFY(OutputAsExpected(sound));
        sound.Play();
        QTRY_VERIFY_WITH_TIMEOUT(sound.Position() > 0, LongWait);

        sound.SetFileName(path);
        QVERIFY_THROWS_EXCEPTION(TSoundError, sound.Open());
        try {
            sound.Open();
        } catch (const TSoundError& e) {
            QVERIFY2(QString::fromUtf8(e.what()).contains(reason), e.what());
        }
        QVERIFY(!sound.IsOpen());
        QVERIFY(!sound.IsPlaying());
        QCOMPARE(sound.Position(), 0);
        QCOMPARE(sound.Length(), 0);
    }
}

void TstAlarmSound::OpensWavEncodings_data() {
    QTest::addColumn<int>("subtype");
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("channels");

    QTest::newRow("8-bit PCM, 22050 Hz mono") << int{SF_FORMAT_PCM_U8} << 22050 << 1;
    QTest::newRow("16-bit PCM, 44100 Hz mono") << int{SF_FORMAT_PCM_16} << 44100 << 1;
    QTest::newRow("24-bit PCM, 48000 Hz stereo") << int{SF_FORMAT_PCM_24} << 48000 << 2;
    QTest::newRow("float, 44100 Hz stereo") << int{SF_FORMAT_FLOAT} << 44100 << 2;
    QTest::newRow("IMA ADPCM, 22050 Hz mono") << int{SF_FORMAT_IMA_ADPCM} << 22050 << 1;
    QTest::newRow("MS ADPCM, 8000 Hz mono") << int{SF_FORMAT_MS_ADPCM} << 8000 << 1;
}

// Each opens with its length and plays to its end.
void TstAlarmSound::OpensWavEncodings() {
    QFETCH(int, subtype);
    QFETCH(int, rate);
    QFETCH(int, channels);

    const QString path =
        Wav(QStringLiteral("%1.wav").arg(QString::fromUtf8(QTest::currentDataTag())),
            {{0.25, 440.0}}, rate, channels, subtype);
    TAlarmSound sound;
    sound.SetFileName(path);
    sound.Open();
    QVERIFY(sound.IsOpen());
    QVERIFY(OutputAsExpected(sound));
    QVERIFY2(sound.Length() >= 250 && sound.Length() <= 300,
             qPrintable(QString::number(sound.Length())));
    sound.Play();
    QTRY_VERIFY_WITH_TIMEOUT(!sound.IsPlaying(), LongWait);
    QCOMPARE(sound.Position(), sound.Length());
}

// The output keeps the format of the first sound; a later one is converted to it.
void TstAlarmSound::ReopenWithAnotherFormat() {
    TAlarmSound sound;
    sound.SetFileName(Wav(QStringLiteral("first.wav"), {{0.2, 440.0}}, 22050, 1));
    sound.Open();
    QVERIFY(OutputAsExpected(sound));
    QCOMPARE(sound.Length(), 200);

    sound.SetFileName(Wav(QStringLiteral("second.wav"), {{0.3, 440.0}}, 48000, 2, SF_FORMAT_FLOAT));
    sound.Open();
    QVERIFY(OutputAsExpected(sound));
    QVERIFY2(std::abs(sound.Length() - 300) <= 1, qPrintable(QString::number(sound.Length())));
    sound.Play();
    QTRY_VERIFY_WITH_TIMEOUT(!sound.IsPlaying(), LongWait);
    QCOMPARE(sound.Position(), sound.Length());
}

void TstAlarmSound::NonAsciiFileName() {
    const QString path = Wav(QStringLiteral("сигнал тревоги.wav"), {{0.1, 440.0}});
    TAlarmSound sound;
    sound.SetFileName(path);
    sound.Open();
    QVERIFY(sound.IsOpen());
    QCOMPARE(sound.Length(), 100);
}

void TstAlarmSound::NotOpenDoesNothing() {
    TAlarmSound sound;
    for (int round = 0; round < 2; ++round) {
        // First never opened, then opened and closed again.
        QVERIFY(!sound.IsOpen());
        sound.SetPosition(500);
        QCOMPARE(sound.Position(), 0);
        sound.Play();
        QVERIFY(!sound.IsPlaying());
        QCOMPARE(sound.Position(), 0);
        sound.Stop();
        QCOMPARE(sound.Position(), 0);
        QCOMPARE(sound.Length(), 0);

        sound.SetFileName(FTone);
        sound.Open();
        QVERIFY(sound.IsOpen());
        sound.SetPosition(500);
        sound.Play();
        sound.Close();
    }
}

void TstAlarmSound::StartsAtZero() {
    TAlarmSound sound;
    sound.SetFileName(FTone);
    sound.Open();
    QVERIFY(OutputAsExpected(sound));
    QCOMPARE(sound.Length(), 1000);
    QCOMPARE(sound.Position(), 0);
    QVERIFY(!sound.IsPlaying());
    // Nothing moves before Play.
    QVERIFY(LetPlaybackPass(200));
    QCOMPARE(sound.Position(), 0);
}

void TstAlarmSound::PlayReturnsAtOnceAndPositionGrows() {
    TAlarmSound sound;
    sound.SetFileName(FTone);
    sound.Open();
    QVERIFY(OutputAsExpected(sound));
    sound.Play();
    // Play did not play the sound through before returning.
    QVERIFY(sound.IsPlaying());
    QVERIFY(sound.Position() < sound.Length());

    QTRY_VERIFY_WITH_TIMEOUT(sound.Position() > 0, LongWait);
    const std::int64_t first = sound.Position();
    QTRY_VERIFY_WITH_TIMEOUT(sound.Position() > first, LongWait);
    // A second Play while playing neither rewinds nor stops.
    const std::int64_t second = sound.Position();
    sound.Play();
    QVERIFY(sound.IsPlaying());
    QVERIFY(sound.Position() >= second);
}

// On the 30 s sound: a Stop that comes late on a loaded machine still comes long before the
// end, so that "still short of the end" is a fact of the order, not of the machine's speed.
void TstAlarmSound::StopKeepsPosition() {
    TAlarmSound sound;
    sound.SetFileName(FLong);
    sound.Open();
    QVERIFY(OutputAsExpected(sound));
    sound.Play();
    QTRY_VERIFY_WITH_TIMEOUT(sound.Position() >= 200, LongWait);
    sound.Stop();
    const std::int64_t stopped = sound.Position();
    QVERIFY(!sound.IsPlaying());
    QVERIFY2(stopped >= 200 && stopped < sound.Length(), qPrintable(QString::number(stopped)));
    QVERIFY(LetPlaybackPass(300));
    QCOMPARE(sound.Position(), stopped);

    // Play goes on from there.
    sound.Play();
    QTRY_VERIFY_WITH_TIMEOUT(sound.Position() > stopped, LongWait);
}

// On the 30 s sound. While playing, the sound is first moved far in (20 s), so that a move
// that did not happen is told from one that did by seconds, not by how fast the machine is:
// the position read back lies at or after the new point and within a generous 5 s of it.
void TstAlarmSound::SetPosition_data() {
    QTest::addColumn<std::int64_t>("position");
    QTest::addColumn<std::int64_t>("expected");
    QTest::newRow("start") << std::int64_t{0} << std::int64_t{0};
    QTest::newRow("middle") << std::int64_t{12437} << std::int64_t{12437};
    QTest::newRow("end") << std::int64_t{30000} << std::int64_t{30000};
    QTest::newRow("past the end") << std::int64_t{1'000'000'000'000} << std::int64_t{30000};
    QTest::newRow("negative") << std::int64_t{-5} << std::int64_t{0};
}

void TstAlarmSound::SetPosition() {
    QFETCH(std::int64_t, position);
    QFETCH(std::int64_t, expected);

    TAlarmSound sound;
    sound.SetFileName(FLong);
    sound.Open();
    QCOMPARE(sound.Length(), 30000);
    sound.SetPosition(300);
    sound.SetPosition(position);
    QCOMPARE(sound.Position(), expected);
    QVERIFY(!sound.IsPlaying());

    // While playing, it moves the play point and playing goes on.
    sound.SetPosition(20000);
    sound.Play();
    QTRY_VERIFY_WITH_TIMEOUT(sound.Position() > 20000, LongWait);
    sound.SetPosition(position);
    const std::int64_t moved = sound.Position();
    QVERIFY2(moved >= expected && moved <= expected + 5000, qPrintable(QString::number(moved)));
    QCOMPARE(sound.IsPlaying(), expected < sound.Length());
}

void TstAlarmSound::EndStaysPastZero() {
    TAlarmSound sound;
    sound.SetFileName(Wav(QStringLiteral("short.wav"), {{0.15, 440.0}}));
    sound.Open();
    QVERIFY(OutputAsExpected(sound));
    sound.Play();
    QTRY_VERIFY_WITH_TIMEOUT(!sound.IsPlaying(), LongWait);
    QCOMPARE(sound.Position(), 150);

    QVERIFY(LetPlaybackPass(300));
    QCOMPARE(sound.Position(), 150);
    // Playing at the end plays nothing more; Stop keeps the end.
    sound.Play();
    QVERIFY(!sound.IsPlaying());
    sound.Stop();
    QCOMPARE(sound.Position(), 150);
}

void TstAlarmSound::RewindPlaysAgain() {
    TAlarmSound sound;
    sound.SetFileName(Wav(QStringLiteral("short.wav"), {{0.15, 440.0}}));
    sound.Open();
    QVERIFY(OutputAsExpected(sound));
    for (int round = 0; round < 3; ++round) {
        sound.SetPosition(0);
        QCOMPARE(sound.Position(), 0);
        sound.Play();
        QVERIFY(sound.IsPlaying());
        QTRY_VERIFY_WITH_TIMEOUT(sound.Position() > 0, LongWait);
        QTRY_VERIFY_WITH_TIMEOUT(!sound.IsPlaying(), LongWait);
        QCOMPARE(sound.Position(), 150);
    }
}

void TstAlarmSound::OpenRewindsAndStops() {
    TAlarmSound sound;
    sound.SetFileName(FTone);
    sound.Open();
    sound.Play();
    QTRY_VERIFY_WITH_TIMEOUT(sound.Position() > 0, LongWait);
    sound.Open();
    QVERIFY(sound.IsOpen());
    QVERIFY(!sound.IsPlaying());
    QCOMPARE(sound.Position(), 0);
}

void TstAlarmSound::GoesOnSilentlyAfterShutdown() {
    TAlarmSound sound;
    sound.SetFileName(Wav(QStringLiteral("short.wav"), {{0.15, 440.0}}));
    sound.Open();
    QVERIFY(OutputAsExpected(sound));
    sound.Shutdown();
    QVERIFY(!sound.HasAudioOutput());
    sound.Shutdown();

    sound.Play();
    QTRY_VERIFY_WITH_TIMEOUT(sound.Position() > 0, LongWait);
    QTRY_VERIFY_WITH_TIMEOUT(!sound.IsPlaying(), LongWait);
    QCOMPARE(sound.Position(), 150);
    sound.SetPosition(0);
    QCOMPARE(sound.Position(), 0);

    // A player shut down before its first sound never starts an output.
    TAlarmSound early;
    early.Shutdown();
    early.SetFileName(FTone);
    early.Open();
    early.PrepareOutput();
    QVERIFY(!early.HasAudioOutput());
    early.Play();
    QTRY_VERIFY_WITH_TIMEOUT(early.Position() > 0, LongWait);
}

// Nothing goes to the sound server while nothing plays. Opening a sound does not bring the
// output up; once it is up, the player has no stream there while idle, one running stream
// while the sound plays, and none again once the sound has played through or was stopped.
void TstAlarmSound::StreamOnlyWhilePlaying() {
    if (AudioRun() != TAudioRun::Pulse) QSKIP("Needs the private sound server of the pulse run.");
    BOSSTIMER_NEEDS(!PulseStatus().startsWith(QStringLiteral("unavailable")),
                    QStringLiteral("the private sound server (%1)").arg(PulseStatus()));
    using Corked = std::vector<bool>;
    TAlarmSound sound;
    sound.SetFileName(Wav(QStringLiteral("short.wav"), {{0.3, 440.0}}));
    sound.Open();
    QCOMPARE(sound.Length(), 300);
    QVERIFY(!sound.OutputChosen());
    QVERIFY(!sound.HasAudioOutput());
    sound.PrepareOutput();
    QVERIFY(sound.OutputChosen());
    QVERIFY(sound.HasAudioOutput());
    // The player's word first, then the server's: the server may still be setting the
    // stream up when it is first asked.
    QTRY_VERIFY_WITH_TIMEOUT(!sound.SinkActive(), LongWait);
    QTRY_COMPARE_WITH_TIMEOUT(OurSinkInputsCorked(), Corked{}, LongWait);
    QVERIFY(sound.HasAudioOutput());

    // Several rounds: each opening of the stream must get the whole buffer again.
    for (const bool playThrough : {true, false, true, false, true}) {
        sound.SetPosition(0);
        sound.Play();
        QVERIFY(sound.SinkActive());
        QTRY_COMPARE_WITH_TIMEOUT(OurSinkInputsCorked(), Corked{false}, LongWait);
        if (playThrough) {
            QTRY_VERIFY_WITH_TIMEOUT(!sound.IsPlaying(), LongWait);
            QCOMPARE(sound.Position(), sound.Length());
        } else {
            sound.Stop();
        }
        QTRY_VERIFY_WITH_TIMEOUT(!sound.SinkActive(), LongWait);
        QTRY_COMPARE_WITH_TIMEOUT(OurSinkInputsCorked(), Corked{}, LongWait);
        QVERIFY(sound.HasAudioOutput());
    }
    // Playing starts at once, whatever the stream's state: the position moves on.
    sound.SetPosition(0);
    sound.Play();
    QTRY_VERIFY_WITH_TIMEOUT(sound.Position() >= 100, LongWait);
    sound.Stop();
}

// What reaches the speaker: the sound after Play, silence after Stop, and after a rewind the
// sound again from its start. The sound is a low tone for 300 ms, then a high one, so that the
// recording shows where in the sound each stretch of playing began. Times are measured in
// sound heard, which the gaps of an output starved by a loaded machine do not move; what the
// tolerances leave room for is the recording's 10 ms windows, the sink's buffer and such gaps.
void TstAlarmSound::RecordingShowsSoundThenSilence() {
    if (AudioRun() != TAudioRun::Pulse) {
        QSKIP(
            "This run has no private sound server; the recording runs in "
            "sound.tst_alarmsound.pulse.");
    }
    const QString status = PulseStatus();
    BOSSTIMER_NEEDS(!status.startsWith(QStringLiteral("unavailable")),
                    QStringLiteral("the private sound server (%1)").arg(status));
    QVERIFY2(
        status == QStringLiteral("ready"),
        qPrintable(
            QStringLiteral("the suite's sound server did not start (status \"%1\")").arg(status)));

    TSinkRecorder recorder(FDir.filePath(QStringLiteral("recording.raw")));
    QVERIFY(recorder.StartSteady());

    const std::vector<double> tones{440.0, 1760.0};
    TAlarmSound sound;
    sound.SetFileName(Wav(QStringLiteral("two-tone.wav"), {{0.3, tones[0]}, {1.2, tones[1]}}));
    sound.Open();
    sound.PrepareOutput();
    QVERIFY(sound.HasAudioOutput());
    // Let the output run silent for a while first, as it does in the program.
    QVERIFY(recorder.WaitForMore(TSinkRecorder::RecordRate * 3 / 10));

    const qint64 playAt = recorder.Frames();
    sound.Play();
    QTRY_VERIFY_WITH_TIMEOUT(sound.Position() >= 600, LongWait);
    sound.Stop();
    const std::int64_t stoppedAt = sound.Position();
    QVERIFY(recorder.WaitForMore(TSinkRecorder::RecordRate / 2));

    sound.SetPosition(0);
    const qint64 replayAt = recorder.Frames();
    sound.Play();
    QTRY_VERIFY_WITH_TIMEOUT(sound.Position() >= 200, LongWait);
    sound.Stop();
    const std::int64_t stoppedAgainAt = sound.Position();
    QVERIFY(recorder.WaitForMore(TSinkRecorder::RecordRate / 2));

    // Everything recorded before a Play was played before it: the first playing is heard
    // between the two Plays, the second after the second Play.
    const std::vector<std::int16_t> recording = recorder.Finish();
    const auto total = static_cast<qint64>(recording.size());
    const std::vector<qint64> before = HeardWindows(recording, 0, playAt);
    const std::vector<qint64> first = HeardWindows(recording, playAt, replayAt);
    const std::vector<qint64> second = HeardWindows(recording, replayAt, total);
    // Stopping cuts the sound off mid-wave; the last window of a playing may then read as
    // either tone. A final run of that one window is the cut, not a tone.
    const auto withoutCut = [](std::vector<TToneRun> runs) {
        if (runs.size() > 1 && runs.back().HeardMs <= Ms(HeardWindow)) runs.pop_back();
        return runs;
    };
    const std::vector<TToneRun> firstRuns =
        withoutCut(ToneRuns(TonesHeard(recording, first, tones)));
    const std::vector<TToneRun> secondRuns =
        withoutCut(ToneRuns(TonesHeard(recording, second, tones)));
    qInfo(
        "Recording of %.0f ms; Play at %.0f ms, stopped at position %lld; Play again at %.0f "
        "ms, stopped at position %lld. Heard first: %s. Heard second: %s",
        Ms(total), Ms(playAt), static_cast<long long>(stoppedAt), Ms(replayAt),
        static_cast<long long>(stoppedAgainAt), qPrintable(Describe(firstRuns, tones)),
        qPrintable(Describe(secondRuns, tones)));

    // Silence before the first Play and at the end.
    QCOMPARE(before.size(), std::size_t{0});
    QVERIFY(!second.empty());
    QVERIFY2(second.back() + HeardWindow <= total - TSinkRecorder::RecordRate / 4,
             "sound was still heard at the end of the recording");

    // Each playing is heard as long as the position moved: Stop silenced the output, with
    // only the sink's small buffer still draining.
    constexpr double Tolerance = 150.0;  // ms
    const double heardFirst = Ms(static_cast<qint64>(first.size()) * HeardWindow);
    const double heardSecond = Ms(static_cast<qint64>(second.size()) * HeardWindow);
    QVERIFY2(std::abs(heardFirst - static_cast<double>(stoppedAt)) <= Tolerance,
             qPrintable(QStringLiteral("heard %1 ms of %2").arg(heardFirst).arg(stoppedAt)));
    QVERIFY2(std::abs(heardSecond - static_cast<double>(stoppedAgainAt)) <= Tolerance,
             qPrintable(QStringLiteral("heard %1 ms of %2").arg(heardSecond).arg(stoppedAgainAt)));

    // The first playing: the low tone from the sound's start, the high one after 300 ms of
    // it, and nothing else. The second: the low tone from the start again (rewound), going on
    // into the high one only if it played past 300 ms.
    constexpr double SwitchSlack = 50.0;  // ms: windows, the fade, a gap inside a window
    QCOMPARE(firstRuns.size(), std::size_t{2});
    QCOMPARE(firstRuns[0].Tone, 0);
    QCOMPARE(firstRuns[1].Tone, 1);
    QVERIFY2(std::abs(firstRuns[1].HeardBeforeMs - 300.0) <= SwitchSlack,
             qPrintable(Describe(firstRuns, tones)));
    QVERIFY(!secondRuns.empty());
    QCOMPARE(secondRuns[0].Tone, 0);
    QVERIFY2(secondRuns[0].HeardMs >= std::min(250.0, heardSecond - SwitchSlack),
             qPrintable(Describe(secondRuns, tones)));
    QVERIFY2(
        secondRuns.size() == 1 || (secondRuns.size() == 2 && secondRuns[1].Tone == 1 &&
                                   std::abs(secondRuns[1].HeardBeforeMs - 300.0) <= SwitchSlack),
        qPrintable(Describe(secondRuns, tones)));
}

// The sound server going away while the sound plays (a desktop restarting its sound server):
// the player notices, and from then on keeps every promise silently.
void TstAlarmSound::ServerLossGoesOnSilently() {
    if (AudioRun() != TAudioRun::ServerLoss) {
        QSKIP("This run keeps its sound server; the loss of it runs in sound.tst_alarmsound.loss.");
    }
    const QString status = PulseStatus();
    BOSSTIMER_NEEDS(!status.startsWith(QStringLiteral("unavailable")),
                    QStringLiteral("the private sound server (%1)").arg(status));
    QVERIFY2(
        status == QStringLiteral("ready"),
        qPrintable(QStringLiteral("the sound server did not start (status \"%1\")").arg(status)));

    TAlarmSound sound;
    sound.SetFileName(Wav(QStringLiteral("two-seconds.wav"), {{2.0, 440.0}}));
    sound.Open();
    sound.PrepareOutput();
    QVERIFY(sound.HasAudioOutput());
    sound.Play();
    QTRY_VERIFY_WITH_TIMEOUT(sound.Position() >= 200, LongWait);

    QProcess kill;
    kill.setStandardInputFile(QProcess::nullDevice());
    kill.start(QStringLiteral("pulseaudio"), {QStringLiteral("--kill")});
    QVERIFY(kill.waitForFinished(LongWait));
    QTRY_VERIFY_WITH_TIMEOUT(!sound.HasAudioOutput(), LongWait);

    const std::int64_t atLoss = sound.Position();
    QVERIFY(sound.IsPlaying());
    QTRY_VERIFY_WITH_TIMEOUT(sound.Position() > atLoss, LongWait);
    QTRY_VERIFY_WITH_TIMEOUT(!sound.IsPlaying(), LongWait);
    QCOMPARE(sound.Position(), 2000);

    sound.SetPosition(0);
    sound.Play();
    QTRY_VERIFY_WITH_TIMEOUT(sound.Position() > 0, LongWait);
    sound.Stop();
    const std::int64_t stopped = sound.Position();
    QVERIFY(LetPlaybackPass(100));
    QCOMPARE(sound.Position(), stopped);
}

QTEST_GUILESS_MAIN(TstAlarmSound)
#include "tst_alarmsound.moc"
