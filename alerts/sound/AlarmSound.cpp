#include "AlarmSound.h"

#include <QElapsedTimer>
#include <QIODevice>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>

#include "AudioOutput.h"
#include "ModuleLoader.h"

namespace bosstimer {

namespace {

// The buffer asked of the sink: what it keeps queued ahead of the speaker, so the delay from
// Play to sound and the sound still heard after Stop. PulseAudio grants about two thirds of it
// (close to 100 ms here). The sink refills it from the event loop in 20 ms steps, so it must
// also ride out a busy or descheduled event loop: with 60-100 ms asked, recordings had
// dropouts; from 150 ms on, none.
constexpr int SinkBufferMs = 150;
// How often, while the sink runs, the player looks whether it can be closed.
constexpr int IdleCheckMs = 50;
// How long Shutdown lets the sound system settle after the sink is gone.
constexpr auto SettleTime = std::chrono::milliseconds(150);

// The stream the sink pulls from: the sound while playing, silence otherwise, and never an
// end, so the sink never stops or drains. It also keeps the play state and the position, in
// frames of the output format: counted from the frames served while the sink reads, or from
// the clock while no sink reads ("clocked").
class TSoundStream final : public QIODevice {
public:
    TSoundStream() { open(QIODevice::ReadOnly | QIODevice::Unbuffered); }

    void SetOutputFormat(const TOutputFormat& format) {
        std::lock_guard lock(FMutex);
        FBytesPerFrame = std::max(1, format.BytesPerFrame());
        FSilence = SilenceByte(format.SampleFormat);
        FRate = format.SampleRate;
    }

    // Replaces the sound (empty: none), at the given frame and playing or not.
    void SetSound(QByteArray pcm, std::int64_t frame = 0, bool playing = false) {
        std::lock_guard lock(FMutex);
        FPcm = std::move(pcm);
        FTotal = FPcm.size() / FBytesPerFrame;
        FFrame = std::clamp<std::int64_t>(frame, 0, FTotal);
        FPlaying = playing && FFrame < FTotal;
        RestartClock();
    }

    void SetClocked(bool clocked) {
        std::lock_guard lock(FMutex);
        AdvanceByClock();
        FClocked = clocked;
        if (FClocked) RestartClock();
    }

    std::int64_t Frame() {
        std::lock_guard lock(FMutex);
        AdvanceByClock();
        return FFrame;
    }

    void SetFrame(std::int64_t frame) {
        std::lock_guard lock(FMutex);
        AdvanceByClock();
        FFrame = std::clamp<std::int64_t>(frame, 0, FTotal);
        if (FFrame >= FTotal) FPlaying = false;
        RestartClock();
    }

    bool Playing() {
        std::lock_guard lock(FMutex);
        AdvanceByClock();
        return FPlaying;
    }

    void Play() {
        std::lock_guard lock(FMutex);
        AdvanceByClock();
        if (FPlaying || FFrame >= FTotal) return;
        FPlaying = true;
        RestartClock();
    }

    void Stop() {
        std::lock_guard lock(FMutex);
        AdvanceByClock();
        FPlaying = false;
    }

    int SampleRate() const {
        std::lock_guard lock(FMutex);
        return FRate;
    }

    std::int64_t TotalFrames() const {
        std::lock_guard lock(FMutex);
        return FTotal;
    }

    // True while nothing plays and at least `frames` frames of silence have been served since
    // the last frame of sound: whatever the sink had queued of the sound has been heard.
    bool SilentFor(std::int64_t frames) const {
        std::lock_guard lock(FMutex);
        return !FPlaying && FSilentFrames >= frames;
    }

    bool isSequential() const override { return true; }

    // Always a second's worth: the stream never ends.
    qint64 bytesAvailable() const override {
        std::lock_guard lock(FMutex);
        return static_cast<qint64>(FRate) * FBytesPerFrame + QIODevice::bytesAvailable();
    }

protected:
    qint64 readData(char* data, qint64 maxSize) override {
        std::lock_guard lock(FMutex);
        const qint64 bytes = maxSize / FBytesPerFrame * FBytesPerFrame;
        qint64 served = 0;
        if (FPlaying && !FClocked) {
            const qint64 frames = std::min<qint64>(bytes / FBytesPerFrame, FTotal - FFrame);
            served = frames * FBytesPerFrame;
            std::memcpy(data, FPcm.constData() + FFrame * FBytesPerFrame,
                        static_cast<std::size_t>(served));
            FFrame += frames;
            if (FFrame >= FTotal) FPlaying = false;
        }
        std::memset(data + served, FSilence, static_cast<std::size_t>(bytes - served));
        FSilentFrames = served > 0 ? 0 : FSilentFrames + bytes / FBytesPerFrame;
        return bytes;
    }

