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
    int sampleRate = 0;
    int channels = 0;
    TSampleFormat sampleFormat = TSampleFormat::Int16;

    int BytesPerFrame() const { return channels * BytesPerSample(sampleFormat); }
};

// The stream the sink pulls from: the sound while playing, silence otherwise, and never an
// end, so the sink never stops or drains. It also keeps the play state and the position, in
// frames of the output format: counted from the frames served while the sink reads, or from
// the clock while no sink reads ("clocked").
class TSoundStream final : public QIODevice {
public:
    TSoundStream() { open(QIODevice::ReadOnly | QIODevice::Unbuffered); }

    void SetOutputFormat(const TOutputFormat& format) {
        std::lock_guard lock(mutex_);
        bytesPerFrame_ = std::max(1, format.BytesPerFrame());
        silence_ = SilenceByte(format.sampleFormat);
        rate_ = format.sampleRate;
    }

    // Replaces the sound (empty: none), at the given frame and playing or not.
    void SetSound(QByteArray pcm, std::int64_t frame = 0, bool playing = false) {
        std::lock_guard lock(mutex_);
        pcm_ = std::move(pcm);
        total_ = pcm_.size() / bytesPerFrame_;
        frame_ = std::clamp<std::int64_t>(frame, 0, total_);
        playing_ = playing && frame_ < total_;
        RestartClock();
    }

    void SetClocked(bool clocked) {
        std::lock_guard lock(mutex_);
        AdvanceByClock();
        clocked_ = clocked;
        if (clocked_) RestartClock();
    }

    std::int64_t Frame() {
        std::lock_guard lock(mutex_);
        AdvanceByClock();
        return frame_;
    }

    void SetFrame(std::int64_t frame) {
        std::lock_guard lock(mutex_);
        AdvanceByClock();
        frame_ = std::clamp<std::int64_t>(frame, 0, total_);
        if (frame_ >= total_) playing_ = false;
        RestartClock();
    }

    bool Playing() {
        std::lock_guard lock(mutex_);
        AdvanceByClock();
        return playing_;
    }

    void Play() {
        std::lock_guard lock(mutex_);
        AdvanceByClock();
        if (playing_ || frame_ >= total_) return;
        playing_ = true;
        RestartClock();
    }

    void Stop() {
        std::lock_guard lock(mutex_);
        AdvanceByClock();
        playing_ = false;
    }

    int SampleRate() const {
        std::lock_guard lock(mutex_);
        return rate_;
    }

    std::int64_t TotalFrames() const {
        std::lock_guard lock(mutex_);
        return total_;
    }

    // True while nothing plays and at least `frames` frames of silence have been served since
    // the last frame of sound: whatever the sink had queued of the sound has been heard.
    bool SilentFor(std::int64_t frames) const {
        std::lock_guard lock(mutex_);
        return !playing_ && silentFrames_ >= frames;
    }

    bool isSequential() const override { return true; }

    // Always a second's worth: the stream never ends.
    qint64 bytesAvailable() const override {
        std::lock_guard lock(mutex_);
        return static_cast<qint64>(rate_) * bytesPerFrame_ + QIODevice::bytesAvailable();
    }

protected:
    qint64 readData(char* data, qint64 maxSize) override {
        std::lock_guard lock(mutex_);
        const qint64 bytes = maxSize / bytesPerFrame_ * bytesPerFrame_;
        qint64 served = 0;
        if (playing_ && !clocked_) {
            const qint64 frames = std::min<qint64>(bytes / bytesPerFrame_, total_ - frame_);
            served = frames * bytesPerFrame_;
            std::memcpy(data, pcm_.constData() + frame_ * bytesPerFrame_,
                        static_cast<std::size_t>(served));
            frame_ += frames;
            if (frame_ >= total_) playing_ = false;
        }
        std::memset(data + served, silence_, static_cast<std::size_t>(bytes - served));
        silentFrames_ = served > 0 ? 0 : silentFrames_ + bytes / bytesPerFrame_;
        return bytes;
    }

