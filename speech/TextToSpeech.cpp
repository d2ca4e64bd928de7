// The speech module: the spoken alarm's engine through Qt TextToSpeech (on Debian, the speech
// dispatcher and its espeak-ng voices).
//
// The speech service is reached on a thread of the engine's own: connecting to it (starting
// it, when it does not run yet) and asking for its voices take a while, and the program's
// thread never waits for that. What the service reports comes back to the thread that made
// the engine through its event loop.
//
// The service is started as every desktop speech client starts it: the speech dispatcher's
// client library runs "speech-dispatcher --spawn" when nothing answers at the session's
// address. A service that is still starting (another client started it a moment ago, or an
// engine of ours that was given up) refuses a second start and takes no connection until it
// has loaded its voices, which takes seconds; such a service is waited for here.
#include <signal.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QMutex>
#include <QPointer>
#include <QTextToSpeech>
#include <QThread>
#include <atomic>
#include <cerrno>
#include <memory>
#include <vector>

#include "SpeechEngine.h"

namespace bosstimer {

namespace {

using TCall = std::function<void(TSpeechEvent, const QString&)>;

// How long a service being started is waited for, and how often it is tried meanwhile. Loading
// espeak-ng's voices takes the service a few seconds, much longer on a loaded machine.
constexpr int StartWaitMs = 60000;
constexpr int StartRetryMs = 500;

// The session's speech service is being started: the pid file the speech dispatcher keeps in
// the session's runtime folder names a live process. Only the session's own address is started
// by the client library, so a service at an address given in SPEECHD_ADDRESS is never waited
// for.
bool ServiceStarting() {
    if (qEnvironmentVariableIsSet("SPEECHD_ADDRESS")) return false;
    QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (runtime.isEmpty()) {
        // Where the client library looks without a runtime folder: the user's cache folder.
        runtime = qEnvironmentVariable("XDG_CACHE_HOME");
        if (runtime.isEmpty()) runtime = QDir::homePath() + QStringLiteral("/.cache");
    }
    QFile pidFile(runtime + QStringLiteral("/speech-dispatcher/pid/speech-dispatcher.pid"));
    if (!pidFile.open(QIODevice::ReadOnly)) return false;
    bool number = false;
    const qint64 pid = pidFile.read(32).trimmed().toLongLong(&number);
    if (!number || pid <= 0) return false;
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

// Speech threads whose engine went while they still waited on the speech service (one being
// started that never answers): kept where they can still be reached until they have ended,
// then deleted when the next engine ends. Never destroyed: a thread may outlive the program's
// static objects.
class TEndingThreads {
public:
    static void Keep(QThread* thread, QObject* worker) {
        const QMutexLocker lock(&Mutex());
        Reap();
        Threads().push_back({thread, worker});
    }
    static void Reap() {
        std::vector<std::pair<QThread*, QObject*>>& threads = Threads();
        for (auto it = threads.begin(); it != threads.end();) {
            if (!it->first->isFinished()) {
                ++it;
                continue;
            }
            delete it->second;
            delete it->first;
            it = threads.erase(it);
        }
    }
    static QMutex& Mutex() {
        static QMutex* mutex = new QMutex;
        return *mutex;
    }

private:
    static std::vector<std::pair<QThread*, QObject*>>& Threads() {
        static auto* threads = new std::vector<std::pair<QThread*, QObject*>>;
        return *threads;
    }
};

// Where the speech thread's reports go: to the engine's thread, while the engine lives.
class TReports {
public:
    explicit TReports(QObject* context) : FContext(context) {}

    void Post(TSpeechEvent event, const QString& message) {
        const QMutexLocker lock(&FMutex);
        if (!FContext) return;
        QMetaObject::invokeMethod(
            FContext,
            [this, event, message] {
                // On the engine's thread, which is the one that clears FContext and FCall.
                if (FCall) FCall(event, message);
            },
            Qt::QueuedConnection);
    }
    // On the engine's thread.
    void SetCall(TCall call) { FCall = std::move(call); }
    void Close() {
        const QMutexLocker lock(&FMutex);
        FContext = nullptr;
        FCall = {};
    }

private:
    QMutex FMutex;
    QObject* FContext;
    TCall FCall;
};

// Lives on the speech thread: the Qt engine and what it reports.
class TVoice {
public:
    explicit TVoice(std::shared_ptr<TReports> reports) : FReports(std::move(reports)) {}

    // Connects to the service, starting it when none runs and waiting for one being started;
    // false when it cannot be had.
    bool Connect() {
        // A service that failed is tried again: it may have come up since.
        if (FSpeech && FSpeech->state() == QTextToSpeech::Error) FSpeech.reset();
        if (!FSpeech) {
            FSpeech = std::make_unique<QTextToSpeech>();
            const QDeadlineTimer deadline(StartWaitMs);
            while (FSpeech->state() == QTextToSpeech::Error && ServiceStarting() &&
                   !deadline.hasExpired() && Pause(StartRetryMs))
                FSpeech = std::make_unique<QTextToSpeech>();
            QObject::connect(FSpeech.get(), &QTextToSpeech::stateChanged, FSpeech.get(),
                             [this](QTextToSpeech::State state) { StateChanged(state); });
        }
        return FSpeech->state() != QTextToSpeech::Error && !FSpeech->engine().isEmpty();
    }

    // From the engine's thread as the engine goes: a wait for a starting service ends at once.
    void Abandon() { FClosing = true; }

    void Prepare(const QString& language) {
        if (!Connect()) {
            FReports->Post(TSpeechEvent::Unreachable, Why());
            return;
        }
        ChooseVoice(language);
    }

    void Say(const QString& text, const QString& language) {
        if (!Connect()) {
            Fail();
            return;
        }
        ChooseVoice(language);
        FStarted = false;
        FSaying = true;
        FSpeech->say(text);
        if (FSpeech->state() == QTextToSpeech::Error) Fail();
    }

    // Stops what is said; the service connection goes with the engine.
    void Close() {
        if (FSpeech && FSpeech->state() == QTextToSpeech::Speaking)
            FSpeech->stop(QTextToSpeech::BoundaryHint::Immediate);
        FSpeech.reset();
    }

private:
    // Lets ms pass on this thread, in short steps; false when the engine has gone meanwhile.
    bool Pause(int ms) const {
        const QDeadlineTimer until(ms);
        while (!FClosing && !until.hasExpired()) QThread::msleep(20);
        return !FClosing;
    }

    void ChooseVoice(const QString& language) {
        if (FLanguage == language) return;
        FLanguage = language;
        const QLocale wanted(language);
        if (FSpeech->locale().language() == wanted.language()) return;
        for (const QLocale& locale : FSpeech->availableLocales()) {
            if (locale.language() == wanted.language()) {
                FSpeech->setLocale(locale);
                return;
            }
        }
    }

    void StateChanged(QTextToSpeech::State state) {
        if (!FSaying) return;
        switch (state) {
            case QTextToSpeech::Speaking:
                if (!FStarted) FReports->Post(TSpeechEvent::Started, {});
                FStarted = true;
                break;
            case QTextToSpeech::Ready:
                FSaying = false;
                FReports->Post(TSpeechEvent::Finished, {});
                break;
            case QTextToSpeech::Error:
                Fail();
                break;
            case QTextToSpeech::Paused:
                break;
        }
    }

    QString Why() const {
        const QString why = FSpeech ? FSpeech->errorString() : QString();
        if (!why.isEmpty()) return why;
        return FSpeech && FSpeech->engine().isEmpty()
                   ? QStringLiteral("no Qt TextToSpeech engine is installed")
                   : QStringLiteral("the speech service cannot be reached");
    }

    void Fail() {
        FSaying = false;
        FReports->Post(TSpeechEvent::Failed, Why());
    }

    std::shared_ptr<TReports> FReports;
    std::unique_ptr<QTextToSpeech> FSpeech;
    std::atomic<bool> FClosing = false;
    QString FLanguage;
    bool FSaying = false;
    bool FStarted = false;
};

class TQtSpeechEngine final : public ISpeechEngine {
public:
    TQtSpeechEngine()
        : FReports(std::make_shared<TReports>(&FContext)),
          FVoice(std::make_shared<TVoice>(FReports)),
          FThread(new QThread),
          FWorker(new QObject) {
        FThread->setObjectName(QStringLiteral("bosstimer speech"));
        FWorker->moveToThread(FThread);
        FThread->start();
    }

    ~TQtSpeechEngine() override {
        FReports->Close();
        FVoice->Abandon();
        QMetaObject::invokeMethod(
            FWorker,
            [voice = FVoice] {
                voice->Close();
                QThread::currentThread()->quit();
            },
            Qt::QueuedConnection);
        // Stopping and closing take the service a moment. A service that hangs (one being
        // started that never answers) keeps the thread, which then ends on its own, or with the
        // program: closing never waits for it.
        if (FThread->wait(QDeadlineTimer(CloseWaitMs))) {
            delete FWorker;
            delete FThread;
            const QMutexLocker lock(&TEndingThreads::Mutex());
            TEndingThreads::Reap();
        } else {
            TEndingThreads::Keep(FThread, FWorker);
        }
    }

    void Say(const QString& text, const QString& language) override {
        QMetaObject::invokeMethod(
            FWorker, [voice = FVoice, text, language] { voice->Say(text, language); },
            Qt::QueuedConnection);
    }

    void Prepare(const QString& language) override {
        QMetaObject::invokeMethod(
            FWorker, [voice = FVoice, language] { voice->Prepare(language); },
            Qt::QueuedConnection);
    }

    void OnEvent(TCall call) override { FReports->SetCall(std::move(call)); }

private:
    static constexpr int CloseWaitMs = 2000;

    QObject FContext;
    std::shared_ptr<TReports> FReports;
    std::shared_ptr<TVoice> FVoice;
    QThread* FThread;
    QObject* FWorker;
};

}  // namespace

}  // namespace bosstimer

extern "C" Q_DECL_EXPORT bosstimer::ISpeechEngine* bosstimer_speech_engine() {
    return new bosstimer::TQtSpeechEngine;
}