    qint64 writeData(const char*, qint64) override { return -1; }

private:
    // Callers hold FMutex.
    void AdvanceByClock() {
        if (!FClocked || !FPlaying) return;
        const double elapsedFrames =
            static_cast<double>(FClock.nsecsElapsed()) * FRate / 1'000'000'000.0;
        FFrame = std::min(FTotal, FClockStartFrame + static_cast<std::int64_t>(elapsedFrames));
        if (FFrame >= FTotal) FPlaying = false;
    }

    // Callers hold FMutex.
    void RestartClock() {
        FClockStartFrame = FFrame;
        FClock.start();
    }

    mutable std::mutex FMutex;
    QByteArray FPcm;
    int FBytesPerFrame = 1;
    char FSilence = 0;
    int FRate = 1;
    std::int64_t FTotal = 0;
    std::int64_t FFrame = 0;
    bool FPlaying = false;
    bool FClocked = true;
    QElapsedTimer FClock;
    std::int64_t FClockStartFrame = 0;
    std::int64_t FSilentFrames = 0;
};

}  // namespace

struct TAlarmSound::TImpl {
    QString FileName;
    bool Open = false;
    TSoundStream Stream;
    TOutputFormat Output;
    // The output format and sink are chosen once, by PrepareOutput or the first Play.
    bool OutputChosen = false;
    // The open sound as decoded, kept until the output is chosen and it can be converted.
    TSoundData Decoded;
    // The output, from the sound module; none before the output is brought up, without a
    // device, or when the module could not be loaded (OutputError says why).
    std::unique_ptr<IAudioOutput> Sink;
    QString OutputError;
    // The sink works: it opened, and neither its device nor the sound server has failed since.
    bool SinkRunning = false;
    // The sink's stream is closed by us because nothing plays; Play opens it again.
    bool SinkIdle = false;
    // While the sink's stream is open: looks now and then whether it can be closed.
    QTimer IdleCheck;
    bool ShutDown = false;
};

TAlarmSound::TAlarmSound(QObject* parent) : QObject(parent), FImpl(std::make_unique<TImpl>()) {
    FImpl->IdleCheck.setInterval(IdleCheckMs);
    connect(&FImpl->IdleCheck, &QTimer::timeout, this, &TAlarmSound::CloseWhenSilent);
}

TAlarmSound::~TAlarmSound() {
    Shutdown();
}

void TAlarmSound::SetFileName(const QString& fileName) {
    FImpl->FileName = fileName;
}

QString TAlarmSound::FileName() const {
    return FImpl->FileName;
}

void TAlarmSound::Open() {
    Close();
    TSoundData sound = DecodeSoundFile(FImpl->FileName);
    if (!FImpl->OutputChosen) {
        // Until there is an output the sound is held as it came, in 16-bit samples.
        FImpl->Output = TOutputFormat{sound.SampleRate, sound.Channels, TSampleFormat::Int16};
        FImpl->Stream.SetOutputFormat(FImpl->Output);
    }
    const TSoundData converted =
        ConvertSound(sound, FImpl->Output.SampleRate, FImpl->Output.Channels);
    FImpl->Stream.SetSound(EncodeSamples(converted.Samples, FImpl->Output.SampleFormat));
    if (!FImpl->OutputChosen) FImpl->Decoded = std::move(sound);
    FImpl->Open = true;
}

void TAlarmSound::PrepareOutput() {
    if (FImpl->OutputChosen || !FImpl->Open) return;
    FImpl->OutputChosen = true;
    // The sink starts pulling as soon as it is started: the stream holds no sound meanwhile,
    // then the sound in the output's format, where it was and playing as it was.
    const std::int64_t frame = FImpl->Stream.Frame();
    const bool playing = FImpl->Stream.Playing();
    const std::int64_t heldRate = FImpl->Output.SampleRate;
    FImpl->Stream.SetSound(QByteArray());
    StartOutput(FImpl->Decoded.SampleRate, FImpl->Decoded.Channels);
    const TSoundData converted =
        ConvertSound(FImpl->Decoded, FImpl->Output.SampleRate, FImpl->Output.Channels);
    FImpl->Stream.SetSound(EncodeSamples(converted.Samples, FImpl->Output.SampleFormat),
                           frame * FImpl->Output.SampleRate / heldRate, playing);
    FImpl->Decoded = TSoundData{};
}

bool TAlarmSound::OutputChosen() const {
    return FImpl->OutputChosen;
}

void TAlarmSound::StartOutput(int sampleRate, int channels) {
    // Without a sink the sound is kept as it came, in 16-bit samples.
    FImpl->Output = TOutputFormat{sampleRate, channels, TSampleFormat::Int16};
    FImpl->Stream.SetOutputFormat(FImpl->Output);
    if (FImpl->ShutDown) return;

    const auto entry = reinterpret_cast<TAudioOutputEntry>(LoadModuleEntry(
        QStringLiteral("bosstimer-sound.so"), AudioModuleSymbol, &FImpl->OutputError));
    if (!entry) return;
    std::unique_ptr<IAudioOutput> sink(entry());
    const std::optional<TOutputFormat> output = sink->Choose(sampleRate, channels);
    if (!output) return;

    FImpl->Stream.SetOutputFormat(*output);
    FImpl->Stream.SetClocked(false);
    if (!sink->Start(&FImpl->Stream, SinkBufferMs)) {
        FImpl->Stream.SetClocked(true);
        FImpl->Stream.SetOutputFormat(FImpl->Output);
        return;
    }
    FImpl->Sink = std::move(sink);
    FImpl->Output = *output;
    FImpl->SinkRunning = true;
    FImpl->IdleCheck.start();
    // A sink that stops by itself has lost its device or server: from then on the position
    // follows the clock.
    FImpl->Sink->OnStoppedByItself([this] {
        if (!FImpl->SinkRunning || FImpl->SinkIdle) return;
        FImpl->SinkRunning = false;
        FImpl->Stream.SetClocked(true);
    });
}

QString TAlarmSound::OutputError() const {
    return FImpl->OutputError;
}

bool TAlarmSound::IsOpen() const {
    return FImpl->Open;
}

void TAlarmSound::Close() {
    FImpl->Open = false;
    FImpl->Stream.SetSound(QByteArray());
    FImpl->Decoded = TSoundData{};
}

void TAlarmSound::SetPosition(std::int64_t position) {
    if (!FImpl->Open) return;
    const std::int64_t ms = std::clamp<std::int64_t>(position, 0, Length());
    FImpl->Stream.SetFrame(ms * FImpl->Stream.SampleRate() / 1000);
}

std::int64_t TAlarmSound::Position() {
    if (!FImpl->Open) return 0;
    // Rounded up, so that any progress from the start reads as past 0.
    const std::int64_t rate = FImpl->Stream.SampleRate();
    return (FImpl->Stream.Frame() * 1000 + rate - 1) / rate;
}

void TAlarmSound::Play() {
    if (!FImpl->Open) return;
    PrepareOutput();
    FImpl->Stream.Play();
    if (FImpl->SinkRunning && FImpl->SinkIdle && FImpl->Stream.Playing()) {
        FImpl->SinkIdle = false;
        if (!FImpl->Sink->Start(&FImpl->Stream, SinkBufferMs)) {
            // The server or the device went away while the sink was closed.
            FImpl->SinkRunning = false;
            FImpl->Stream.SetClocked(true);
            return;
        }
        FImpl->IdleCheck.start();
    }
}

void TAlarmSound::CloseWhenSilent() {
    if (!FImpl->SinkRunning) {
        FImpl->IdleCheck.stop();
        return;
    }
    // The sink's stream is closed only once the sound's last frames queued in it have been
    // heard; closing it earlier would cut the sound's end off.
    const std::int64_t drainFrames =
        static_cast<std::int64_t>(FImpl->Output.SampleRate) * (SinkBufferMs + IdleCheckMs) / 1000;
    if (!FImpl->Stream.SilentFor(drainFrames)) return;
    FImpl->IdleCheck.stop();
    FImpl->SinkIdle = true;
    FImpl->Sink->Stop();
}

bool TAlarmSound::SinkActive() const {
    return FImpl->SinkRunning && !FImpl->SinkIdle;
}

void TAlarmSound::Stop() {
    if (FImpl->Open) FImpl->Stream.Stop();
}

bool TAlarmSound::IsPlaying() {
    return FImpl->Open && FImpl->Stream.Playing();
}

std::int64_t TAlarmSound::Length() const {
    if (!FImpl->Open) return 0;
    const std::int64_t rate = FImpl->Stream.SampleRate();
    return (FImpl->Stream.TotalFrames() * 1000 + rate - 1) / rate;
}

bool TAlarmSound::HasAudioOutput() const {
    return FImpl->SinkRunning;
}

void TAlarmSound::Shutdown() {
    if (FImpl->ShutDown) return;
    FImpl->ShutDown = true;
    FImpl->IdleCheck.stop();
    if (!FImpl->Sink) return;
    FImpl->SinkRunning = false;
    FImpl->Sink->OnStoppedByItself({});
    FImpl->Stream.SetClocked(true);
    FImpl->Sink->Stop();
    FImpl->Sink.reset();
    std::this_thread::sleep_for(SettleTime);
}

}  // namespace bosstimer
