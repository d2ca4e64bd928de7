#pragma once
// The spoken alarm ("Голос"): each new alarm also says the boss's name and how long until it
// appears, "Закен — через 2 минуты", in the language of the program's texts, right after the
// alarm sound (or at once when the sound is off). Alarms that begin while a sound plays or a
// sentence is spoken are said together in one sentence; an alarm that ends before its turn is
// not said.
//
// The window feeds it from its tick; nothing here ever waits for the speech service, which
// is brought up (in a module, on a thread of its own) only when the first sentence is said.
// Qt Core only.
#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

#include "BossTimers.h"
#include "SpeechEngine.h"

namespace bosstimer {

// A boss whose alarm began, as the spoken alarm names it.
struct TSpokenBoss {
    int Index = -1;         // the timer's index: AlarmsEnded names the alarm by it
    QString Name;           // as shown on the board
    TDateTime Appears = 0;  // when the boss appears, or when its respawn window opens
    bool Window = false;    // Appears is the opening of a respawn window
};

class TSpokenAlarm : public QObject {
    Q_OBJECT

public:
    // Makes the engine when the first sentence is to be said; nullptr and why in *error when
    // there is none to be had.
    using TEngineFactory = std::function<std::unique_ptr<ISpeechEngine>(QString* error)>;
    // The real engine, from the module bosstimer-speech.so.
    static TEngineFactory ModuleEngine();

    // now: the clock the sentences count the time until an appearance by.
    explicit TSpokenAlarm(TClock now = SystemNow, TEngineFactory engine = ModuleEngine(),
                          QObject* parent = nullptr);
    // Returns promptly, also while speaking (the speech stops).
    ~TSpokenAlarm() override;

    // The switch "Голос"; off at first. Switching it off forgets what waits to be said and
    // stops what is being said; switching it on again reports an unavailable service again.
    void SetEnabled(bool on);
    bool Enabled() const;
    // While the switch is on: loads the speech module and reaches the speech service in the
    // background, so that the first alarm is said promptly (as the sound output is brought up
    // ahead of the first alarm); a missing service is then reported (Unavailable) at once.
    // Returns at once. Without it, both happen at the first sentence.
    void Prepare();
    // The switch "Звук" (on at first): with the sound on, a new alarm is said when the window
    // reports SoundFinished; with it off, at once. Turning it off says what waits for a sound.
    void SetSoundOn(bool on);
    bool SoundOn() const;

    // The sentence said for these bosses at `now`, in the language of the installed
    // translation: each boss's name and how long until it appears (rounded to minutes from a
    // minute on, else seconds), bosses due alike named together.
    static QString Sentence(const QList<TSpokenBoss>& bosses, TDateTime now);
    // The language the sentences are in, the voice's: the installed translation's ("en"), or
    // the language the texts are written in ("ru").
    static QString Language();

public slots:
    // The alarms that began in this tick (each once, when it begins).
    void AlarmsStarted(const QList<TSpokenBoss>& bosses);
    // Alarms that ended (the boss appeared, its timer was restarted or stopped): what of them
    // is not said yet is not said.
    void AlarmsEnded(const QList<int>& indexes);
    // The alarm sound has played to its end (or was stopped): what waited for it is said.
    void SoundFinished();

signals:
    // A sentence handed to the engine.
    void Speaking(const QString& sentence);
    // Nothing can be said (no speech module or service; the message says which): reported
    // once after the switch is turned on, then later alarms are tried again silently.
    void Unavailable(const QString& message);

private:
    bool MakeEngine();
    void SpeakNext();
    void EngineEvent(TSpeechEvent event, const QString& message);
    void Report(const QString& message);

    TClock FNow;
    TEngineFactory FEngineFactory;
    std::unique_ptr<ISpeechEngine> FEngine;
    bool FEnabled = false;
    bool FSoundOn = true;
    bool FSpeaking = false;
    bool FReported = false;
    // Begun, waiting for the sound to end; then ready, waiting for the engine to be free.
    QList<TSpokenBoss> FWaiting;
    QList<TSpokenBoss> FReady;
};

}  // namespace bosstimer

Q_DECLARE_METATYPE(bosstimer::TSpokenBoss)
