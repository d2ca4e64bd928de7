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
#include "TestSounds.h"

using namespace bosstimer;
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

// What the suite's private server reported: "ready" or "unavailable: REASON"; empty when the
// fixture did not run.
QString PulseStatus() {
    QFile status(
        QDir(qEnvironmentVariable("BOSSTIMER_TEST_PULSE_DIR")).filePath(QStringLiteral("status")));
    if (!status.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(status.readAll()).trimmed();
}

// Runs pactl against the private server; its standard output, or nothing on failure.
std::optional<QString> Pactl(const QStringList& arguments) {
    QProcess pactl;
    pactl.setStandardInputFile(QProcess::nullDevice());
    pactl.start(QStringLiteral("pactl"), arguments);
    if (!pactl.waitForFinished(LongWait) || pactl.exitStatus() != QProcess::NormalExit ||
        pactl.exitCode() != 0) {
        return std::nullopt;
    }
    return QString::fromUtf8(pactl.readAllStandardOutput());
}

// Records the null sink's monitor as 16-bit mono at RecordRate into a file.
class TRecorder {
public:
    static constexpr int RecordRate = 44100;

    explicit TRecorder(const QString& path) : FPath(path) {}
    ~TRecorder() { Finish(); }

    bool Start() {
        FProcess.setStandardInputFile(QProcess::nullDevice());
        FProcess.setStandardOutputFile(FPath);
        FProcess.start(
            QStringLiteral("pacat"),
            {QStringLiteral("--record"), QStringLiteral("--raw"),
             QStringLiteral("--device=test_sink.monitor"), QStringLiteral("--latency-msec=20"),
             QStringLiteral("--format=s16le"), QStringLiteral("--rate=%1").arg(RecordRate),
             QStringLiteral("--channels=1")});
        return FProcess.waitForStarted(LongWait);
    }

    QString Errors() { return QString::fromUtf8(FProcess.readAllStandardError()); }

    // Frames recorded so far.
    qint64 Frames() const { return QFileInfo(FPath).size() / 2; }

    // Ends the recording (SIGTERM, as a user would) and returns it.
    std::vector<std::int16_t> Finish() {
        if (FProcess.state() != QProcess::NotRunning) {
            FProcess.terminate();
            if (!FProcess.waitForFinished(LongWait)) FProcess.kill();
            FProcess.waitForFinished(LongWait);
        }
        QFile file(FPath);
        std::vector<std::int16_t> samples;
        if (!file.open(QIODevice::ReadOnly)) return samples;
        const QByteArray bytes = file.readAll();
        samples.resize(static_cast<std::size_t>(bytes.size() / 2));
        std::memcpy(samples.data(), bytes.constData(), samples.size() * 2);
        return samples;
    }

private:
    QString FPath;
    QProcess FProcess;
};

// A stretch of the recording where something was heard, in frames. Dropouts shorter than
// MaxDropout inside it (an output starved by a loaded machine) do not split it; `heard` counts
// only the frames heard.
struct TBurst {
    qint64 begin;
    qint64 end;
    qint64 heard;
    int dropouts;
};

constexpr qint64 MaxDropout = TRecorder::RecordRate * 15 / 100;

// Splits a recording into heard stretches, 10 ms windows at a time: a window is heard when
// any sample reaches -56 dBFS (a null sink records exact zeros otherwise).
std::vector<TBurst> FindBursts(const std::vector<std::int16_t>& samples) {
    constexpr qint64 Window = TRecorder::RecordRate / 100;
    std::vector<TBurst> bursts;
    const auto total = static_cast<qint64>(samples.size());
    for (qint64 w = 0; w < total; w += Window) {
        const qint64 end = std::min(total, w + Window);
        bool heard = false;
        for (qint64 i = w; i < end; ++i) {
            heard = heard || std::abs(samples[static_cast<std::size_t>(i)]) >= 50;
        }
        if (!heard) continue;
        if (!bursts.empty() && w - bursts.back().end < MaxDropout) {
            if (w > bursts.back().end) ++bursts.back().dropouts;
            bursts.back().end = end;
            bursts.back().heard += end - w;
        } else {
            bursts.push_back({w, end, end - w, 0});
        }
    }
    return bursts;
}

// Sign changes per second over [begin, begin + 100 ms): twice the frequency of a pure tone.
double Crossings(const std::vector<std::int16_t>& samples, qint64 begin) {
    constexpr qint64 Span = TRecorder::RecordRate / 10;
    int count = 0;
    for (qint64 i = begin + 1; i < begin + Span && i < static_cast<qint64>(samples.size()); ++i) {
        const bool before = samples[static_cast<std::size_t>(i - 1)] >= 0;
        const bool now = samples[static_cast<std::size_t>(i)] >= 0;
        if (before != now) ++count;
    }
    return count * 10.0;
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

double Ms(qint64 frames) {
    return static_cast<double>(frames) * 1000.0 / TRecorder::RecordRate;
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
            qInfo("This run plays through the suite's private sound server: %s",
                  qPrintable(PulseStatus()));
            break;
        case TAudioRun::ServerLoss:
            qInfo("This run stops its sound server midway: %s", qPrintable(PulseStatus()));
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
            return PulseStatus() != QStringLiteral("ready") || sound.HasAudioOutput();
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

void TstAlarmSound::StopKeepsPosition() {
    TAlarmSound sound;
    sound.SetFileName(FTone);
    sound.Open();
    QVERIFY(OutputAsExpected(sound));
    sound.Play();
    QTRY_VERIFY_WITH_TIMEOUT(sound.Position() >= 200, LongWait);
    sound.Stop();
    const std::int64_t stopped = sound.Position();
    QVERIFY(!sound.IsPlaying());
    QVERIFY(stopped >= 200 && stopped < sound.Length());
    QVERIFY(LetPlaybackPass(300));
    QCOMPARE(sound.Position(), stopped);

    // Play goes on from there.
    sound.Play();
    QTRY_VERIFY_WITH_TIMEOUT(sound.Position() > stopped, LongWait);
}

void TstAlarmSound::SetPosition_data() {
    QTest::addColumn<std::int64_t>("position");
    QTest::addColumn<std::int64_t>("expected");
    QTest::newRow("start") << std::int64_t{0} << std::int64_t{0};
    QTest::newRow("middle") << std::int64_t{437} << std::int64_t{437};
    QTest::newRow("end") << std::int64_t{1000} << std::int64_t{1000};
    QTest::newRow("past the end") << std::int64_t{1'000'000'000'000} << std::int64_t{1000};
    QTest::newRow("negative") << std::int64_t{-5} << std::int64_t{0};
}

void TstAlarmSound::SetPosition() {
    QFETCH(std::int64_t, position);
    QFETCH(std::int64_t, expected);

    TAlarmSound sound;
    sound.SetFileName(FTone);
    sound.Open();
    sound.SetPosition(300);
    sound.SetPosition(position);
    QCOMPARE(sound.Position(), expected);
    QVERIFY(!sound.IsPlaying());

    // While playing, it moves the play point and playing goes on.
    sound.SetPosition(100);
    sound.Play();
    QTRY_VERIFY_WITH_TIMEOUT(sound.Position() > 100, LongWait);
    sound.SetPosition(position);
    const std::int64_t moved = sound.Position();
    QVERIFY2(moved >= expected && moved <= std::max<std::int64_t>(expected, 0) + 200,
             qPrintable(QString::number(moved)));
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
    if (PulseStatus().startsWith(QStringLiteral("unavailable"))) QSKIP("PulseAudio unavailable");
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
// recording shows where each stretch of playing began.
void TstAlarmSound::RecordingShowsSoundThenSilence() {
    if (AudioRun() != TAudioRun::Pulse) {
        QSKIP(
            "This run has no private sound server; the recording runs in "
            "sound.tst_alarmsound.pulse.");
    }
    const QString status = PulseStatus();
    if (status.startsWith(QStringLiteral("unavailable"))) {
        QSKIP(qPrintable(QStringLiteral("Recording skipped, PulseAudio %1").arg(status)));
    }
    QVERIFY2(
        status == QStringLiteral("ready"),
        qPrintable(
            QStringLiteral("the suite's sound server did not start (status \"%1\")").arg(status)));

    TRecorder recorder(FDir.filePath(QStringLiteral("recording.raw")));
    QVERIFY(recorder.Start());
    QTRY_VERIFY_WITH_TIMEOUT(
        !Pactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("source-outputs")})
             .value_or(QString())
             .trimmed()
             .isEmpty(),
        LongWait);
    // A null sink drops the first seconds played after a recorder connects unless suspended
    // and resumed once.
    QVERIFY(
        Pactl({QStringLiteral("suspend-sink"), QStringLiteral("test_sink"), QStringLiteral("1")}));
    QVERIFY(
        Pactl({QStringLiteral("suspend-sink"), QStringLiteral("test_sink"), QStringLiteral("0")}));
    QTRY_VERIFY_WITH_TIMEOUT(recorder.Frames() >= TRecorder::RecordRate / 5, LongWait);

    TAlarmSound sound;
    sound.SetFileName(Wav(QStringLiteral("two-tone.wav"), {{0.3, 440.0}, {1.2, 1760.0}}));
    sound.Open();
    sound.PrepareOutput();
    QVERIFY(sound.HasAudioOutput());
    // Let the output run silent for a while first, as it does in the program.
    const qint64 openedAt = recorder.Frames();
    QTRY_VERIFY_WITH_TIMEOUT(recorder.Frames() >= openedAt + TRecorder::RecordRate * 3 / 10,
                             LongWait);

    const qint64 playAt = recorder.Frames();
    sound.Play();
    QTRY_VERIFY_WITH_TIMEOUT(sound.Position() >= 600, LongWait);
    sound.Stop();
    const std::int64_t stoppedAt = sound.Position();
    const qint64 stopAt = recorder.Frames();
    QTRY_VERIFY_WITH_TIMEOUT(recorder.Frames() >= stopAt + TRecorder::RecordRate / 2, LongWait);

    sound.SetPosition(0);
    const qint64 replayAt = recorder.Frames();
    sound.Play();
    QTRY_VERIFY_WITH_TIMEOUT(sound.Position() >= 200, LongWait);
    sound.Stop();
    const std::int64_t stoppedAgainAt = sound.Position();
    const qint64 stopAgainAt = recorder.Frames();
    QTRY_VERIFY_WITH_TIMEOUT(recorder.Frames() >= stopAgainAt + TRecorder::RecordRate / 2,
                             LongWait);

    const std::vector<std::int16_t> recording = recorder.Finish();
    const std::vector<TBurst> bursts = FindBursts(recording);
    QString seen;
    for (const TBurst& b : bursts) {
        seen += QStringLiteral(" [%1 ms, %2 ms)").arg(Ms(b.begin)).arg(Ms(b.end));
        if (b.dropouts > 0) seen += QStringLiteral(" with %1 dropout(s)").arg(b.dropouts);
    }
    qInfo(
        "Recording of %.0f ms; Play at %.0f ms, Stop at %.0f ms (position %lld), Play again at "
        "%.0f ms, Stop at %.0f ms (position %lld); heard:%s",
        Ms(static_cast<qint64>(recording.size())), Ms(playAt), Ms(stopAt),
        static_cast<long long>(stoppedAt), Ms(replayAt), Ms(stopAgainAt),
        static_cast<long long>(stoppedAgainAt), qPrintable(seen));

    // Heard twice, with silence before, between and after.
    QCOMPARE(bursts.size(), std::size_t{2});
    QVERIFY(bursts[0].begin > 0);
    QVERIFY(bursts[1].end < static_cast<qint64>(recording.size()));
    qInfo(
        "Play to sound: %.0f ms, then %.0f ms (as seen by the recorder, which lags by its own "
        "latency)",
        Ms(bursts[0].begin - playAt), Ms(bursts[1].begin - replayAt));

    // Each stretch is heard as long as the position moved: Stop silenced the output, with
    // only the sink's small buffer still draining.
    const double first = Ms(bursts[0].heard);
    const double second = Ms(bursts[1].heard);
    QVERIFY2(std::abs(first - static_cast<double>(stoppedAt)) <= 60.0,
             qPrintable(QString::number(first)));
    QVERIFY2(std::abs(second - static_cast<double>(stoppedAgainAt)) <= 60.0,
             qPrintable(QString::number(second)));
    QVERIFY(bursts[1].begin - bursts[0].end >= TRecorder::RecordRate / 4);
    QVERIFY(bursts[0].begin <= stopAt && bursts[1].begin >= stopAt);

    // Both stretches start with the low tone (from the start of the sound), and the first
    // went on into the high one.
    const qint64 settle = TRecorder::RecordRate / 50;
    QVERIFY2(Crossings(recording, bursts[0].begin + settle) < 1320.0,
             qPrintable(QString::number(Crossings(recording, bursts[0].begin + settle))));
    QVERIFY2(Crossings(recording, bursts[1].begin + settle) < 1320.0,
             qPrintable(QString::number(Crossings(recording, bursts[1].begin + settle))));
    const qint64 late = bursts[0].begin + TRecorder::RecordRate * 4 / 10;
    QVERIFY2(Crossings(recording, late) > 2640.0,
             qPrintable(QString::number(Crossings(recording, late))));
}

// The sound server going away while the sound plays (a desktop restarting its sound server):
// the player notices, and from then on keeps every promise silently.
void TstAlarmSound::ServerLossGoesOnSilently() {
    if (AudioRun() != TAudioRun::ServerLoss) {
        QSKIP("This run keeps its sound server; the loss of it runs in sound.tst_alarmsound.loss.");
    }
    const QString status = PulseStatus();
    if (status.startsWith(QStringLiteral("unavailable"))) {
        QSKIP(qPrintable(QStringLiteral("Server loss skipped, PulseAudio %1").arg(status)));
    }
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
