// Saving under faults. A process killed while it saves leaves either the old document or the
// new one, whole, never a mix or a stump. At the window's close, a full disk and a program
// folder that was removed or moved away leave the old file as it was, and the error box says
// which file could not be saved. The state file beside it keeps its old contents whole under a
// full disk or a size limit too.
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>

#include <QCheckBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <chrono>
#include <random>
#include <thread>

#include "FileSizeLimit.h"
#include "HardeningSupport.h"
#include "WindowFixture.h"

using namespace bosstimer;
using namespace bosstimer::test;

namespace {

// Large enough that writing and syncing it takes a while, so kills land inside saves.
QByteArray Document(bool lamp, bool sound) {
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<settings>\n  <lamp on=\"" +
                     QByteArray(lamp ? "1" : "0") + "\"/>\n  <sound on=\"" +
                     QByteArray(sound ? "1" : "0") + "\"/>\n  <tabs>\n    <page caption=\"All\">\n";
    for (int i = 0; i < 2000; ++i)
        xml += "      <boss name=\"Boss " + QByteArray::number(i) + "\" x=\"" +
               QByteArray::number(i) + "\" y=\"" + QByteArray::number(-i) + "\" deltatime=\"" +
               QByteArray::number(60 + i) + "\"/>\n";
    return xml + "    </page>\n  </tabs>\n</settings>\n";
}

const QByteArray Small = R"(<?xml version="1.0" encoding="UTF-8"?>
<settings>
  <lamp on="0"/>
  <sound on="1"/>
  <tabs>
    <page caption="Camp">
      <boss name="Imp" x="0" y="0" deltatime="60"/>
    </page>
  </tabs>
</settings>
)";

// A small tmpfs over a folder, taken away again at the end.
class TSmallDisk {
public:
    TSmallDisk(const QString& folder, int kilobytes) : FWhere(QFile::encodeName(folder)) {
        const QByteArray size = "size=" + QByteArray::number(kilobytes) + "k";
        FMounted = ::mount("tmpfs", FWhere.constData(), "tmpfs", 0, size.constData()) == 0;
    }
    ~TSmallDisk() {
        if (FMounted) ::umount2(FWhere.constData(), MNT_DETACH);
    }
    TSmallDisk(const TSmallDisk&) = delete;
    TSmallDisk& operator=(const TSmallDisk&) = delete;
    bool Mounted() const { return FMounted; }

    // Fills what room is left with a file of its own.
    bool Fill() const {
        QFile filler(QFile::decodeName(FWhere) + QStringLiteral("/filler"));
        if (!filler.open(QIODevice::WriteOnly)) return false;
        const QByteArray block(4096, 'f');
        while (filler.write(block) == block.size() && filler.flush()) {
        }
        filler.close();
        return true;
    }

private:
    QByteArray FWhere;
    bool FMounted = false;
};

enum class TFault { FileSizeLimit, FullDisk, FolderRemoved, FolderMoved };

}  // namespace

