// The sound module: the audio output through Qt Multimedia.
#include "AudioOutput.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QMediaDevices>
#include <QObject>
#include <memory>

namespace bosstimer {

namespace {

// Formats without a counterpart give nullopt, which makes Choose report that there is no usable
// output.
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

// Choose must succeed before the first Start, which builds the sink from the device and format it
// stored. Later Stop and Start calls reuse that same sink.
class TQtAudioOutput final : public IAudioOutput {
public:
    std::optional<TOutputFormat> Choose(int sampleRate, int channels) override {
        FDevice = QMediaDevices::defaultAudioOutput();
        if (FDevice.isNull()) return std::nullopt;
        QAudioFormat format;
        format.setSampleRate(sampleRate);
        format.setChannelCount(channels);
        format.setSampleFormat(QAudioFormat::Int16);
        // The sound's own rate and channels are tried as Int16, then as Float. The device's
        // preferred format may differ in both, so the caller has to convert the sound to the
        // format returned.
        if (!FDevice.isFormatSupported(format)) {
            format.setSampleFormat(QAudioFormat::Float);
            if (!FDevice.isFormatSupported(format)) format = FDevice.preferredFormat();
        }
        const std::optional<TSampleFormat> sampleFormat = FromQt(format.sampleFormat());
        if (!format.isValid() || !sampleFormat) return std::nullopt;
        FFormat = format;
        return TOutputFormat{format.sampleRate(), format.channelCount(), *sampleFormat};
    }

    bool Start(QIODevice* stream, int bufferMs) override {
        if (!FSink) {
            FSink = std::make_unique<QAudioSink>(FDevice, FFormat);
            QObject::connect(FSink.get(), &QAudioSink::stateChanged, FSink.get(),
                             [this](QAudio::State state) {
                                 // Stop arrives here too; TAlarmSound sets SinkIdle before calling
                                 // it, so that its callback ignores a stop it asked for.
                                 if (state == QAudio::StoppedState && FStopped) FStopped();
                             });
        }
        // Asked again at every start: the sink otherwise asks the server for what it was
        // granted last time, and gets less at each start.
        FSink->setBufferSize(FFormat.bytesForDuration(qint64(bufferMs) * 1000));
        // The callback is set aside while starting, so a start that fails at once is reported by
        // the return value alone and not also as a sink that stopped by itself.
        const std::function<void()> stopped = std::exchange(FStopped, {});
        FSink->start(stream);
        FStopped = stopped;
        return FSink->error() == QAudio::NoError && FSink->state() != QAudio::StoppedState;
    }

    void Stop() override {
        if (FSink) FSink->stop();
    }

    void OnStoppedByItself(std::function<void()> call) override { FStopped = std::move(call); }

private:
    QAudioDevice FDevice;
    QAudioFormat FFormat;
    std::unique_ptr<QAudioSink> FSink;
    std::function<void()> FStopped;
};

}  // namespace

}  // namespace bosstimer

// C linkage keeps the symbol name unmangled, so it can be looked up by name in the loaded module.
// Each call makes a new object that the caller owns; StartOutput puts it in a unique_ptr.
extern "C" Q_DECL_EXPORT bosstimer::IAudioOutput* bosstimer_audio_output() {
    return new bosstimer::TQtAudioOutput;
}
