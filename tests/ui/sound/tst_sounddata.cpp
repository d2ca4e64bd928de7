// Decoding sound files, and bringing a sound into the format a device plays.

#include <QTemporaryDir>
#include <QTest>
#include <cmath>
#include <cstring>
#include <limits>

#include "SoundData.h"
#include "TestSounds.h"

using namespace bosstimer;
using bosstimer::test::MakeTone;
using bosstimer::test::WriteWav;

// Checks three steps of handling sound: decoding files to float samples, converting rate and
// channel count, and encoding samples for a device. The tests that come in pairs are table-driven:
// the `_data` slot adds rows, and Qt Test runs the slot of the same name once per row, which
// fetches its columns by name. References are generated tones, constant frames or written-out
// numbers, so the shipped alarm sound is the one asset needed. Registering the enum here lets it
// be a column type in the encoding table.
Q_DECLARE_METATYPE(bosstimer::TSampleFormat)

namespace {

// The largest difference between two runs of samples over their common length.
double MaxDifference(const std::vector<float>& a, const std::vector<float>& b) {
    double worst = 0.0;
    // A difference in length is not seen here, so callers compare frame counts first.
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        worst = std::max(worst, std::abs(static_cast<double>(a[i]) - static_cast<double>(b[i])));
    }
    return worst;
}

// A sound whose every frame is the same.
TSoundData Constant(int rate, const std::vector<float>& frame, int frames) {
    TSoundData sound;
    sound.SampleRate = rate;
    // Samples are interleaved, one value per channel: the frame {0.6, 0.2} repeated 10 times gives
    // 2 channels and 20 samples.
    sound.Channels = static_cast<int>(frame.size());
    for (int i = 0; i < frames; ++i)
        sound.Samples.insert(sound.Samples.end(), frame.begin(), frame.end());
    return sound;
}

}  // namespace

// A failed QVERIFY or QCOMPARE returns from its slot at once, so later lines may rely on what
// earlier ones checked.
class TstSoundData : public QObject {
    Q_OBJECT

private slots:
    // Every WAV encoding a user is likely to drop in decodes to the samples it was made from.
    void DecodesWavEncodings_data();
    void DecodesWavEncodings();
    void ConvertsChannels_data();
    void ConvertsChannels();
    void ConvertsRate_data();
    void ConvertsRate();
    void ConvertKeepsSameFormat();
    void EncodesSamples_data();
    void EncodesSamples();
    void SilenceIsMidScale();
    void ShippedAlarmSound();

private:
    // Shared by all rows and removed with the test object, so each row needs a file name of its
    // own.
    QTemporaryDir FDir;
};

void TstSoundData::DecodesWavEncodings_data() {
    QTest::addColumn<int>("subtype");
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("channels");
    // The largest difference from the original the encoding allows.
    QTest::addColumn<double>("tolerance");
    // How many frames the encoding may add at the end (ADPCM fills its last block).
    QTest::addColumn<int>("padding");

    // The braces turn the libsndfile enum into the int the column was declared with; Qt Test
    // rejects a value of another type. The tolerance covers one quantizing step: 1/128 is about
    // 0.0078 for 8 bits, and 1/32768 about 0.00003 for 16.
    QTest::newRow("8-bit unsigned PCM") << int{SF_FORMAT_PCM_U8} << 22050 << 1 << 0.01 << 0;
    QTest::newRow("16-bit PCM") << int{SF_FORMAT_PCM_16} << 44100 << 1 << 1e-4 << 0;
    QTest::newRow("24-bit PCM stereo") << int{SF_FORMAT_PCM_24} << 48000 << 2 << 1e-6 << 0;
    QTest::newRow("32-bit PCM") << int{SF_FORMAT_PCM_32} << 44100 << 1 << 1e-6 << 0;
    QTest::newRow("32-bit float stereo") << int{SF_FORMAT_FLOAT} << 44100 << 2 << 1e-7 << 0;
    // ADPCM is lossy, hence the much wider tolerance, and it stores whole blocks, hence the
    // allowance for extra frames.
    QTest::newRow("IMA ADPCM") << int{SF_FORMAT_IMA_ADPCM} << 22050 << 1 << 0.1 << 2048;
    QTest::newRow("MS ADPCM stereo") << int{SF_FORMAT_MS_ADPCM} << 44100 << 2 << 0.1 << 2048;
}