class TstSaveFaults : public QObject {
    Q_OBJECT

private slots:
    // 200 rounds: a process saves again and again, turning the switches over each time, and
    // is killed at a random moment; the file must then be one of the two documents, whole.
    void killedWhileSaving() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("bosstimer.xml"));
        const QByteArray before = Document(false, true);
        const QByteArray after = Document(true, false);
        QVERIFY(WriteFile(path, before));

        constexpr unsigned Seed = 20240611;
        std::mt19937 rng(Seed);
        // The pause only picks the moment of the kill, somewhere over the next few saves;
        // nothing waits for the pause to pass.
        std::uniform_int_distribution<int> pauseMicroseconds(0, 30000);
        int insideSave = 0;
        int saves = 0;
        int endedBefore = 0;
        for (int round = 0; round < 200; ++round) {
            QProcess child;
            child.setProcessChannelMode(QProcess::SeparateChannels);
            child.start(QStringLiteral(SAVE_LOOP), {path});
            QVERIFY(child.waitForStarted());
            QByteArray said;
            // Once the first save has begun the child does nothing but save, so the kill lands
            // in its saving loop even when a busy machine leaves it waiting for a CPU.
            QTRY_VERIFY_WITH_TIMEOUT((said += child.readAllStandardOutput()).contains("begin ") ||
                                         child.state() == QProcess::NotRunning,
                                     10000);
            QVERIFY2(said.contains("begin "), child.readAllStandardError().constData());
            // A third of the rounds each let none, one or two saves finish first, so that the
            // file is found both ways however long a save takes on a loaded machine (the
            // saves turn the switches over each time).
            const int finished = round % 3;
            QTRY_VERIFY_WITH_TIMEOUT(
                (said += child.readAllStandardOutput()).count("end ") >= finished ||
                    child.state() == QProcess::NotRunning,
                30000);

            std::this_thread::sleep_for(std::chrono::microseconds(pauseMicroseconds(rng)));
            ::kill(static_cast<pid_t>(child.processId()), SIGKILL);
            QVERIFY(child.waitForFinished(10000));
            QCOMPARE(child.exitStatus(), QProcess::CrashExit);
            said += child.readAllStandardOutput();
            QVERIFY2(child.readAllStandardError().isEmpty(), "a save failed");

            const QByteArray file = ReadFile(path);
            QVERIFY2(file == before || file == after,
                     qPrintable(QStringLiteral("round %1 (seed %2): the file is torn, %3 bytes")
                                    .arg(round)
                                    .arg(Seed)
                                    .arg(file.size())));
            endedBefore += file == before;
            const QList<QByteArray> lines = said.trimmed().split('\n');
            insideSave += lines.last().startsWith("begin");
            saves += static_cast<int>(said.count("end "));
        }
        qInfo(
            "%d saves; %d of 200 kills landed inside a save; %d rounds ended on the first "
            "document",
            saves, insideSave, endedBefore);
        // Almost all of the child's time is spent saving; if the kills did not land there,
        // this test would prove nothing.
        QVERIFY(insideSave >= 100);
        QVERIFY(endedBefore > 0 && endedBefore < 200);
    }

    void faultAtClose_data() {
        QTest::addColumn<int>("fault");
        QTest::addColumn<QString>("reason");  // in the error text
        QTest::newRow("file size limit")
            << static_cast<int>(TFault::FileSizeLimit) << QStringLiteral("File too large");
        QTest::newRow("full disk")
            << static_cast<int>(TFault::FullDisk) << QStringLiteral("No space left on device");
        QTest::newRow("folder removed") << static_cast<int>(TFault::FolderRemoved) << QString();
        QTest::newRow("folder moved") << static_cast<int>(TFault::FolderMoved) << QString();
    }

    // The window runs with the switches changed, then saving at close fails: the error box
    // gets a clear error, and the old file is still there, whole, with nothing beside it.
    void faultAtClose() {
        QFETCH(int, fault);
        QFETCH(QString, reason);

        TWindowFixture fx;
        std::unique_ptr<TSmallDisk> disk;
        if (static_cast<TFault>(fault) == TFault::FullDisk) {
            disk = std::make_unique<TSmallDisk>(fx.Dir.path(), 256);
            BOSSTIMER_NEEDS(disk->Mounted(), QStringLiteral("a small tmpfs to fill (mounting one "
                                                            "needs root or CAP_SYS_ADMIN)"));
        }
        fx.CopyAssets();
        fx.WriteSettings(Small);
        TForm1& form = fx.Open();
        QVERIFY(fx.Errors.isEmpty());
        const QStringList files = FilesIn(fx.Dir.path());
        form.chbLamp->setChecked(true);
        form.chbSound->setChecked(false);

        QString settings = fx.SettingsPath();  // where the old file is afterwards
        std::unique_ptr<TFileSizeLimit> limit;
        switch (static_cast<TFault>(fault)) {
            case TFault::FileSizeLimit:
                limit = std::make_unique<TFileSizeLimit>(16);
                QVERIFY(limit->Ok());
                break;
            case TFault::FullDisk:
                QVERIFY(disk->Fill());
                break;
            case TFault::FolderRemoved:
                QVERIFY(QDir(fx.Dir.path()).removeRecursively());
                break;
            case TFault::FolderMoved:
                settings = fx.Dir.path() + QStringLiteral("-moved/bosstimer.xml");
                QVERIFY(QDir().rename(fx.Dir.path(), fx.Dir.path() + QStringLiteral("-moved")));
                break;
        }
        fx.Close();
        limit.reset();

        QCOMPARE(fx.Errors.size(), 1);
        const QString& error = fx.Errors[0];
        QVERIFY2(
            error.startsWith(fx.SettingsPath() + QStringLiteral(": cannot save the settings: ")),
            qPrintable(error));
        QVERIFY2(error.contains(reason), qPrintable(error));
        QVERIFY2(error.endsWith(QStringLiteral("; the file was left as it was")),
                 qPrintable(error));

        if (static_cast<TFault>(fault) == TFault::FolderRemoved) {
            QVERIFY(!QFileInfo::exists(fx.Dir.path()));  // not made again by the save
            return;
        }
        QCOMPARE(ReadFile(settings), Small);
        const QString folder = QFileInfo(settings).path();
        QStringList expected = files;
        if (static_cast<TFault>(fault) == TFault::FullDisk) expected << QStringLiteral("filler");
        expected.sort();
        QCOMPARE(FilesIn(folder), expected);
        if (static_cast<TFault>(fault) == TFault::FolderMoved)
            QVERIFY(QDir(folder).removeRecursively());
    }

    // The state file under the same faults: its write fails half way, the old file stays whole
    // with nothing left beside it, the error names the file; once the fault is gone, the
    // change is written at close.
    void stateFault_data() {
        QTest::addColumn<int>("fault");
        QTest::addColumn<QString>("reason");
        QTest::newRow("file size limit")
            << static_cast<int>(TFault::FileSizeLimit) << QStringLiteral("File too large");
        QTest::newRow("full disk")
            << static_cast<int>(TFault::FullDisk) << QStringLiteral("No space left on device");
    }

    void stateFault() {
        QFETCH(int, fault);
        QFETCH(QString, reason);
        TWindowFixture fx;
        std::unique_ptr<TSmallDisk> disk;
        if (static_cast<TFault>(fault) == TFault::FullDisk) {
            disk = std::make_unique<TSmallDisk>(fx.Dir.path(), 256);
            BOSSTIMER_NEEDS(disk->Mounted(), QStringLiteral("a small tmpfs to fill (mounting one "
                                                            "needs root or CAP_SYS_ADMIN)"));
        }
        fx.CopyAssets();
        fx.WriteSettings(Small);
        const QString state = fx.Path("bosstimer.state");
        const QByteArray old =
            R"({"version":1,"remember":true,"alwaysOnTop":true,"clan":{"room":"x"}})";
        QVERIFY(WriteFile(state, old));
        TForm1& form = fx.Open();
        QVERIFY(fx.Errors.isEmpty());
        QStringList files = FilesIn(fx.Dir.path());

        std::unique_ptr<TFileSizeLimit> limit;
        if (static_cast<TFault>(fault) == TFault::FileSizeLimit) {
            limit = std::make_unique<TFileSizeLimit>(16);
            QVERIFY(limit->Ok());
        } else {
            QVERIFY(disk->Fill());
            files << QStringLiteral("filler");
            files.sort();
        }
        form.findChild<QPushButton*>(QStringLiteral("ok0"))->click();
        form.Timer1Timer();
        limit.reset();
        QCOMPARE(ReadFile(state), old);
        QCOMPARE(FilesIn(fx.Dir.path()), files);
        QTRY_COMPARE_WITH_TIMEOUT(fx.Errors.size(), 1, 5000);
        QVERIFY2(fx.Errors[0].contains(state) && fx.Errors[0].contains(reason),
                 qPrintable(fx.Errors[0]));

        if (disk) QVERIFY(QFile::remove(fx.Path("filler")));
        fx.Close();
        QCOMPARE(fx.Errors.size(), 1);
        const QJsonObject saved = QJsonDocument::fromJson(ReadFile(state)).object();
        QCOMPARE(saved.value(QStringLiteral("timers")).toArray().size(), 1);
        QCOMPARE(saved.value(QStringLiteral("alwaysOnTop")), QJsonValue(true));
    }
};

QTEST_MAIN(TstSaveFaults)
#include "tst_savefaults.moc"
