/*
 * Turns a sound file into bytes that an output device can take, in three independent steps:
 * decoding to interleaved floats, changing the rate and channels, and packing into the device's
 * sample format. The steps share no state; each hands its result over as a new value, so a decoded
 * sound can be converted again for another device. Only decoding touches the disk, and it reports
 * an unusable file by throwing TSoundError with translated text. Samples are clipped both after
 * decoding and again while packing.
 */
#include "SoundData.h"

#include <sndfile.h>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace bosstimer {

namespace {

// Closes the handle on every way out of DecodeSoundFile, including the throws after a successful
// open. unique_ptr does not call it for a null pointer, so a failed open never reaches sf_close.
struct TSndFileCloser {
    void operator()(SNDFILE* file) const { sf_close(file); }
};
using TSndFilePtr = std::unique_ptr<SNDFILE, TSndFileCloser>;

// The reason is a fragment without a full stop, since the sentence around it adds one. Both values
// go through one arg() call, so a "%2" inside a file name is not taken for a placeholder.
TSoundError OpenError(const QString& fileName, const QString& reason) {
    return TSoundError(QCoreApplication::translate("bosstimer::SoundData",
                                                   "Cannot open the alarm sound \"%1\": %2.")
                           .arg(fileName, reason)
                           .toStdString());
}

// libsndfile's own words, without the final full stop our sentence supplies.
QString LibraryText(const char* text) {
    QString result = QString::fromUtf8(text).trimmed();
    while (result.endsWith(QLatin1Char('.'))) result.chop(1);
    return result;
}

float Clip(float value) {
    // NaN has to be caught first: every comparison with it is false, so clamp would let it through
    // to the integer rounding in EncodeSamples.
    if (std::isnan(value)) return 0.0f;
    return std::clamp(value, -1.0f, 1.0f);
}

// Sample of channel c of the given frame, after mapping the input's channels onto the
// output's as ConvertSound promises.
float MappedSample(const TSoundData& in, std::int64_t frame, int channel, int outChannels) {
    // Samples are interleaved, so frame 3 of a stereo sound starts at index 6. The frame is not
    // range-checked here; ConvertSound keeps it within the input.
    const float* f = in.Samples.data() + frame * in.Channels;
    if (in.Channels == outChannels) return f[channel];
    if (in.Channels == 1) return f[0];
    if (outChannels == 1) {
        float sum = 0.0f;
        for (int c = 0; c < in.Channels; ++c) sum += f[c];
        return sum / static_cast<float>(in.Channels);
    }
    // Stereo to six channels fills channels 0 and 1 and leaves 2 to 5 silent; six to stereo keeps
    // the first two and drops the rest.
    return channel < in.Channels ? f[channel] : 0.0f;
}

}  // namespace