void TstSoundData::DecodesWavEncodings() {
    QFETCH(int, subtype);
    QFETCH(int, rate);
    QFETCH(int, channels);
    QFETCH(double, tolerance);
    QFETCH(int, padding);

    const std::vector<float> original = MakeTone(rate, channels, {{0.3, 440.0}});
    const QString path = FDir.filePath(
        QStringLiteral("tone-%1.wav").arg(QString::fromUtf8(QTest::currentDataTag())));
    WriteWav(path, subtype, rate, channels, original);

    const TSoundData sound = DecodeSoundFile(path);
    QCOMPARE(sound.SampleRate, rate);
    QCOMPARE(sound.Channels, channels);
    const auto originalFrames = static_cast<std::int64_t>(original.size()) / channels;
    // No frame may be lost, and only the row's padding may be added; with padding 0 the count must
    // match exactly.
    QVERIFY2(sound.Frames() >= originalFrames && sound.Frames() <= originalFrames + padding,
             qPrintable(QStringLiteral("%1 frames decoded, %2 written")
                            .arg(sound.Frames())
                            .arg(originalFrames)));
    // Padding frames lie beyond the end of the original, so they do not enter this comparison.
    QVERIFY2(
        MaxDifference(sound.Samples, original) <= tolerance,
        qPrintable(QStringLiteral("differs by %1").arg(MaxDifference(sound.Samples, original))));
}

void TstSoundData::ConvertsChannels_data() {
    QTest::addColumn<std::vector<float>>("in");
    QTest::addColumn<int>("outChannels");
    QTest::addColumn<std::vector<float>>("expected");

    QTest::newRow("mono to stereo copies")
        << std::vector<float>{0.25f} << 2 << std::vector<float>{0.25f, 0.25f};
    // The mean, not the sum: (0.6 + 0.2) / 2 = 0.4, which cannot exceed full scale when the inputs
    // do not.
    QTest::newRow("stereo to mono averages")
        << std::vector<float>{0.6f, 0.2f} << 1 << std::vector<float>{0.4f};
    QTest::newRow("stereo to four, rest silent")
        << std::vector<float>{0.6f, -0.2f} << 4 << std::vector<float>{0.6f, -0.2f, 0.0f, 0.0f};
    // Channels beyond the second are dropped, not mixed in: 0.3 and 0.4 leave no trace.
    QTest::newRow("four to stereo keeps the first two")
        << std::vector<float>{0.1f, 0.2f, 0.3f, 0.4f} << 2 << std::vector<float>{0.1f, 0.2f};
}

void TstSoundData::ConvertsChannels() {
    QFETCH(std::vector<float>, in);
    QFETCH(int, outChannels);
    QFETCH(std::vector<float>, expected);

    // The rate stays the same, so only the channel step can change the values.
    const TSoundData out = ConvertSound(Constant(44100, in, 10), 44100, outChannels);
    QCOMPARE(out.SampleRate, 44100);
    QCOMPARE(out.Channels, outChannels);
    QCOMPARE(out.Frames(), 10);
    for (std::int64_t f = 0; f < out.Frames(); ++f) {
        for (int c = 0; c < outChannels; ++c) {
            // QCOMPARE on floats allows a small relative error, enough for the rounding in an
            // average; an expected 0.0 still matches only zero.
            QCOMPARE(out.Samples[static_cast<std::size_t>(f * outChannels + c)],
                     expected[static_cast<std::size_t>(c)]);
        }
    }
}