    qint64 writeData(const char*, qint64) override { return -1; }

private:
    // Callers hold mutex_.
    void AdvanceByClock() {
        if (!clocked_ || !playing_) return;
        const double elapsedFrames =
            static_cast<double>(clock_.nsecsElapsed()) * rate_ / 1'000'000'000.0;
        frame_ = std::min(total_, clockStartFrame_ + static_cast<std::int64_t>(elapsedFrames));
        if (frame_ >= total_) playing_ = false;
    }

    // Callers hold mutex_.
    void RestartClock() {
        clockStartFrame_ = frame_;
        clock_.start();
    }

    mutable std::mutex mutex_;
    QByteArray pcm_;
    int bytesPerFrame_ = 1;
    char silence_ = 0;
    int rate_ = 1;
    std::int64_t total_ = 0;
    std::int64_t frame_ = 0;
    bool playing_ = false;
    bool clocked_ = true;
    QElapsedTimer clock_;
    std::int64_t clockStartFrame_ = 0;
    std::int64_t silentFrames_ = 0;
};

}  // namespace

struct TAlarmSound::TImpl {
    QString fileName;
    bool open = false;
    TSoundStream stream;
    TOutputFormat output;
    // The output format and sink are chosen once, by PrepareOutput or the first Play.
    bool outputChosen = false;
    // The open sound as decoded, kept until the output is chosen and it can be converted.
    TSoundData decoded;
    std::unique_ptr<QAudioSink> sink;
    // The sink works: it opened, and neither its device nor the sound server has failed since.
    bool sinkRunning = false;
    // The sink's stream is closed by us because nothing plays; Play opens it again.
    bool sinkIdle = false;
    // The buffer asked of the sink, asked again at every start: the sink otherwise asks the
    // server for what it was granted last time, and gets less at each start.
    qsizetype sinkBufferBytes = 0;
    // While the sink's stream is open: looks now and then whether it can be closed.
    QTimer idleCheck;
    bool shutDown = false;
};

TAlarmSound::TAlarmSound(QObject* parent) : QObject(parent), d(std::make_unique<TImpl>()) {
    d->idleCheck.setInterval(IdleCheckMs);
    connect(&d->idleCheck, &QTimer::timeout, this, &TAlarmSound::CloseWhenSilent);
}

TAlarmSound::~TAlarmSound() {
    Shutdown();
}

void TAlarmSound::SetFileName(const QString& fileName) {
    d->fileName = fileName;
}

QString TAlarmSound::FileName() const {
    return d->fileName;
}

void TAlarmSound::Open() {
    Close();
    TSoundData sound = DecodeSoundFile(d->fileName);
    if (!d->outputChosen) {
        // Until there is an output the sound is held as it came, in 16-bit samples.
        d->output = TOutputFormat{sound.SampleRate, sound.Channels, TSampleFormat::Int16};
        d->stream.SetOutputFormat(d->output);
    }
    const TSoundData converted = ConvertSound(sound, d->output.sampleRate, d->output.channels);
    d->stream.SetSound(EncodeSamples(converted.Samples, d->output.sampleFormat));
    if (!d->outputChosen) d->decoded = std::move(sound);
    d->open = true;
}

void TAlarmSound::PrepareOutput() {
    if (d->outputChosen || !d->open) return;
    d->outputChosen = true;
    // The sink starts pulling as soon as it is started: the stream holds no sound meanwhile,
    // then the sound in the output's format, where it was and playing as it was.
    const std::int64_t frame = d->stream.Frame();
    const bool playing = d->stream.Playing();
    const std::int64_t heldRate = d->output.sampleRate;
    d->stream.SetSound(QByteArray());
    StartOutput(d->decoded.SampleRate, d->decoded.Channels);
    const TSoundData converted = ConvertSound(d->decoded, d->output.sampleRate, d->output.channels);
    d->stream.SetSound(EncodeSamples(converted.Samples, d->output.sampleFormat),
                       frame * d->output.sampleRate / heldRate, playing);
    d->decoded = TSoundData{};
}

bool TAlarmSound::OutputChosen() const {
    return d->outputChosen;
}

