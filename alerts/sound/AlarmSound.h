#pragma once
// The alarm sound player: holds one sound file decoded in memory and plays it on the default
// audio output.
//
// It keeps the player promises the alarm decisions rely on: position 0 is the start of the
// sound, the position (in milliseconds) grows while playing and stays past 0 once the sound
// has played to its end; Play returns at once and the sound goes on in the background; Stop
// leaves the position where it is; SetPosition(0) rewinds. While no sound is open, SetPosition,
// Play and Stop do nothing and Position is 0.
//
// How: one audio sink is made when the output is first needed (PrepareOutput, or the first
// Play) and then stays for the whole life of the player, pulling from a stream of ours that serves
// the sound while playing and silence otherwise; the position is counted from the frames served.
// While nothing plays the sink's stream on the sound server is closed (the server mixes nothing of
// ours, the sound card may sleep and neither process wakes for us), once the silence after the
// sound has pushed the sound's last frames out of its buffer; Play opens it again on the same sink.
// Making a new player per alarm is what made the ready-made players unreliable (one froze after a
// rewind, one reset its position on stop, one had no position at all); the position here is ours
// and survives the stream's closing. With no audio output at all (no sound server, no device), or
// when the output fails later, the same promises hold silently: the position then follows the
// clock while playing.
//
// The sink is fed from the event loop of the thread that opened the first sound.

#include <QObject>
#include <QString>
#include <cstdint>
#include <memory>

#include "AlarmLogic.h"
#include "SoundData.h"

namespace bosstimer {

class TAlarmSound : public QObject, public IAlarmPlayer {
    Q_OBJECT

public:
    explicit TAlarmSound(QObject* parent = nullptr);
    // Calls Shutdown if it has not run yet.
    ~TAlarmSound() override;
    TAlarmSound(const TAlarmSound&) = delete;
    TAlarmSound& operator=(const TAlarmSound&) = delete;

    // The file Open reads; setting it does not close what is open.
    void SetFileName(const QString& fileName);
    QString FileName() const;

    // Closes what is open, then decodes the whole file named by SetFileName. Throws TSoundError
    // (the file and the reason in the text) when the file is missing or is not a sound; the
    // player is then closed. Opening does not bring up the audio output.
    void Open();
    // Brings up the audio output for the open sound, once in the player's life: the sound
    // system's libraries, its connection and the sink cost memory and start-up time, so they
    // come only when a sound may soon be played. Play does it too, so calling this ahead is
    // only about making the first sound prompt. Does nothing while no sound is open.
    void PrepareOutput();
    // Whether the output has been brought up (or looked for, when there is none).
    bool OutputChosen() const;
    // Why the output could not be brought up because the sound module is missing or broken;
    // empty otherwise (no device is no error: the player then goes on silently).
    QString OutputError() const;
    bool IsOpen() const;
    // Stops and forgets the sound; the audio output keeps running, silent.
    void Close();

    // IAlarmPlayer, positions in milliseconds. SetPosition clamps to [0, Length()] and does not
    // change whether the sound is playing, except that moving to the end ends playing. Play at
    // the end of the sound plays nothing.
    void SetPosition(std::int64_t position) override;
    std::int64_t Position() override;
    void Play() override;
    void Stop() override;

    // True from Play until Stop or until the sound has played to its end.
    bool IsPlaying();
    // The open sound's length in milliseconds; 0 while none is open.
    std::int64_t Length() const;
    // Whether an audio output is running, so that playing is heard; false before the output is
    // brought up, with no output device, after the output failed and after Shutdown.
    bool HasAudioOutput() const;
    // Whether the sink's stream is open on the sound server: from the first Open to shortly
    // after that, and from each Play until shortly after the sound has ended or stopped.
    bool SinkActive() const;

    // Destroys the audio sink and waits a moment for the sound system to settle: leaving the
    // program right after destroying a sink crashed the PulseAudio backend now and then. The
    // player goes on silently afterwards. Call it before the program leaves its event loop's
    // thread, while the rest of the window still stands: destroying the sink handles pending
    // events.
    void Shutdown();

private:
    // Chooses the output once, from the open sound's rate and channels.
    void StartOutput(int sampleRate, int channels);
    // Closes the sink's stream once the sound has ended and its last frames have been heard.
    void CloseWhenSilent();

    struct TImpl;
    std::unique_ptr<TImpl> FImpl;
};

}  // namespace bosstimer
