// The state file on its own: where it lives, atomic saves that keep other owners' keys, saves
// gathered to at most one a second, a write that fails leaving the old file whole, and a
// damaged file put aside with a message that says exactly what was lost.
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include "FileSizeLimit.h"
#include "FileWrites.h"
#include "StateFile.h"

using namespace bosstimer;
using namespace bosstimer::test;

namespace {

QByteArray Read(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void Write(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
}

const QString EverythingLost = QStringLiteral("Всё, что в нём было запомнено, потеряно");

}  // namespace

class TstStateFile : public QObject {
    Q_OBJECT
private slots:
    void pathBesideSettings_data() {
        QTest::addColumn<QString>("settings");
        QTest::addColumn<QString>("state");
        QTest::newRow("usual") << QStringLiteral("/opt/bt/bosstimer.xml")
                               << QStringLiteral("/opt/bt/bosstimer.state");
        QTest::newRow("upper-case extension")
            << QStringLiteral("/a/B.XML") << QStringLiteral("/a/B.state");
        QTest::newRow("dot in a folder name")
            << QStringLiteral("/a.xml/timer") << QStringLiteral("/a.xml/timer.state");
        QTest::newRow("only an extension")
            << QStringLiteral("/a/.xml") << QStringLiteral("/a/.xml.state");
    }

    void pathBesideSettings() {
        QFETCH(QString, settings);
        QTEST(StatePathFor(settings), "state");
    }