void TAlarmSound::StartOutput(int sampleRate, int channels) {
    // Without a sink the sound is kept as it came, in 16-bit samples.
    d->output = TOutputFormat{sampleRate, channels, TSampleFormat::Int16};
    d->stream.SetOutputFormat(d->output);
    if (d->shutDown) return;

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
    d->stream.SetOutputFormat(output);
    d->stream.SetClocked(false);
    d->sink = std::make_unique<QAudioSink>(device, format);
    d->sinkBufferBytes = format.bytesForDuration(SinkBufferMs * 1000);
    d->sink->setBufferSize(d->sinkBufferBytes);
    d->sink->start(&d->stream);
    if (d->sink->error() != QAudio::NoError || d->sink->state() == QAudio::StoppedState) {
        d->sink.reset();
        d->stream.SetClocked(true);
        d->stream.SetOutputFormat(d->output);
        return;
    }
    d->output = output;
    d->sinkRunning = true;
    d->idleCheck.start();
    // A sink that stops by itself has lost its device or server: from then on the position
    // follows the clock.
    connect(d->sink.get(), &QAudioSink::stateChanged, this, [this](QAudio::State state) {
        if (state != QAudio::StoppedState || !d->sinkRunning || d->sinkIdle) return;
        d->sinkRunning = false;
        d->stream.SetClocked(true);
    });
}

bool TAlarmSound::IsOpen() const {
    return d->open;
}

void TAlarmSound::Close() {
    d->open = false;
    d->stream.SetSound(QByteArray());
    d->decoded = TSoundData{};
}

void TAlarmSound::SetPosition(std::int64_t position) {
    if (!d->open) return;
    const std::int64_t ms = std::clamp<std::int64_t>(position, 0, Length());
    d->stream.SetFrame(ms * d->stream.SampleRate() / 1000);
}

std::int64_t TAlarmSound::Position() {
    if (!d->open) return 0;
    // Rounded up, so that any progress from the start reads as past 0.
    const std::int64_t rate = d->stream.SampleRate();
    return (d->stream.Frame() * 1000 + rate - 1) / rate;
}

void TAlarmSound::Play() {
    if (!d->open) return;
    PrepareOutput();
    d->stream.Play();
    if (d->sinkRunning && d->sinkIdle && d->stream.Playing()) {
        d->sinkIdle = false;
        d->sink->setBufferSize(d->sinkBufferBytes);
        d->sink->start(&d->stream);
        if (d->sink->error() != QAudio::NoError || d->sink->state() == QAudio::StoppedState) {
            // The server or the device went away while the sink was closed.
            d->sinkRunning = false;
            d->stream.SetClocked(true);
            return;
        }
        d->idleCheck.start();
    }
}

void TAlarmSound::CloseWhenSilent() {
    if (!d->sinkRunning) {
        d->idleCheck.stop();
        return;
    }
    // The sink's stream is closed only once the sound's last frames queued in it have been
    // heard; closing it earlier would cut the sound's end off.
    const std::int64_t drainFrames =
        static_cast<std::int64_t>(d->output.sampleRate) * (SinkBufferMs + IdleCheckMs) / 1000;
    if (!d->stream.SilentFor(drainFrames)) return;
    d->idleCheck.stop();
    d->sinkIdle = true;
    d->sink->stop();
}

bool TAlarmSound::SinkActive() const {
    return d->sinkRunning && !d->sinkIdle;
}

void TAlarmSound::Stop() {
    if (d->open) d->stream.Stop();
}

bool TAlarmSound::IsPlaying() {
    return d->open && d->stream.Playing();
}

std::int64_t TAlarmSound::Length() const {
    if (!d->open) return 0;
    const std::int64_t rate = d->stream.SampleRate();
    return (d->stream.TotalFrames() * 1000 + rate - 1) / rate;
}

bool TAlarmSound::HasAudioOutput() const {
    return d->sinkRunning;
}

void TAlarmSound::Shutdown() {
    if (d->shutDown) return;
    d->shutDown = true;
    d->idleCheck.stop();
    if (!d->sink) return;
    d->sinkRunning = false;
    disconnect(d->sink.get(), nullptr, this, nullptr);
    d->stream.SetClocked(true);
    d->sink->stop();
    d->sink.reset();
    std::this_thread::sleep_for(SettleTime);
}

}  // namespace bosstimer
