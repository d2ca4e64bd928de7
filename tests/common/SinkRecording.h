#pragma once
// What was really heard: a recording of the null sink "test_sink" of a private PulseAudio
// server that tests/ui/sound/pulse-fixture.sh starts for a test (its folder in
// BOSSTIMER_TEST_PULSE_DIR), and what a recording shows: the 10 ms windows in which something
// was heard, and which of a few tones sounds in a stretch of it.
//
// Times in a recording are counted in heard sound where they can be: an output starved by a
// loaded machine leaves gaps of silence in the recording but plays on from where it was, so
// the sound heard so far is a measure that such gaps do not move.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTest>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <numbers>
#include <optional>
#include <vector>

namespace bosstimer::test {

inline constexpr int SinkWait = 15000;  // ms; generous, for a loaded machine

// What the private server's fixture reported: "ready" or "unavailable: REASON"; empty when
// the fixture did not run.
inline QString PulseStatus() {
    QFile status(
        QDir(qEnvironmentVariable("BOSSTIMER_TEST_PULSE_DIR")).filePath(QStringLiteral("status")));
    if (!status.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(status.readAll()).trimmed();
}

// Runs pactl against the private server; its standard output, or nothing on failure.
inline std::optional<QString> Pactl(const QStringList& arguments) {
    QProcess pactl;
    pactl.setStandardInputFile(QProcess::nullDevice());
    pactl.start(QStringLiteral("pactl"), arguments);
    if (!pactl.waitForFinished(SinkWait) || pactl.exitStatus() != QProcess::NormalExit ||
        pactl.exitCode() != 0) {
        return std::nullopt;
    }
    return QString::fromUtf8(pactl.readAllStandardOutput());
}

// Records the null sink's monitor as 16-bit mono at RecordRate into a file.
class TSinkRecorder {
public:
    static constexpr int RecordRate = 44100;

    explicit TSinkRecorder(const QString& path) : FPath(path) {}
    ~TSinkRecorder() { Finish(); }
    TSinkRecorder(const TSinkRecorder&) = delete;
    TSinkRecorder& operator=(const TSinkRecorder&) = delete;

    bool Start() {
        FProcess.setStandardInputFile(QProcess::nullDevice());
        FProcess.setStandardOutputFile(FPath);
        FProcess.start(
            QStringLiteral("pacat"),
            {QStringLiteral("--record"), QStringLiteral("--raw"),
             QStringLiteral("--device=test_sink.monitor"), QStringLiteral("--latency-msec=20"),
             QStringLiteral("--format=s16le"), QStringLiteral("--rate=%1").arg(RecordRate),
             QStringLiteral("--channels=1")});
        return FProcess.waitForStarted(SinkWait);
    }

    // Starts recording and waits until the recording runs steadily: the recorder connected,
    // the sink suspended and resumed once (a null sink drops the first seconds played after
    // a recorder connects otherwise), and a fifth of a second recorded.
    bool StartSteady() {
        if (!Start()) return false;
        const bool connected = QTest::qWaitFor(
            [] {
                return !Pactl({QStringLiteral("list"), QStringLiteral("short"),
                               QStringLiteral("source-outputs")})
                            .value_or(QString())
                            .trimmed()
                            .isEmpty();
            },
            SinkWait);
        return connected &&
               Pactl({QStringLiteral("suspend-sink"), QStringLiteral("test_sink"),
                      QStringLiteral("1")}) &&
               Pactl({QStringLiteral("suspend-sink"), QStringLiteral("test_sink"),
                      QStringLiteral("0")}) &&
               WaitForMore(RecordRate / 5);
    }

    // Frames recorded so far.
    qint64 Frames() const { return QFileInfo(FPath).size() / 2; }

    // Waits until `frames` more frames have been recorded.
    bool WaitForMore(qint64 frames) const {
        const qint64 target = Frames() + frames;
        return QTest::qWaitFor([&] { return Frames() >= target; }, SinkWait);
    }

    // Ends the recording (SIGTERM, as a user would) and returns it.
    std::vector<std::int16_t> Finish() {
        if (FProcess.state() != QProcess::NotRunning) {
            FProcess.terminate();
            if (!FProcess.waitForFinished(SinkWait)) FProcess.kill();
            FProcess.waitForFinished(SinkWait);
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

inline constexpr qint64 HeardWindow = TSinkRecorder::RecordRate / 100;  // 10 ms

inline double Ms(qint64 frames) {
    return static_cast<double>(frames) * 1000.0 / TSinkRecorder::RecordRate;
}

// The first frames of the 10 ms windows of [begin, end) in which something was heard: a
// sample reaching -56 dBFS (a null sink records exact zeros otherwise).
inline std::vector<qint64> HeardWindows(const std::vector<std::int16_t>& samples, qint64 begin,
                                        qint64 end) {
    std::vector<qint64> heard;
    end = std::min<qint64>(end, static_cast<qint64>(samples.size()));
    for (qint64 w = std::max<qint64>(begin, 0); w < end; w += HeardWindow) {
        for (qint64 i = w; i < std::min(end, w + HeardWindow); ++i) {
            if (std::abs(samples[static_cast<std::size_t>(i)]) >= 50) {
                heard.push_back(w);
                break;
            }
        }
    }
    return heard;
}

// The strength of one frequency in the 10 ms window at `begin` (Goertzel).
inline double ToneLevel(const std::vector<std::int16_t>& samples, qint64 begin, double frequency) {
    const double k = 2.0 * std::cos(2.0 * std::numbers::pi * frequency / TSinkRecorder::RecordRate);
    double s1 = 0.0;
    double s2 = 0.0;
    const qint64 end = std::min<qint64>(begin + HeardWindow, static_cast<qint64>(samples.size()));
    for (qint64 i = begin; i < end; ++i) {
        const double s = samples[static_cast<std::size_t>(i)] + k * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    return s1 * s1 + s2 * s2 - k * s1 * s2;
}

// Which of the tones sounds loudest in each heard window, in the order heard: the index into
// `tones` per window.
inline std::vector<int> TonesHeard(const std::vector<std::int16_t>& samples,
                                   const std::vector<qint64>& windows,
                                   const std::vector<double>& tones) {
    std::vector<int> out;
    for (const qint64 w : windows) {
        int loudest = 0;
        for (int t = 1; t < static_cast<int>(tones.size()); ++t) {
            if (ToneLevel(samples, w, tones[static_cast<std::size_t>(t)]) >
                ToneLevel(samples, w, tones[static_cast<std::size_t>(loudest)]))
                loudest = t;
        }
        out.push_back(loudest);
    }
    return out;
}

// A stretch of one tone in the heard order: which tone, and how much sound before it and in
// it was heard (ms; gaps of silence inside or before it not counted).
struct TToneRun {
    int Tone;
    double HeardBeforeMs;
    double HeardMs;
};

// The tones heard one after another: consecutive windows of the same tone are one run, also
// across a gap of silence (a dropout, or a pause between two beeps of the same tone).
inline std::vector<TToneRun> ToneRuns(const std::vector<int>& tones) {
    std::vector<TToneRun> runs;
    const double windowMs = Ms(HeardWindow);
    for (std::size_t i = 0; i < tones.size(); ++i) {
        if (runs.empty() || runs.back().Tone != tones[i])
            runs.push_back({tones[i], static_cast<double>(i) * windowMs, 0.0});
        runs.back().HeardMs += windowMs;
    }
    return runs;
}

inline QString Describe(const std::vector<TToneRun>& runs, const std::vector<double>& tones) {
    QStringList parts;
    for (const TToneRun& r : runs)
        parts << QStringLiteral("%1 Hz for %2 ms after %3 ms")
                     .arg(tones[static_cast<std::size_t>(r.Tone)])
                     .arg(r.HeardMs)
                     .arg(r.HeardBeforeMs);
    return parts.join(QStringLiteral("; "));
}

}  // namespace bosstimer::test