    void missingFileIsEmptyAndNotCreated() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("b.state"));
        TStateFile state(path);
        QCOMPARE(state.Load(), QString());
        QVERIFY(state.Object().isEmpty());
        QVERIFY(!QFile::exists(path));
    }

    // A change is on disk once it is written (here by Flush), with the version, and leaves
    // other keys alone.
    void savesEveryChangeKeepingOtherKeys() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("b.state"));
        Write(path, R"({"version":1,"alwaysOnTop":true,"clan":{"room":"x"}})");
        TStateFile state(path);
        QCOMPARE(state.Load(), QString());
        state.SetValue(QStringLiteral("remember"), true);
        QVERIFY(state.Flush());
        QCOMPARE(state.LastError(), QString());
        const QJsonObject onDisk = QJsonDocument::fromJson(Read(path)).object();
        QCOMPARE(onDisk.value(QStringLiteral("version")).toInt(), 1);
        QCOMPARE(onDisk.value(QStringLiteral("remember")).toBool(), true);
        QCOMPARE(onDisk.value(QStringLiteral("alwaysOnTop")).toBool(), true);
        QCOMPARE(onDisk.value(QStringLiteral("clan")).toObject().value(QStringLiteral("room")),
                 QJsonValue(QStringLiteral("x")));
        state.Remove(QStringLiteral("alwaysOnTop"));
        QVERIFY(state.Flush());
        QVERIFY(
            !QJsonDocument::fromJson(Read(path)).object().contains(QStringLiteral("alwaysOnTop")));
        // Nothing is left beside it.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{QStringLiteral("b.state")});

        TStateFile again(path);
        QCOMPARE(again.Load(), QString());
        QCOMPARE(again.Value(QStringLiteral("remember")).toBool(), true);
    }

    void damagedIsPutAside_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("says");
        QTest::newRow("empty") << QByteArray() << QStringLiteral("не JSON");
        QTest::newRow("garbage") << QByteArray("\x01\x02{{") << QStringLiteral("не JSON");
        QTest::newRow("cut short")
            << QByteArray(R"({"version":1,"timers":[)") << QStringLiteral("не JSON");
        QTest::newRow("an array") << QByteArray("[1,2]") << QStringLiteral("не объект");
        QTest::newRow("newer version")
            << QByteArray(R"({"version":7})") << QStringLiteral("версию 7");
        QTest::newRow("too large")
            << QByteArray(TStateFile::MaxBytes + 10, ' ') << QStringLiteral("больше");
    }

    void damagedIsPutAside() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, says);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("b.state"));
        Write(path, bytes);
        TStateFile state(path);
        const QString message = state.Load();
        QVERIFY2(message.contains(path) && message.contains(says), qPrintable(message));
        QVERIFY2(message.contains(path + QStringLiteral(".damaged")), qPrintable(message));
        // Nothing of it could be read: the message says that everything in it is lost.
        QVERIFY2(message.contains(EverythingLost), qPrintable(message));
        QVERIFY(state.Object().isEmpty());
        QVERIFY(!QFile::exists(path));
        QCOMPARE(Read(path + QStringLiteral(".damaged")), bytes);
        // A fresh state is saved where the damaged one was; a second damaged file does not
        // replace the first one put aside.
        state.SetValue(QStringLiteral("remember"), false);
        QVERIFY(state.Flush());
        QCOMPARE(state.LastError(), QString());
        Write(path, bytes);
        QVERIFY(!TStateFile(path).Load().isEmpty());
        QCOMPARE(Read(path + QStringLiteral(".damaged")), bytes);
        QCOMPARE(Read(path + QStringLiteral(".damaged-2")), bytes);
    }

    // What is not a regular file is never opened (a named pipe would wait for a writer): it
    // is put aside like a damaged file.
    void notARegularFileIsPutAside_data() {
        QTest::addColumn<bool>("pipe");
        QTest::newRow("named pipe") << true;
        QTest::newRow("folder") << false;
    }

    void notARegularFileIsPutAside() {
        QFETCH(bool, pipe);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("b.state"));
        if (pipe)
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        else
            QVERIFY(QDir().mkdir(path));
        TStateFile state(path);
        const QString message = state.Load();
        QVERIFY2(message.contains(path) && message.contains(QStringLiteral("не обычный файл")),
                 qPrintable(message));
        QVERIFY(state.Object().isEmpty());
        QVERIFY(!QFileInfo::exists(path));
        QVERIFY(QFileInfo::exists(path + QStringLiteral(".damaged")));
    }

    // A save that cannot happen is reported and kept in memory; the file on disk stays.
    void failedSaveIsReported() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("gone/b.state"));
        TStateFile state(path);
        QCOMPARE(state.Load(), QString());
        state.SetValue(QStringLiteral("remember"), true);
        QVERIFY(!state.Flush());
        QVERIFY2(state.LastError().contains(path), qPrintable(state.LastError()));
        QCOMPARE(state.Value(QStringLiteral("remember")).toBool(), true);
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("gone")));
        state.SetValue(QStringLiteral("remember"), true);
        QVERIFY(state.Flush());
        QCOMPARE(state.LastError(), QString());
        QVERIFY(QFile::exists(path));
    }

    // Changes are gathered and written at most once a second by the clock SaveIfDue is given;
    // the first change after a quiet second goes out at the next call, Flush writes at once.
    // Steps: "set N" (a change), "burst" (100 changes), "due MS" (SaveIfDue at that moment),
    // "flush". Then how many times the file was written, and the last change on disk.
    void savesAtMostOnceASecond_data() {
        QTest::addColumn<QByteArrayList>("steps");
        QTest::addColumn<int>("writes");
        QTest::addColumn<int>("onDisk");  // the value of "n" in the file; -1: no such key
        using L = QByteArrayList;
        QTest::newRow("a change alone writes nothing") << L{"set 1"} << 0 << -1;
        QTest::newRow("a burst is one write") << L{"burst", "due 0"} << 1 << 100;
        QTest::newRow("the first change of a quiet second goes at once")
            << L{"set 1", "due 0", "set 2", "due 5000"} << 2 << 2;
        QTest::newRow("changes within the second wait for it")
            << L{"set 1", "due 0", "burst", "due 100", "due 500", "due 999"} << 1 << 1;
        QTest::newRow("and are written once when it has passed")
            << L{"set 1", "due 0", "burst", "due 100", "due 999", "set 7", "due 1000", "due 1500"}
            << 2 << 7;
        QTest::newRow("nothing pending writes nothing")
            << L{"set 1", "due 0", "due 2000"} << 1 << 1;
        QTest::newRow("flush writes what is pending at once")
            << L{"set 1", "due 0", "set 2", "due 10", "flush", "flush", "due 3000"} << 2 << 2;
        QTest::newRow("a clock set back counts as time passed")
            << L{"set 1", "due 5000", "set 2", "due 1000"} << 2 << 2;
    }

    void savesAtMostOnceASecond() {
        QFETCH(QByteArrayList, steps);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("b.state"));
        TStateFile state(path);
        QCOMPARE(state.Load(), QString());
        TFileWrites writes(path);
        QVERIFY(writes.Ok());
        for (const QByteArray& step : steps) {
            const QByteArrayList w = step.split(' ');
            if (w[0] == "set") {
                state.SetValue(QStringLiteral("n"), w[1].toInt());
            } else if (w[0] == "burst") {
                for (int i = 1; i <= 100; ++i) state.SetValue(QStringLiteral("n"), i);
            } else if (w[0] == "due") {
                state.SaveIfDue(w[1].toLongLong());
            } else if (w[0] == "flush") {
                QVERIFY(state.Flush());
            }
        }
        QTEST(writes.Count(), "writes");
        const QJsonObject onDisk = QJsonDocument::fromJson(Read(path)).object();
        QTEST(onDisk.value(QStringLiteral("n")).toInt(-1), "onDisk");
        QCOMPARE(state.LastError(), QString());
    }

    // A write that fails half way (here at a file size limit, as on a full disk) is reported;
    // the old file stays whole with nothing left beside it, and the change stays pending.
    void failedWriteKeepsTheOldFile() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("b.state"));
        const QByteArray old = R"({"version":1,"remember":true,"clan":{"room":"x"}})";
        Write(path, old);
        TStateFile state(path);
        QCOMPARE(state.Load(), QString());
        state.SetValue(QStringLiteral("timers"), QJsonArray{QStringLiteral("a long entry")});
        {
            TFileSizeLimit limit(16);
            QVERIFY(limit.Ok());
            QVERIFY(!state.Flush());
        }
        QVERIFY2(state.LastError().contains(path) &&
                     state.LastError().contains(QStringLiteral("File too large")),
                 qPrintable(state.LastError()));
        QCOMPARE(Read(path), old);
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{QStringLiteral("b.state")});
        QVERIFY(state.Pending());
        QVERIFY(state.Flush());
        QCOMPARE(QJsonDocument::fromJson(Read(path)).object().value(QStringLiteral("timers")),
                 QJsonValue(QJsonArray{QStringLiteral("a long entry")}));
    }

    // One key whose value makes no sense to its owner: the file goes aside as it was, only
    // that key is dropped, every other key is kept and written into a new file at once, and
    // the message names the key, what went with it and what was kept.
    void oneDamagedKeyIsDropped_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QStringList>("kept");  // besides "version"
        QTest::newRow("timers beside the room and the switches")
            << QByteArray(
                   R"({"version":1,"remember":true,"alwaysOnTop":true,"notifications":false,)"
                   R"("clan":{"room":"Рейд","joined":true},"timers":"Орк"})")
            << QStringList{QStringLiteral("alwaysOnTop"), QStringLiteral("clan"),
                           QStringLiteral("notifications"), QStringLiteral("remember")};
        QTest::newRow("timers beside the room only")
            << QByteArray(R"({"clan":{"room":"x"},"timers":[{"kill":"вчера"}]})")
            << QStringList{QStringLiteral("clan")};
        QTest::newRow("timers alone") << QByteArray(R"({"version":1,"timers":7})") << QStringList{};
    }

    void oneDamagedKeyIsDropped() {
        QFETCH(QByteArray, bytes);
        QFETCH(QStringList, kept);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("b.state"));
        Write(path, bytes);
        TStateFile state(path);
        QCOMPARE(state.Load(), QString());
        const QJsonObject before = state.Object();
        const QString message =
            state.SetAside(QStringLiteral("timers"), QStringLiteral("испорчен: \"timers\" неверен"),
                           QStringLiteral("запомненные таймеры"));
        QVERIFY2(message.contains(path + QStringLiteral(" испорчен: \"timers\" неверен")) &&
                     message.contains(path + QStringLiteral(".damaged")) &&
                     message.contains(
                         QStringLiteral("Потеряно только \"timers\": запомненные таймеры.")) &&
                     !message.contains(EverythingLost),
                 qPrintable(message));
        for (const QString& key : kept)
            QVERIFY2(message.contains(QStringLiteral("\"%1\"").arg(key)), qPrintable(message));
        QCOMPARE(Read(path + QStringLiteral(".damaged")), bytes);

        QStringList keys = kept;
        keys << QStringLiteral("version");
        keys.sort();
        QCOMPARE(state.Object().keys(), keys);
        for (const QString& key : kept) QCOMPARE(state.Value(key), before.value(key));
        // On disk at once, without waiting for a change.
        const QJsonObject onDisk = QJsonDocument::fromJson(Read(path)).object();
        QCOMPARE(onDisk.keys(), keys);
        for (const QString& key : kept) QCOMPARE(onDisk.value(key), before.value(key));
        QVERIFY(!state.Pending());
    }
};

QTEST_APPLESS_MAIN(TstStateFile)
#include "tst_statefile.moc"
