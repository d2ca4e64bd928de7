/*
 * Turns started alarms into spoken sentences, one at a time. Bosses wait in FWaiting until the
 * alarm sound is over, move to FReady, and are all put into one sentence as soon as no other is
 * being spoken. The engine is made on first need, and its events clear FSpeaking and start the
 * next sentence. Switching speech on or off empties both queues and drops the engine.
 */
#include "SpokenAlarm.h"

#include <QCoreApplication>
#include <cmath>

#include "ModuleLoader.h"

namespace bosstimer {

namespace {

// A boss's "when": how long until it appears (or its window opens), as heard at `now`.
QString When(const TSpokenBoss& boss, TDateTime now) {
    // Date differences are in days, hence the factor. The minutes are rounded from whole seconds,
    // halves upward: 59.6 s becomes 60 and is said as 1 minute, 89 s is also 1 minute, and 90 s is
    // 2.
    const double seconds = std::round((boss.Appears - now) * SecondsPerDay);
    const int minutes = static_cast<int>(std::lround(seconds / 60.0));
    if (boss.Window) {
        if (seconds <= 0) return TSpokenAlarm::tr("окно открывается");
        if (seconds < 60)
            return TSpokenAlarm::tr("окно открывается через %n секунд", nullptr,
                                    static_cast<int>(seconds));
        return TSpokenAlarm::tr("окно открывается через %n минут", nullptr, minutes);
    }
    if (seconds <= 0) return TSpokenAlarm::tr("сейчас");
    if (seconds < 60)
        return TSpokenAlarm::tr("через %n секунд", nullptr, static_cast<int>(seconds));
    return TSpokenAlarm::tr("через %n минут", nullptr, minutes);
}

// "А", "А и Б", "А, Б и В".
QString Names(const QStringList& names) {
    if (names.size() == 1) return names.front();
    // The list must not be empty; Sentence starts each one with a name. Both texts go into a
    // single arg call, so a percent sign and digit inside a name are not taken for a placeholder.
    return TSpokenAlarm::tr("%1 и %2", "names said together: all but the last, and the last")
        .arg(names.mid(0, names.size() - 1).join(QStringLiteral(", ")), names.back());
}

}  // namespace

TSpokenAlarm::TEngineFactory TSpokenAlarm::ModuleEngine() {
    // The module is loaded when the factory is called, not when it is handed out.
    return [](QString* error) -> std::unique_ptr<ISpeechEngine> {
        const auto entry = reinterpret_cast<TSpeechEngineEntry>(
            LoadModuleEntry(QString::fromLatin1(SpeechModuleFile), SpeechModuleSymbol, error));
        if (!entry) return nullptr;
        return std::unique_ptr<ISpeechEngine>(entry());
    };
}

TSpokenAlarm::TSpokenAlarm(TClock now, TEngineFactory engine, QObject* parent)
    : QObject(parent), FNow(std::move(now)), FEngineFactory(std::move(engine)) {}

TSpokenAlarm::~TSpokenAlarm() = default;

void TSpokenAlarm::SetEnabled(bool on) {
    if (on == FEnabled) return;
    FEnabled = on;
    FWaiting.clear();
    FReady.clear();
    // The dropped engine can no longer report the end of its sentence, and a flag left set would
    // keep SpeakNext silent from then on. Clearing FReported lets a fault be reported once more
    // after switching.
    FSpeaking = false;
    FReported = false;
    // An engine that has spoken stops with it and is made again when next needed.
    FEngine.reset();
}

bool TSpokenAlarm::Enabled() const {
    return FEnabled;
}

void TSpokenAlarm::SetSoundOn(bool on) {
    FSoundOn = on;
    // With the sound off there is no end of sound to wait for, so the waiting bosses are released
    // now.
    if (!on) SoundFinished();
}

bool TSpokenAlarm::SoundOn() const {
    return FSoundOn;
}

QString TSpokenAlarm::Sentence(const QList<TSpokenBoss>& bosses, TDateTime now) {
    // Bosses due alike are named together, in the order they came.
    QStringList whens;
    QList<QStringList> names;
    for (const TSpokenBoss& boss : bosses) {
        // Grouping goes by the spoken words, not the exact time: bosses due in 100 s and 110 s
        // both round to 2 minutes and are named together. `whens` and `names` are parallel lists
        // with the same indexes.
        const QString when = When(boss, now);
        const qsizetype at = whens.indexOf(when);
        if (at >= 0) {
            names[at] << boss.Name;
        } else {
            whens << when;
            names << QStringList{boss.Name};
        }
    }
    QStringList parts;
    for (qsizetype i = 0; i < whens.size(); ++i)
        parts << tr("%1 — %2", "a boss's name, and when it appears").arg(Names(names[i]), whens[i]);
    return parts.join(QStringLiteral(", "));
}

QString TSpokenAlarm::Language() {
    return tr("ru", "the language code of the voice that says the alarms: this translation's");
}

void TSpokenAlarm::AlarmsStarted(const QList<TSpokenBoss>& bosses) {
    if (!FEnabled) return;
    for (const TSpokenBoss& boss : bosses) {
        const auto same = [&](const TSpokenBoss& b) { return b.Index == boss.Index; };
        // An alarm started again replaces its queued entry and moves to the end, so a boss is not
        // named twice in a sentence.
        FWaiting.removeIf(same);
        FReady.removeIf(same);
        FWaiting << boss;
    }
    // Called after the loop so that bosses starting together share one sentence.
    if (!FSoundOn) SoundFinished();
}

// Removes bosses still queued; a sentence already handed to the engine is not changed.
void TSpokenAlarm::AlarmsEnded(const QList<int>& indexes) {
    const auto ended = [&](const TSpokenBoss& b) { return indexes.contains(b.Index); };
    FWaiting.removeIf(ended);
    FReady.removeIf(ended);
}

void TSpokenAlarm::SoundFinished() {
    FReady << FWaiting;
    FWaiting.clear();
    SpeakNext();
}

bool TSpokenAlarm::MakeEngine() {
    if (FEngine) return true;
    QString error;
    // A failure leaves FEngine null, so the next call tries again.
    FEngine = FEngineFactory(&error);
    if (!FEngine) {
        Report(error);
        return false;
    }
    FEngine->OnEvent(
        [this](TSpeechEvent event, const QString& message) { EngineEvent(event, message); });
    return true;
}

void TSpokenAlarm::Prepare() {
    if (FEnabled && MakeEngine()) FEngine->Prepare(Language());
}

void TSpokenAlarm::SpeakNext() {
    if (!FEnabled || FSpeaking || FReady.isEmpty()) return;
    // The clock is read here and not when the alarm started, so the time spent waiting is already
    // taken off what is said.
    const QString sentence = Sentence(FReady, FNow());
    // Emptied before the engine is made: without a voice these bosses are dropped and do not pile
    // up for a later, outdated sentence.
    FReady.clear();
    if (!MakeEngine()) return;
    // Set before the signal, so a slot that queues more bosses cannot start a second sentence
    // inside this one.
    FSpeaking = true;
    emit Speaking(sentence);
    FEngine->Say(sentence, Language());
}

void TSpokenAlarm::EngineEvent(TSpeechEvent event, const QString& message) {
    if (event == TSpeechEvent::Started) return;
    // This answers Prepare and ends no sentence, so FSpeaking is left alone.
    if (event == TSpeechEvent::Unreachable) {
        Report(message);
        return;
    }
    FSpeaking = false;
    if (event == TSpeechEvent::Failed) Report(message);
    // Bosses that became ready during the last sentence are said now, also after a failure.
    SpeakNext();
}

void TSpokenAlarm::Report(const QString& message) {
    if (FReported) return;
    FReported = true;
    // From the event loop: a window that turns the switch off on hearing it then does not
    // pull the engine from under the call that reported.
    const QString text = tr("Голос недоступен: %1").arg(message);
    QMetaObject::invokeMethod(
        this, [this, text] { emit Unavailable(text); }, Qt::QueuedConnection);
}

}  // namespace bosstimer
