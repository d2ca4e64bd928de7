// The real voice (the module bosstimer-speech.so: Qt TextToSpeech over the speech dispatcher
// and espeak-ng) speaking into the null sink of this suite's private PulseAudio server: in a
// session where no speech service runs yet, the voice starts it as any desktop speech client
// does, also while another client is starting it; a sentence in each language is heard after
// Say; and an engine destroyed while it speaks goes at once and takes its voice with it.
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "ModuleLoader.h"
#include "SinkRecording.h"
#include "SpeechEngine.h"
#include "TestSupport.h"

using namespace bosstimer;
using namespace bosstimer::test;

namespace {

// A long wait: the first sentence starts the speech dispatcher and its voice.
constexpr int SpeechWait = 60000;

// The samples recorded so far, while the recorder goes on.
std::vector<std::int16_t> RecordedSoFar(const QString& path) {
    QFile file(path);
    std::vector<std::int16_t> samples;
    if (!file.open(QIODevice::ReadOnly)) return samples;
    const QByteArray bytes = file.readAll();
    samples.resize(static_cast<std::size_t>(bytes.size() / 2));
    std::memcpy(samples.data(), bytes.constData(), samples.size() * 2);
    return samples;
}

// The first frame at or after `from` that begins `length` frames in which nothing was heard;
// -1 while the recording has no such stretch.
qint64 SilenceFrom(const std::vector<std::int16_t>& samples, qint64 from, qint64 length) {
    const auto end = static_cast<qint64>(samples.size());
    qint64 quietSince = from;
    for (const qint64 w : HeardWindows(samples, from, end)) {
        if (w - quietSince >= length) return quietSince;
        quietSince = w + HeardWindow;
    }
    return end - quietSince >= length ? quietSince : -1;
}

bool Mapped(const char* library) {
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains(library);
}

bool HeardSince(const QString& path, qint64 frame) {
    const std::vector<std::int16_t> samples = RecordedSoFar(path);
    return !HeardWindows(samples, frame, static_cast<qint64>(samples.size())).empty();
}

}  // namespace

class TstSpeechEngine : public QObject {
    Q_OBJECT

    QTemporaryDir FDir;
    // The desktop session's runtime folder, where the speech service keeps its socket and pid
    // file: new and empty, no service runs there yet.
    QTemporaryDir FSession;
    QList<TSpeechEvent> FEvents;
    QString FMessage;

    std::unique_ptr<ISpeechEngine> MakeEngine() {
        QString error;
        const auto entry = reinterpret_cast<TSpeechEngineEntry>(
            LoadModuleEntry(QString::fromLatin1(SpeechModuleFile), SpeechModuleSymbol, &error));
        if (!entry) {
            qWarning("%s", qPrintable(error));
            return nullptr;
        }
        std::unique_ptr<ISpeechEngine> engine(entry());
        engine->OnEvent([this](TSpeechEvent event, const QString& message) {
            FEvents << event;
            if (!message.isEmpty()) FMessage = message;
        });
        return engine;
    }

    bool Came(TSpeechEvent event) const {
        return FEvents.contains(event) || FEvents.contains(TSpeechEvent::Failed);
    }

private slots:
    void initTestCase() {
        const QString status = PulseStatus();
        BOSSTIMER_NEEDS(!status.startsWith(QLatin1String("unavailable")),
                        QStringLiteral("the private sound server (%1)").arg(status));
        QCOMPARE(status, QStringLiteral("ready"));
    }

    void init() {
        FEvents.clear();
        FMessage.clear();
    }

    // Runs first: the speech dispatcher's client reads the session's runtime folder once, at
    // the first connection in the process. No service runs there yet. One engine starts it
    // (the voice switched on); while the service still loads its voices (it takes no
    // connection then, and refuses to be started a second time), a second engine is to speak
    // and the first is given up (the voice switched off and on again). The second waits for
    // the service and is heard; the first ends on its own.
    void startedInANewSession() {
        QVERIFY2(!Mapped("libspeechd"), "this test must reach the speech service first");
        QVERIFY(FSession.isValid());
        QVERIFY(QFile::setPermissions(FSession.path(), QFileDevice::ReadOwner |
                                                           QFileDevice::WriteOwner |
                                                           QFileDevice::ExeOwner));
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(FSession.path()));
        const QString pidFile =
            FSession.filePath(QStringLiteral("speech-dispatcher/pid/speech-dispatcher.pid"));
        const QString socket = FSession.filePath(QStringLiteral("speech-dispatcher/speechd.sock"));
        QVERIFY(!QFileInfo::exists(pidFile));