void TstSoundData::ConvertsRate_data() {
    QTest::addColumn<int>("inRate");
    QTest::addColumn<int>("outRate");
    QTest::newRow("22050 up to 44100") << 22050 << 44100;
    // Not a whole-number ratio (160/147), unlike the doubling above.
    QTest::newRow("44100 up to 48000") << 44100 << 48000;
    QTest::newRow("48000 down to 44100") << 48000 << 44100;
    // The 440 Hz tone is far below half the new rate, 4000 Hz, so it must survive the reduction.
    QTest::newRow("44100 down to 8000") << 44100 << 8000;
}

// The same tone made at the new rate is what a resampled tone must sound like: same length,
// same pitch, same loudness.
void TstSoundData::ConvertsRate() {
    QFETCH(int, inRate);
    QFETCH(int, outRate);

    TSoundData in;
    in.SampleRate = inRate;
    in.Channels = 2;
    in.Samples = MakeTone(inRate, 2, {{0.25, 440.0}});
    const TSoundData out = ConvertSound(in, outRate, 2);
    const std::vector<float> ideal = MakeTone(outRate, 2, {{0.25, 440.0}});

    QCOMPARE(out.SampleRate, outRate);
    QCOMPARE(out.Channels, 2);
    // The new length need not come out as a whole number of frames, so one frame either way is
    // accepted.
    QVERIFY(std::abs(out.Frames() - static_cast<std::int64_t>(ideal.size()) / 2) <= 1);
    // Comparing sample by sample also catches a resampler that delays the sound, not just one that
    // changes its pitch or loudness.
    QVERIFY2(MaxDifference(out.Samples, ideal) < 0.02,
             qPrintable(QStringLiteral("differs by %1").arg(MaxDifference(out.Samples, ideal))));
}

void TstSoundData::ConvertKeepsSameFormat() {
    TSoundData in;
    in.SampleRate = 22050;
    in.Channels = 1;
    in.Samples = MakeTone(22050, 1, {{0.1, 300.0}});
    const TSoundData out = ConvertSound(in, 22050, 1);
    // Comparing whole vectors uses ==, with no tolerance: an unchanged format must leave the
    // samples exactly as they were.
    QCOMPARE(out.Samples, in.Samples);
    // A target rate or channel count of zero must throw, even when the source is valid.
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, ConvertSound(in, 0, 1));
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, ConvertSound(in, 22050, 0));
}

void TstSoundData::EncodesSamples_data() {
    QTest::addColumn<TSampleFormat>("format");
    QTest::addColumn<float>("value");
    // The encoded sample read back as a number.
    QTest::addColumn<double>("expected");

    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Unsigned 8-bit has its middle at 128, leaving 128 steps below and 127 above, so -1 maps to 0
    // and 1 to 255.
    QTest::newRow("u8 -1") << TSampleFormat::UInt8 << -1.0f << 0.0;
    QTest::newRow("u8 0") << TSampleFormat::UInt8 << 0.0f << 128.0;
    QTest::newRow("u8 1") << TSampleFormat::UInt8 << 1.0f << 255.0;
    QTest::newRow("u8 clips 2") << TSampleFormat::UInt8 << 2.0f << 255.0;
    QTest::newRow("u8 NaN is silence") << TSampleFormat::UInt8 << nan << 128.0;
    // The 16-bit scale is 32767 on both sides, so -32768 is not used even when clipping. For 0.5
    // the product is 16383.5, which rounds to 16384.
    QTest::newRow("s16 -1") << TSampleFormat::Int16 << -1.0f << -32767.0;
    QTest::newRow("s16 0.5") << TSampleFormat::Int16 << 0.5f << 16384.0;
    QTest::newRow("s16 1") << TSampleFormat::Int16 << 1.0f << 32767.0;
    QTest::newRow("s16 clips -3") << TSampleFormat::Int16 << -3.0f << -32767.0;
    // A float cannot hold 2147483647 and would round it to 2147483648, one past the Int32 range;
    // the expected column is therefore double.
    QTest::newRow("s32 1") << TSampleFormat::Int32 << 1.0f << 2147483647.0;
    QTest::newRow("s32 -0.5") << TSampleFormat::Int32 << -0.5f << -1073741824.0;
    QTest::newRow("float 0.25") << TSampleFormat::Float << 0.25f << 0.25;
    QTest::newRow("float clips 1.5") << TSampleFormat::Float << 1.5f << 1.0;
    QTest::newRow("float NaN is silence") << TSampleFormat::Float << nan << 0.0;
}