TSoundData DecodeSoundFile(const QString& fileName) {
    if (fileName.isEmpty()) {
        throw TSoundError(
            QCoreApplication::translate("bosstimer::SoundData",
                                        "Cannot open the alarm sound: no file name is set.")
                .toStdString());
    }
    // These checks run before the library is asked, so that the user gets a precise reason.
    // Existence comes first because QFileInfo also gives size 0 for a missing file.
    const QFileInfo info(fileName);
    if (!info.exists())
        throw OpenError(fileName, QCoreApplication::translate("bosstimer::SoundData",
                                                              "the file does not exist"));
    if (info.isDir())
        throw OpenError(fileName, QCoreApplication::translate("bosstimer::SoundData",
                                                              "it is a folder, not a file"));
    if (info.size() == 0)
        throw OpenError(fileName,
                        QCoreApplication::translate("bosstimer::SoundData", "the file is empty"));

    // libsndfile expects the format field to be zero when it opens a file for reading.
    SF_INFO sfInfo{};
    TSndFilePtr file(sf_open(QFile::encodeName(fileName).constData(), SFM_READ, &sfInfo));
    if (!file) {
        // There is no handle after a failed open, so the null argument asks the library about that
        // last failure.
        const QString detail = LibraryText(sf_strerror(nullptr));
        switch (sf_error(nullptr)) {
            case SF_ERR_SYSTEM:
                throw OpenError(fileName, QCoreApplication::translate("bosstimer::SoundData",
                                                                      "it cannot be read (%1)")
                                              .arg(detail));
            case SF_ERR_UNSUPPORTED_ENCODING:
                throw OpenError(fileName, QCoreApplication::translate(
                                              "bosstimer::SoundData",
                                              "its sound encoding is not supported (%1)")
                                              .arg(detail));
            default:
                throw OpenError(fileName, QCoreApplication::translate("bosstimer::SoundData",
                                                                      "it is not a sound file (%1)")
                                              .arg(detail));
        }
    }
    if (sfInfo.channels <= 0 || sfInfo.samplerate <= 0) {
        throw OpenError(fileName, QCoreApplication::translate(
                                      "bosstimer::SoundData",
                                      "it is not a sound file (no channels or no rate)"));
    }

    // A longer sound is cut at MaxSoundSeconds: an alarm never plays that long, and the cut
    // keeps a large file dropped in by mistake from taking gigabytes of memory.
    const std::int64_t maxFrames = static_cast<std::int64_t>(MaxSoundSeconds) * sfInfo.samplerate;

    TSoundData sound;
    sound.SampleRate = sfInfo.samplerate;
    sound.Channels = sfInfo.channels;
    // The frame count from the header only sizes the reservation, and is capped so that a huge
    // count cannot claim huge memory. At 44100 Hz the cap is 26,460,000 frames, about 212 MB in
    // stereo.
    if (sfInfo.frames > 0) {
        sound.Samples.reserve(
            static_cast<std::size_t>(std::min<std::int64_t>(sfInfo.frames, maxFrames)) *
            static_cast<std::size_t>(sfInfo.channels));
    }
    constexpr sf_count_t ChunkFrames = 4096;
    std::vector<float> chunk(static_cast<std::size_t>(ChunkFrames * sfInfo.channels));
    while (sound.Frames() < maxFrames) {
        // The last request is shortened so that the total stops exactly at maxFrames. The call
        // counts frames, not samples, hence the multiplication by channels when the chunk is
        // appended.
        const sf_count_t want = std::min<sf_count_t>(ChunkFrames, maxFrames - sound.Frames());
        const sf_count_t got = sf_readf_float(file.get(), chunk.data(), want);
        if (got <= 0) break;
        sound.Samples.insert(sound.Samples.end(), chunk.begin(),
                             chunk.begin() + static_cast<std::ptrdiff_t>(got * sfInfo.channels));
    }
    // A read error ends the loop just as the end of the file does, so it is told apart here. This
    // comes before the test for no frames, so that a broken file is called damaged, not silent.
    if (sf_error(file.get()) != SF_ERR_NO_ERROR) {
        throw OpenError(fileName,
                        QCoreApplication::translate("bosstimer::SoundData", "it is damaged (%1)")
                            .arg(LibraryText(sf_strerror(file.get()))));
    }
    if (sound.Frames() == 0)
        throw OpenError(fileName,
                        QCoreApplication::translate("bosstimer::SoundData", "it holds no sound"));
    // Float files may hold values beyond full scale or NaN; this establishes the [-1, 1] range
    // that TSoundData promises.
    for (float& sample : sound.Samples) sample = Clip(sample);
    return sound;
}

