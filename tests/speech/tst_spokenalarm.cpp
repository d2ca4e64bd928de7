// The spoken alarm as the window feeds it: the sentence in each language (Russian's three
// plural forms, bosses said together, a respawn window), said after the alarm sound or at once
// without it, alarms that ended never said, a busy voice waited for, and a missing speech
// service reported once without anything waiting for it. The engine is a fake that records
// what it was given, except in the last tests, which load the real module.
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "FakeClock.h"
#include "Language.h"
#include "SpokenAlarm.h"

using namespace bosstimer;
using bosstimer::test::Second;

namespace {

// What the fake engines of one test were given, and their reports, sent as a real engine
// sends them: from the event loop.
struct TFakeVoice {
    int Made = 0;
    int Prepared = 0;
    QStringList Said;
    QStringList Languages;
    std::function<void(TSpeechEvent, const QString&)> Call;

    void Report(TSpeechEvent event, const QString& message = {}) {
        QMetaObject::invokeMethod(
            qApp, [call = Call, event, message] { call(event, message); }, Qt::QueuedConnection);
    }
};

class TFakeEngine final : public ISpeechEngine {
public:
    explicit TFakeEngine(TFakeVoice* voice) : FVoice(voice) {}
    void Say(const QString& text, const QString& language) override {
        FVoice->Said << text;
        FVoice->Languages << language;
    }
    void Prepare(const QString&) override { ++FVoice->Prepared; }
    void OnEvent(std::function<void(TSpeechEvent, const QString&)> call) override {
        FVoice->Call = std::move(call);
    }

private:
    TFakeVoice* FVoice;
};

TSpokenAlarm::TEngineFactory FakeEngines(TFakeVoice* voice) {
    return [voice](QString*) {
        ++voice->Made;
        return std::make_unique<TFakeEngine>(voice);
    };
}

bool Mapped(const char* library) {
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains(library);
}

}  // namespace

class TstSpokenAlarm : public QObject {
    Q_OBJECT

    test::TFakeClock FClock;
    TFakeVoice FVoice;
    std::unique_ptr<TSpokenAlarm> FSpoken;

    TSpokenBoss Boss(int index, const char* name, double secondsAway, bool window = false) {
        return {index, QString::fromUtf8(name), FClock.Now + secondsAway * Second, window};
    }

private slots:
    void init() {
        InstallTranslators(QString());  // as written: Russian
        FVoice = TFakeVoice{};
        FSpoken = std::make_unique<TSpokenAlarm>(FClock.Clock(), FakeEngines(&FVoice));
        FSpoken->SetEnabled(true);
    }

