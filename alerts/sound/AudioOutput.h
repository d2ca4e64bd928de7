#pragma once
// The audio output the alarm sound plays through: one sink on the desktop's default output,
// pulling from a stream of the player's. It lives in a module of its own (bosstimer-sound.so,
// Qt Multimedia and the sound server's client), loaded only when the output is first brought
// up, a while before the first alarm; this header is Qt Core only.

#include <QIODevice>
#include <functional>
#include <optional>

#include "SoundData.h"

namespace bosstimer {

// The format the sink plays: every opened sound is brought into it.
struct TOutputFormat {
    int SampleRate = 0;
    int Channels = 0;
    TSampleFormat SampleFormat = TSampleFormat::Int16;

    int BytesPerFrame() const { return Channels * BytesPerSample(SampleFormat); }
};

class IAudioOutput {
public:
    virtual ~IAudioOutput() = default;
    // The format the default output plays a sound of this rate and channels in (its own when
    // the device takes it, so nothing is resampled); nothing when there is no output device.
    virtual std::optional<TOutputFormat> Choose(int sampleRate, int channels) = 0;
    // Starts, or starts again, pulling from stream in the chosen format, with a buffer of about
    // bufferMs; false when the sink did not start.
    virtual bool Start(QIODevice* stream, int bufferMs) = 0;
    // Closes the sink's stream on the sound server; Start opens it again.
    virtual void Stop() = 0;
    // Called when the sink stops by itself (its device or the server went away).
    virtual void OnStoppedByItself(std::function<void()> call) = 0;
};

// The module's one exported function: a new output, owned by the caller.
inline constexpr const char* AudioModuleSymbol = "bosstimer_audio_output";
using TAudioOutputEntry = IAudioOutput* (*)();

}  // namespace bosstimer