TSoundData ConvertSound(const TSoundData& sound, int sampleRate, int channels) {
    // A bad target is the caller's mistake, not a bad file, so the exception is one that a handler
    // for TSoundError does not catch.
    if (sampleRate <= 0 || channels <= 0) {
        throw std::invalid_argument("ConvertSound: rate and channel count must be positive");
    }
    if (sound.SampleRate == sampleRate && sound.Channels == channels) return sound;

    TSoundData out;
    out.SampleRate = sampleRate;
    out.Channels = channels;
    const std::int64_t inFrames = sound.Frames();
    // An empty sound still takes the new rate and channels. It must leave here, because inFrames -
    // 1 below would be -1.
    if (inFrames == 0) return out;

    std::int64_t outFrames = inFrames;
    if (sound.SampleRate != sampleRate) {
        // One second at 22050 Hz becomes 48000 frames at 48000 Hz. The minimum keeps a tiny sound
        // from vanishing: one frame taken from 48000 to 8000 Hz would round to none.
        outFrames = std::max<std::int64_t>(
            1, std::llround(static_cast<double>(inFrames) * sampleRate / sound.SampleRate));
    }
    out.Samples.resize(static_cast<std::size_t>(outFrames * channels));
    // Input frames per output frame. From 22050 to 44100 Hz it is 0.5, so output frame 3 lies at
    // 1.5, halfway between input frames 1 and 2.
    const double step = static_cast<double>(sound.SampleRate) / sampleRate;
    for (std::int64_t t = 0; t < outFrames; ++t) {
        const double at = static_cast<double>(t) * step;
        // Both indexes stop at the last input frame, which is held when the output runs past it.
        // With two frames doubled to four, output frame 3 lies at 1.5, both indexes are 1, and the
        // fraction has no effect.
        const std::int64_t i0 = std::min(static_cast<std::int64_t>(at), inFrames - 1);
        const std::int64_t i1 = std::min(i0 + 1, inFrames - 1);
        const float frac = static_cast<float>(at - static_cast<double>(i0));
        for (int c = 0; c < channels; ++c) {
            const float a = MappedSample(sound, i0, c, channels);
            const float b = MappedSample(sound, i1, c, channels);
            out.Samples[static_cast<std::size_t>(t * channels + c)] = a + (b - a) * frac;
        }
    }
    return out;
}

int BytesPerSample(TSampleFormat format) {
    switch (format) {
        case TSampleFormat::UInt8:
            return 1;
        case TSampleFormat::Int16:
            return 2;
        case TSampleFormat::Int32:
        case TSampleFormat::Float:
            return 4;
    }
    // Reached only by a value outside the enumeration.
    return 0;
}

QByteArray EncodeSamples(const std::vector<float>& samples, TSampleFormat format) {
    // The buffer starts uninitialized because the loop fills all of it; each case must advance by
    // exactly what BytesPerSample gives for its format.
    const auto size = static_cast<qsizetype>(samples.size()) * BytesPerSample(format);
    QByteArray bytes(size, Qt::Uninitialized);
    char* out = bytes.data();
    for (const float raw : samples) {
        const float v = Clip(raw);
        switch (format) {
            case TSampleFormat::UInt8: {
                // Maps -1 to 0 and 1 to 255. Zero gives 127.5, which lround takes to 128, the same
                // value as SilenceByte.
                const auto s = static_cast<std::uint8_t>(std::lround((v + 1.0f) * 127.5f));
                std::memcpy(out, &s, sizeof s);
                out += sizeof s;
                break;
            }
            case TSampleFormat::Int16: {
                // The scale is the same on both sides, so -1 gives -32767 and 1 gives 32767, and
                // neither overflows.
                const auto s = static_cast<std::int16_t>(std::lround(v * 32767.0f));
                std::memcpy(out, &s, sizeof s);
                out += sizeof s;
                break;
            }
            case TSampleFormat::Int32: {
                // The factor is a double on purpose: a float would round it up to 2147483648, and
                // a full-scale sample would overflow.
                const auto s = static_cast<std::int32_t>(std::llround(v * 2147483647.0));
                std::memcpy(out, &s, sizeof s);
                out += sizeof s;
                break;
            }
            case TSampleFormat::Float: {
                std::memcpy(out, &v, sizeof v);
                out += sizeof v;
                break;
            }
        }
    }
    return bytes;
}

// One byte is enough for wider samples too, since their zero, the float one included, is all zero
// bytes; a whole buffer can be filled with it.
char SilenceByte(TSampleFormat format) {
    return format == TSampleFormat::UInt8 ? static_cast<char>(0x80) : '\0';
}

}  // namespace bosstimer