    void sentence_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QList<double>>("seconds");
        QTest::addColumn<bool>("window");
        QTest::addColumn<QString>("sentence");
        using L = QList<double>;
        // Russian: one, a few, many, and 21 takes the form of one.
        QTest::newRow("ru 1 min") << "" << L{60} << false << "Закен — через 1 минуту";
        QTest::newRow("ru 2 min") << "" << L{120} << false << "Закен — через 2 минуты";
        QTest::newRow("ru 5 min") << "" << L{300} << false << "Закен — через 5 минут";
        QTest::newRow("ru 21 min") << "" << L{1260} << false << "Закен — через 21 минуту";
        QTest::newRow("ru 11 min") << "" << L{660} << false << "Закен — через 11 минут";
        QTest::newRow("ru rounded to the nearest minute")
            << "" << L{119.6} << false << "Закен — через 2 минуты";
        QTest::newRow("ru 1 min 29 s") << "" << L{89} << false << "Закен — через 1 минуту";
        QTest::newRow("ru under a minute: seconds")
            << "" << L{45} << false << "Закен — через 45 секунд";
        QTest::newRow("ru 22 s") << "" << L{22} << false << "Закен — через 22 секунды";
        QTest::newRow("ru 1 s") << "" << L{1} << false << "Закен — через 1 секунду";
        QTest::newRow("ru now") << "" << L{0} << false << "Закен — сейчас";
        QTest::newRow("ru window")
            << "" << L{120} << true << "Закен — окно открывается через 2 минуты";
        QTest::newRow("ru window open") << "" << L{-5} << true << "Закен — окно открывается";
        QTest::newRow("ru two together")
            << "" << L{120, 118} << false << "Закен и Баюм — через 2 минуты";
        QTest::newRow("ru three together")
            << "" << L{120, 120, 120} << false << "Закен, Баюм и Орфен — через 2 минуты";
        QTest::newRow("ru two apart")
            << "" << L{120, 60} << false << "Закен — через 2 минуты, Баюм — через 1 минуту";
        QTest::newRow("en 1 min") << "en" << L{60} << false << "Zaken — in 1 minute";
        QTest::newRow("en 2 min") << "en" << L{120} << false << "Zaken — in 2 minutes";
        QTest::newRow("en seconds") << "en" << L{45} << false << "Zaken — in 45 seconds";
        QTest::newRow("en now") << "en" << L{0} << false << "Zaken — now";
        QTest::newRow("en window") << "en" << L{120} << true << "Zaken — window opens in 2 minutes";
        QTest::newRow("en three together")
            << "en" << L{120, 120, 120} << false << "Zaken, Baium and Orfen — in 2 minutes";
        QTest::newRow("en two apart")
            << "en" << L{120, 60} << false << "Zaken — in 2 minutes, Baium — in 1 minute";
    }

    void sentence() {
        QFETCH(QString, language);
        QFETCH(QList<double>, seconds);
        QFETCH(bool, window);
        QFETCH(QString, sentence);
        InstallTranslators(language);
        const bool english = language == QLatin1String("en");
        const char* names[][2] = {{"Закен", "Zaken"}, {"Баюм", "Baium"}, {"Орфен", "Orfen"}};
        QList<TSpokenBoss> bosses;
        for (int i = 0; i < seconds.size(); ++i)
            bosses << Boss(i, names[i][english ? 1 : 0], seconds[i], window);
        QCOMPARE(TSpokenAlarm::Sentence(bosses, FClock.Now), sentence);
        QCOMPARE(TSpokenAlarm::Language(), english ? QStringLiteral("en") : QStringLiteral("ru"));
    }

    // With the sound on, the alarm is said when the sound has played, counting the time from
    // then; the voice is the language of the texts.
    void saidAfterTheSound() {
        FSpoken->AlarmsStarted({Boss(3, "Закен", 120)});
        FClock.AdvanceSeconds(50);
        QVERIFY(FVoice.Said.isEmpty());
        FSpoken->SoundFinished();
        QCOMPARE(FVoice.Said, QStringList{QStringLiteral("Закен — через 1 минуту")});
        QCOMPARE(FVoice.Languages, QStringList{QStringLiteral("ru")});
    }

    void saidAtOnceWithoutTheSound() {
        FSpoken->SetSoundOn(false);
        FSpoken->AlarmsStarted({Boss(3, "Закен", 120)});
        QCOMPARE(FVoice.Said, QStringList{QStringLiteral("Закен — через 2 минуты")});
    }

    // The sound switched off while an alarm waits for it: said at once.
    void soundTurnedOffWhileWaiting() {
        FSpoken->AlarmsStarted({Boss(3, "Закен", 120)});
        FSpoken->SetSoundOn(false);
        QCOMPARE(FVoice.Said.size(), 1);
    }

    // Two alarms that began in different ticks while one sound played: one sentence.
    void togetherInOneSentence() {
        FSpoken->AlarmsStarted({Boss(0, "Закен", 120)});
        FSpoken->AlarmsStarted({Boss(1, "Баюм", 119.8)});
        FSpoken->SoundFinished();
        QCOMPARE(FVoice.Said, QStringList{QStringLiteral("Закен и Баюм — через 2 минуты")});
    }

    // An alarm that ended before it was said (its boss was killed early, its timer stopped)
    // is not said, whether it waited for the sound or for the voice.
    void endedBeforeItsTurn_data() {
        QTest::addColumn<bool>("busyVoice");
        QTest::newRow("waiting for the sound") << false;
        QTest::newRow("waiting for the voice") << true;
    }

    void endedBeforeItsTurn() {
        QFETCH(bool, busyVoice);
        if (busyVoice) {
            FSpoken->AlarmsStarted({Boss(9, "Орфен", 60)});
            FSpoken->SoundFinished();
            QCOMPARE(FVoice.Said.size(), 1);
        }
        FSpoken->AlarmsStarted({Boss(0, "Закен", 120), Boss(1, "Баюм", 120)});
        if (busyVoice) FSpoken->SoundFinished();
        FSpoken->AlarmsEnded({0});
        FSpoken->SoundFinished();
        if (busyVoice) {
            FVoice.Report(TSpeechEvent::Started);
            FVoice.Report(TSpeechEvent::Finished);
            QTRY_COMPARE(FVoice.Said.size(), 2);
        }
        QCOMPARE(FVoice.Said.last(), QStringLiteral("Баюм — через 2 минуты"));

        // When every alarm ended, nothing is said at all.
        FSpoken->AlarmsStarted({Boss(4, "Антарас", 120)});
        FSpoken->AlarmsEnded({4});
        FSpoken->SoundFinished();
        if (busyVoice) FVoice.Report(TSpeechEvent::Finished);
        QTest::qWait(0);
        QCOMPARE(FVoice.Said.size(), busyVoice ? 2 : 1);
    }

    // A sentence is not cut by the next one: what comes meanwhile is said after it.
    void waitsForTheVoice() {
        FSpoken->SetSoundOn(false);
        FSpoken->AlarmsStarted({Boss(0, "Закен", 120)});
        FSpoken->AlarmsStarted({Boss(1, "Баюм", 60)});
        FSpoken->AlarmsStarted({Boss(2, "Орфен", 60)});
        QCOMPARE(FVoice.Said.size(), 1);
        FVoice.Report(TSpeechEvent::Started);
        FVoice.Report(TSpeechEvent::Finished);
        QTRY_COMPARE(FVoice.Said.size(), 2);
        QCOMPARE(FVoice.Said.last(), QStringLiteral("Баюм и Орфен — через 1 минуту"));
        QCOMPARE(FVoice.Made, 1);
    }

    // Switched off: nothing is said and no engine is made; what waited is forgotten.
    void offSaysNothing() {
        FSpoken->AlarmsStarted({Boss(0, "Закен", 120)});
        FSpoken->SetEnabled(false);
        FSpoken->SoundFinished();
        FSpoken->AlarmsStarted({Boss(1, "Баюм", 120)});
        FSpoken->SoundFinished();
        QCOMPARE(FVoice.Made, 0);
        QVERIFY(FVoice.Said.isEmpty());
    }

    // A voice that cannot speak is reported once; later alarms are tried again quietly, and
    // switching the voice on again reports again.
    void failingVoiceReportedOnce() {
        QSignalSpy unavailable(FSpoken.get(), &TSpokenAlarm::Unavailable);
        FSpoken->SetSoundOn(false);
        for (int i = 0; i < 2; ++i) {
            FSpoken->AlarmsStarted({Boss(i, "Закен", 120)});
            QCOMPARE(FVoice.Said.size(), i + 1);
            FVoice.Report(TSpeechEvent::Failed, QStringLiteral("no service"));
            QTest::qWait(0);
        }
        QTRY_COMPARE(unavailable.size(), 1);
        QVERIFY(unavailable.front().front().toString().contains(QStringLiteral("no service")));
        FSpoken->SetEnabled(false);
        FSpoken->SetEnabled(true);
        FSpoken->AlarmsStarted({Boss(5, "Закен", 120)});
        FVoice.Report(TSpeechEvent::Failed, QStringLiteral("no service"));
        QTRY_COMPARE(unavailable.size(), 2);
    }

    // Prepared ahead (the switch turned on): the engine is made and reaches for the service
    // before any alarm; a service it cannot reach is reported then, and not again when the
    // first alarm fails the same way. Switched off, nothing is prepared.
    void preparedAhead() {
        QSignalSpy unavailable(FSpoken.get(), &TSpokenAlarm::Unavailable);
        FSpoken->Prepare();
        QCOMPARE(FVoice.Made, 1);
        QCOMPARE(FVoice.Prepared, 1);
        QVERIFY(FVoice.Said.isEmpty());
        FVoice.Report(TSpeechEvent::Unreachable, QStringLiteral("no service"));
        QTRY_COMPARE(unavailable.size(), 1);
        FSpoken->SetSoundOn(false);
        FSpoken->AlarmsStarted({Boss(0, "Закен", 120)});
        QCOMPARE(FVoice.Said.size(), 1);
        FVoice.Report(TSpeechEvent::Failed, QStringLiteral("no service"));
        FSpoken->AlarmsStarted({Boss(1, "Баюм", 120)});
        QTRY_COMPARE(FVoice.Said.size(), 2);
        QCOMPARE(unavailable.size(), 1);
        QCOMPARE(FVoice.Made, 1);

        FSpoken->SetEnabled(false);
        FSpoken->Prepare();
        QCOMPARE(FVoice.Made, 1);
    }

    // No engine at all (the module missing): reported once, nothing waits, later alarms do
    // not block.
    void missingEngineReportedOnce() {
        TSpokenAlarm spoken(FClock.Clock(), [](QString* error) {
            *error = QStringLiteral("модуль не найден");
            return std::unique_ptr<ISpeechEngine>();
        });
        QSignalSpy unavailable(&spoken, &TSpokenAlarm::Unavailable);
        spoken.SetEnabled(true);
        spoken.SetSoundOn(false);
        spoken.AlarmsStarted({Boss(0, "Закен", 120)});
        spoken.AlarmsStarted({Boss(1, "Баюм", 120)});
        QTRY_COMPARE(unavailable.size(), 1);
        QVERIFY(unavailable.front().front().toString().contains(QStringLiteral("не найден")));
    }

    // The real module: loaded only when the first sentence is said, so that a program that
    // never speaks never maps Qt TextToSpeech; with no speech service (this test's
    // environment points the speech dispatcher's client nowhere) it is reported once and
    // the alarm that came meanwhile is not held up.
    void realModuleWithoutAService() {
        // The speech dispatcher's client is pointed at a socket that is not there, which it
        // does not start a service for.
        QTemporaryDir nowhere;
        qputenv("SPEECHD_ADDRESS", "unix_socket:" + QFile::encodeName(nowhere.filePath(
                                                        QStringLiteral("no-speech-service"))));
        QVERIFY(!Mapped("libQt6TextToSpeech"));
        TSpokenAlarm spoken(FClock.Clock());
        QSignalSpy speaking(&spoken, &TSpokenAlarm::Speaking);
        QSignalSpy unavailable(&spoken, &TSpokenAlarm::Unavailable);
        spoken.SetEnabled(true);
        spoken.AlarmsStarted({Boss(0, "Закен", 120)});
        QVERIFY(!Mapped("libQt6TextToSpeech"));
        spoken.SoundFinished();
        QCOMPARE(speaking.size(), 1);
        QVERIFY(Mapped("libQt6TextToSpeech"));
        QTRY_COMPARE_WITH_TIMEOUT(unavailable.size(), 1, 30000);
        spoken.AlarmsStarted({Boss(1, "Баюм", 120)});
        spoken.SoundFinished();
        QTRY_COMPARE_WITH_TIMEOUT(speaking.size(), 2, 30000);
        QCOMPARE(unavailable.size(), 1);

        // Turned on again and prepared: the missing service is reported before any alarm.
        spoken.SetEnabled(false);
        spoken.SetEnabled(true);
        spoken.Prepare();
        QTRY_COMPARE_WITH_TIMEOUT(unavailable.size(), 2, 30000);
        QCOMPARE(speaking.size(), 2);
    }
};

QTEST_GUILESS_MAIN(TstSpokenAlarm)
#include "tst_spokenalarm.moc"
