#pragma once
// A sound held in memory, and the steps that bring a sound file into the form an audio device
// plays: decoding a file, changing its rate and channels, and packing its samples.
//
// Decoding goes through libsndfile, so any WAV a user drops in works (8/16/24/32-bit PCM,
// float, IMA and MS ADPCM, and the other encodings libsndfile knows), as do the other file
// types it reads.

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <stdexcept>
#include <vector>

namespace bosstimer {

// A sound file that cannot be used. what() is UTF-8 text for the user that names the file and
// the reason.
class TSoundError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Interleaved samples, each in [-1, 1]; a frame holds one sample per channel.
struct TSoundData {
    int SampleRate = 0;
    int Channels = 0;
    std::vector<float> Samples;

    std::int64_t Frames() const {
        return Channels > 0 ? static_cast<std::int64_t>(Samples.size()) / Channels : 0;
    }
};

// The longest part of a sound that is decoded; the rest of a longer one is left out. An alarm
// is a few seconds; the cut keeps a large file dropped in by mistake from taking gigabytes of
// memory.
inline constexpr int MaxSoundSeconds = 600;

// Decodes the file, up to MaxSoundSeconds of it. Throws TSoundError when the file is missing,
// is not a file, is empty, is not a sound or holds no samples.
TSoundData DecodeSoundFile(const QString& fileName);

// The same sound at another rate and channel count. The rate changes by linear interpolation;
// one channel is copied to every output channel, several are averaged into one, and otherwise
// channel c takes channel c (silence where the input has none).
TSoundData ConvertSound(const TSoundData& sound, int sampleRate, int channels);

// How a device wants its samples.
enum class TSampleFormat { UInt8, Int16, Int32, Float };

int BytesPerSample(TSampleFormat format);

// The samples packed for a device, native byte order; values beyond [-1, 1] are clipped.
QByteArray EncodeSamples(const std::vector<float>& samples, TSampleFormat format);

// One sample of silence in the given format (unsigned 8-bit silence is 0x80, not 0).
char SilenceByte(TSampleFormat format);

}  // namespace bosstimer
