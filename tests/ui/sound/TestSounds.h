#pragma once
// Sound files made at test time with libsndfile, and the samples they were made from.

#include <sndfile.h>

#include <QFile>
#include <QString>
#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>
#include <string>
#include <vector>

namespace bosstimer::test {

// One stretch of a test sound: a sine of the given frequency.
struct TToneSegment {
    double Seconds;
    double Frequency;
};

// Interleaved samples of the segments one after another, the same in every channel, with
// 5 ms fades at both ends so that the sound does not click.
inline std::vector<float> MakeTone(int rate, int channels,
                                   const std::vector<TToneSegment>& segments,
                                   double amplitude = 0.5) {
    std::vector<float> samples;
    double phase = 0.0;
    for (const TToneSegment& segment : segments) {
        const auto frames = static_cast<long>(std::lround(segment.Seconds * rate));
        for (long i = 0; i < frames; ++i) {
            const auto value = static_cast<float>(amplitude * std::sin(phase));
            for (int c = 0; c < channels; ++c) samples.push_back(value);
            phase += 2.0 * std::numbers::pi * segment.Frequency / rate;
        }
    }
    const auto totalFrames = static_cast<long>(samples.size()) / channels;
    const long fade = std::min<long>(rate / 200, totalFrames / 2);
    for (long i = 0; i < fade; ++i) {
        const auto gain = static_cast<float>(i) / static_cast<float>(fade);
        for (int c = 0; c < channels; ++c) {
            samples[static_cast<std::size_t>(i * channels + c)] *= gain;
            samples[static_cast<std::size_t>((totalFrames - 1 - i) * channels + c)] *= gain;
        }
    }
    return samples;
}

// Writes a WAV file; subtype is a libsndfile encoding such as SF_FORMAT_PCM_16.
inline void WriteWav(const QString& path, int subtype, int rate, int channels,
                     const std::vector<float>& samples) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = SF_FORMAT_WAV | subtype;
    SNDFILE* file = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
    if (!file) throw std::runtime_error(std::string("cannot write ") + sf_strerror(nullptr));
    const auto frames = static_cast<sf_count_t>(samples.size()) / channels;
    const sf_count_t written = sf_writef_float(file, samples.data(), frames);
    sf_close(file);
    if (written != frames) throw std::runtime_error("short write of a test sound");
}

}  // namespace bosstimer::test