        const QString path = FDir.filePath(QStringLiteral("new-session.raw"));
        TSinkRecorder recorder(path);
        QVERIFY(recorder.StartSteady());
        std::unique_ptr<ISpeechEngine> first = MakeEngine();
        QVERIFY(first);
        first->OnEvent([](TSpeechEvent, const QString&) {});  // only the second is heard from
        first->Prepare(QStringLiteral("ru"));
        // The service is being started: its pid file is there, its socket not yet.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(pidFile), SpeechWait);
        const bool stillStarting = !QFileInfo::exists(socket);
        std::unique_ptr<ISpeechEngine> second = MakeEngine();
        QVERIFY(second);
        const qint64 before = recorder.Frames();
        second->Say(QStringLiteral("Закен — через 2 минуты"), QStringLiteral("ru"));
        first.reset();
        QTRY_VERIFY_WITH_TIMEOUT(Came(TSpeechEvent::Started), SpeechWait);
        QVERIFY2(!FEvents.contains(TSpeechEvent::Failed), qPrintable(FMessage));
        QTRY_VERIFY_WITH_TIMEOUT(HeardSince(path, before), SinkWait);
        QTRY_VERIFY_WITH_TIMEOUT(Came(TSpeechEvent::Finished), SpeechWait);
        QCOMPARE(FEvents, (QList<TSpeechEvent>{TSpeechEvent::Started, TSpeechEvent::Finished}));
        if (!stillStarting) qInfo("the service had started before the second engine came");
    }

    void heardAfterItStarts_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("text");
        QTest::newRow("ru") << "ru"
                            << "Закен — через 2 минуты";
        QTest::newRow("en") << "en"
                            << "Zaken — in 2 minutes";
    }

    void heardAfterItStarts() {
        QFETCH(QString, language);
        QFETCH(QString, text);
        const QString path = FDir.filePath(QStringLiteral("heard-%1.raw").arg(language));
        TSinkRecorder recorder(path);
        QVERIFY(recorder.StartSteady());
        std::unique_ptr<ISpeechEngine> engine = MakeEngine();
        QVERIFY(engine);

        const qint64 before = recorder.Frames();
        engine->Say(text, language);
        QTRY_VERIFY_WITH_TIMEOUT(Came(TSpeechEvent::Started), SpeechWait);
        QVERIFY2(!FEvents.contains(TSpeechEvent::Failed), qPrintable(FMessage));
        QTRY_VERIFY_WITH_TIMEOUT(HeardSince(path, before), SinkWait);
        QTRY_VERIFY_WITH_TIMEOUT(Came(TSpeechEvent::Finished), SpeechWait);
        QCOMPARE(FEvents, (QList<TSpeechEvent>{TSpeechEvent::Started, TSpeechEvent::Finished}));
    }

    // Closing the program while an alarm is being said: the engine goes at once (this test
    // ending is the proof) and the voice stops: the sink falls silent for good long before
    // the sentence (about a minute of speech) would have ended. How soon is up to the speech
    // service, another process, which on a loaded machine may take seconds to act on the
    // stop: the bound is generous, and silence is two whole seconds of it, far more than a
    // pause in the sentence.
    void destroyedWhileSpeaking() {
        const QString path = FDir.filePath(QStringLiteral("destroyed.raw"));
        TSinkRecorder recorder(path);
        QVERIFY(recorder.StartSteady());
        std::unique_ptr<ISpeechEngine> engine = MakeEngine();
        QVERIFY(engine);
        QStringList long_;
        for (int i = 1; i <= 30; ++i)
            long_ << QStringLiteral("Закен, Баюм и Орфен — через %1 минут").arg(i);
        const qint64 before = recorder.Frames();
        engine->Say(long_.join(QStringLiteral(", ")), QStringLiteral("ru"));
        QTRY_VERIFY_WITH_TIMEOUT(Came(TSpeechEvent::Started), SpeechWait);
        QVERIFY2(!FEvents.contains(TSpeechEvent::Failed), qPrintable(FMessage));
        QTRY_VERIFY_WITH_TIMEOUT(HeardSince(path, before), SinkWait);

        engine.reset();
        constexpr qint64 Rate = TSinkRecorder::RecordRate;
        const qint64 destroyed = recorder.Frames();
        qint64 silent = -1;
        QVERIFY(QTest::qWaitFor(
            [&] {
                silent = SilenceFrom(RecordedSoFar(path), destroyed, 2 * Rate);
                return silent >= 0 || recorder.Frames() > destroyed + 25 * Rate;
            },
            120000));
        recorder.Finish();
        QVERIFY2(silent >= 0 && silent <= destroyed + 20 * Rate,
                 qPrintable(silent < 0 ? QStringLiteral("heard on for 25 s after the engine went")
                                       : QStringLiteral("silent only %1 ms after the engine went")
                                             .arg(Ms(silent - destroyed))));
    }
};

QTEST_GUILESS_MAIN(TstSpeechEngine)
#include "tst_speechengine.moc"
