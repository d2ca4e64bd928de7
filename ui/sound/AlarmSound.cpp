#include "AlarmSound.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QElapsedTimer>
#include <QIODevice>
#include <QMediaDevices>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>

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

std::optional<TSampleFormat> FromQt(QAudioFormat::SampleFormat format) {
    switch (format) {
        case QAudioFormat::UInt8:
            return TSampleFormat::UInt8;
        case QAudioFormat::Int16:
            return TSampleFormat::Int16;
        case QAudioFormat::Int32:
            return TSampleFormat::Int32;
        case QAudioFormat::Float:
            return TSampleFormat::Float;
        default:
            return std::nullopt;
    }
}

// The format every opened sound is brought into: the sink's, or without a sink, a notional
// one (nothing is served then; only the frame count and the rate matter).
struct TOutputFormat {
    int SampleRate = 0;
    int Channels = 0;
    TSampleFormat SampleFormat = TSampleFormat::Int16;

    int BytesPerFrame() const { return Channels * BytesPerSample(SampleFormat); }
};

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
    std::unique_ptr<QAudioSink> Sink;
    // The sink works: it opened, and neither its device nor the sound server has failed since.
    bool SinkRunning = false;
    // The sink's stream is closed by us because nothing plays; Play opens it again.
    bool SinkIdle = false;
    // The buffer asked of the sink, asked again at every start: the sink otherwise asks the
    // server for what it was granted last time, and gets less at each start.
    qsizetype SinkBufferBytes = 0;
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

    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (device.isNull()) return;
    // The sound's own rate and channels when the device takes them, so nothing is resampled.
    QAudioFormat format;
    format.setSampleRate(sampleRate);
    format.setChannelCount(channels);
    format.setSampleFormat(QAudioFormat::Int16);
    if (!device.isFormatSupported(format)) {
        format.setSampleFormat(QAudioFormat::Float);
        if (!device.isFormatSupported(format)) format = device.preferredFormat();
    }
    const std::optional<TSampleFormat> sampleFormat = FromQt(format.sampleFormat());
    if (!format.isValid() || !sampleFormat) return;

    const TOutputFormat output{format.sampleRate(), format.channelCount(), *sampleFormat};
    FImpl->Stream.SetOutputFormat(output);
    FImpl->Stream.SetClocked(false);
    FImpl->Sink = std::make_unique<QAudioSink>(device, format);
    FImpl->SinkBufferBytes = format.bytesForDuration(SinkBufferMs * 1000);
    FImpl->Sink->setBufferSize(FImpl->SinkBufferBytes);
    FImpl->Sink->start(&FImpl->Stream);
    if (FImpl->Sink->error() != QAudio::NoError || FImpl->Sink->state() == QAudio::StoppedState) {
        FImpl->Sink.reset();
        FImpl->Stream.SetClocked(true);
        FImpl->Stream.SetOutputFormat(FImpl->Output);
        return;
    }
    FImpl->Output = output;
    FImpl->SinkRunning = true;
    FImpl->IdleCheck.start();
    // A sink that stops by itself has lost its device or server: from then on the position
    // follows the clock.
    connect(FImpl->Sink.get(), &QAudioSink::stateChanged, this, [this](QAudio::State state) {
        if (state != QAudio::StoppedState || !FImpl->SinkRunning || FImpl->SinkIdle) return;
        FImpl->SinkRunning = false;
        FImpl->Stream.SetClocked(true);
    });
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
        FImpl->Sink->setBufferSize(FImpl->SinkBufferBytes);
        FImpl->Sink->start(&FImpl->Stream);
        if (FImpl->Sink->error() != QAudio::NoError ||
            FImpl->Sink->state() == QAudio::StoppedState) {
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
    FImpl->Sink->stop();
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
    disconnect(FImpl->Sink.get(), nullptr, this, nullptr);
    FImpl->Stream.SetClocked(true);
    FImpl->Sink->stop();
    FImpl->Sink.reset();
    std::this_thread::sleep_for(SettleTime);
}

}  // namespace bosstimer
