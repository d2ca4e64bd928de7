// Mends on the real window: a bad alarm sound does not cost the board (its error is shown, the
// pages are built all the same and the alarm runs silently; a sound longer than the decoding
// cut opens), and the switches are saved in place where the folder takes no new files.
#include <sys/stat.h>

#include <QCheckBox>
#include <QFile>
#include <QPushButton>
#include <QTabWidget>
#include <QtEndian>

#include "AlarmSound.h"
#include "PlainUserPermissions.h"
#include "TimerUi.h"

using namespace bosstimer;
using namespace bosstimer::test;

namespace {

// A plain 8-bit mono PCM WAV of the given length: silence at 2000 Hz.
QByteArray Wav(int seconds) {
    constexpr quint32 Rate = 2000;
    const quint32 dataBytes = Rate * static_cast<quint32>(seconds);
    QByteArray out;
    const auto u32 = [&](quint32 v) {
        const quint32 le = qToLittleEndian(v);
        out.append(reinterpret_cast<const char*>(&le), 4);
    };
    const auto u16 = [&](quint16 v) {
        const quint16 le = qToLittleEndian(v);
        out.append(reinterpret_cast<const char*>(&le), 2);
    };
    out.append("RIFF");
    u32(36 + dataBytes);
    out.append("WAVEfmt ");
    u32(16);
    u16(1);  // PCM
    u16(1);  // mono
    u32(Rate);
    u32(Rate);  // bytes per second
    u16(1);     // block align
    u16(8);     // bits per sample
    out.append("data");
    u32(dataBytes);
    out.append(QByteArray(static_cast<qsizetype>(dataBytes), '\x80'));
    return out;
}

}  // namespace

class TstMends : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { tzset(); }

    void boardBuiltAnyway_data() {
        QTest::addColumn<QByteArray>("wav");  // null: no file
        QTest::addColumn<QString>("says");
        QTest::newRow("missing") << QByteArray() << QStringLiteral("does not exist");
        QTest::newRow("not a sound")
            << QByteArray("RIFF????WAVEjunkjunkjunk") << QStringLiteral("not a sound");
        QTest::newRow("empty") << QByteArray("") << QStringLiteral("empty");
    }

    void boardBuiltAnyway() {
        QFETCH(QByteArray, wav);
        QFETCH(QString, says);
        TWindowFixture fx;
        fx.CopyAsset("t_red_small.bmp");
        if (!wav.isNull()) {
            QFile f(fx.Path("signal.wav"));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(wav);
        }
        QByteArray settings = TwoPages;
        settings.replace(R"(<sound on="0"/>)", R"(<sound on="1"/>)");
        fx.WriteSettings(settings);
        TForm1& form = fx.Open();
        QCOMPARE(fx.Errors.size(), 1);
        QVERIFY2(fx.Errors[0].contains(fx.Path("signal.wav")) && fx.Errors[0].contains(says),
                 qPrintable(fx.Errors[0]));
        QCOMPARE(form.pc->count(), 3);
        QCOMPARE(form.pc->tabText(2), QStringLiteral("Горы"));
        QCOMPARE(form.BossResps.Count(), 4);
        QVERIFY(form.chbSound->isChecked());
        QVERIFY(!form.MediaPlayer1->IsOpen());

        // An alarm runs its course with the sound switched on: nothing plays, nothing fails.
        form.findChild<QPushButton*>(QStringLiteral("ok1"))->click();
        for (int tick = 0; tick < 20; ++tick) {
            form.Timer1Timer();
            fx.AdvanceSeconds(0.1);
        }
        QVERIFY(form.AlarmState().FAlarmActive);
        QVERIFY(!form.MediaPlayer1->IsPlaying());
        QCOMPARE(fx.Errors.size(), 1);
    }

    // Longer than the ten minutes that are decoded: opens, cut to ten minutes.
    void longSoundOpens() {
        TWindowFixture fx;
        fx.CopyAsset("t_red_small.bmp");
        {
            QFile f(fx.Path("signal.wav"));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(Wav(MaxSoundSeconds + 60));
        }
        fx.WriteSettings(TwoPages);
        TForm1& form = fx.Open();
        QVERIFY2(fx.Errors.isEmpty(), qPrintable(fx.Errors.join(u'\n')));
        QVERIFY(form.MediaPlayer1->IsOpen());
        QCOMPARE(form.MediaPlayer1->Length(), std::int64_t{MaxSoundSeconds} * 1000);
        QCOMPARE(form.BossResps.Count(), 4);
    }

    // The program folder of a shared install: the settings file is writable, the folder is
    // not. Closing writes the switches into the file itself, with no error.
    void switchesSavedInPlace() {
        TWindowFixture fx;
        fx.CopyAssets();
        fx.WriteSettings(TwoPages);
        const QByteArray folder = QFile::encodeName(fx.Dir.path());
        QVERIFY(::chmod(folder.constData(), 0555) == 0);
        {
            TPlainUserPermissions plain;
            QVERIFY(plain.Ok());
            TForm1& form = fx.Open();
            QVERIFY(fx.Errors.isEmpty());
            form.chbLamp->setChecked(true);
            fx.Close();
        }
        QVERIFY(::chmod(folder.constData(), 0755) == 0);
        QVERIFY2(fx.Errors.isEmpty(), qPrintable(fx.Errors.join(u'\n')));
        QByteArray expected = TwoPages;
        expected.replace(R"(<lamp on="0"/>)", R"(<lamp on="1"/>)");
        QCOMPARE(fx.ReadSettings(), expected);
    }
};

QTEST_MAIN(TstMends)
#include "tst_mends.moc"