void TstSoundData::EncodesSamples() {
    QFETCH(TSampleFormat, format);
    QFETCH(float, value);
    QFETCH(double, expected);

    const QByteArray bytes = EncodeSamples({value, 0.0f, value}, format);
    QCOMPARE(bytes.size(), 3 * BytesPerSample(format));
    // The last sample checks the spacing too: for Int16 it must start at byte 4.
    for (int i : {0, 2}) {
        const char* at = bytes.constData() + i * BytesPerSample(format);
        double got = 0.0;
        switch (format) {
            case TSampleFormat::UInt8:
                // Plain char may be signed, and 255 would then read as -1.
                got = static_cast<std::uint8_t>(*at);
                break;
            case TSampleFormat::Int16: {
                std::int16_t s;
                // Copying the bytes avoids reading through a pointer of the wrong type or
                // alignment; the sample is taken in the machine's own byte order.
                std::memcpy(&s, at, sizeof s);
                got = s;
                break;
            }
            case TSampleFormat::Int32: {
                std::int32_t s;
                std::memcpy(&s, at, sizeof s);
                got = s;
                break;
            }
            case TSampleFormat::Float: {
                float s;
                std::memcpy(&s, at, sizeof s);
                got = s;
                break;
            }
        }
        QCOMPARE(got, expected);
    }
}

void TstSoundData::SilenceIsMidScale() {
    for (TSampleFormat format :
         {TSampleFormat::UInt8, TSampleFormat::Int16, TSampleFormat::Int32, TSampleFormat::Float}) {
        const QByteArray silence = EncodeSamples({0.0f}, format);
        // Without this, an empty result would pass the loop below unchecked.
        QVERIFY(!silence.isEmpty());
        // Every byte of a silent sample must equal the one silence byte, so a buffer can be filled
        // with it whatever the sample width.
        for (char byte : silence) QCOMPARE(byte, SilenceByte(format));
    }
}

// The alarm sound that ships with the program: short, 16-bit mono, loud but not clipped, and
// silent at both ends so that starting and stopping it does not click.
void TstSoundData::ShippedAlarmSound() {
    const QString path = QStringLiteral(BOSSTIMER_ASSETS_DIR "/signal.wav");
    // libsndfile expects the format field to be zero when a file is opened for reading.
    SF_INFO info{};
    // Opened directly because decoding yields float samples, which do not tell how the file stored
    // them.
    SNDFILE* file = sf_open(QFile::encodeName(path).constData(), SFM_READ, &info);
    // With no handle to ask, a null argument gives the reason the last open failed.
    QVERIFY2(file, sf_strerror(nullptr));
    sf_close(file);
    QCOMPARE(info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);

    const TSoundData sound = DecodeSoundFile(path);
    QCOMPARE(sound.Channels, 1);
    QVERIFY(sound.SampleRate == 22050 || sound.SampleRate == 44100);
    // Longer than half a second and at most two: at 22050 Hz, more than 11025 and up to 44100
    // frames. This also ensures that front() and back() below have a sample to read.
    QVERIFY(sound.Frames() > sound.SampleRate / 2);
    QVERIFY(sound.Frames() <= 2 * sound.SampleRate);
    float peak = 0.0f;
    for (float v : sound.Samples) peak = std::max(peak, std::abs(v));
    QVERIFY2(peak > 0.3f && peak < 0.99f, qPrintable(QString::number(peak)));
    QVERIFY(std::abs(sound.Samples.front()) < 0.01f);
    QVERIFY(std::abs(sound.Samples.back()) < 0.01f);
}

// Creates a QCoreApplication only, so the tests need no display. The moc file is included below
// because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TstSoundData)
#include "tst_sounddata.moc"
