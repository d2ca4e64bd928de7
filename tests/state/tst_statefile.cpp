// The state file on its own: where it lives, atomic saves that keep other owners' keys, and a
// damaged file put aside with a message while the program starts from an empty state.
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include "StateFile.h"

using namespace bosstimer;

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

    // Each change is on disk at once, with the version, and leaves other keys alone.
    void savesEveryChangeKeepingOtherKeys() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("b.state"));
        Write(path, R"({"version":1,"alwaysOnTop":true,"clan":{"room":"x"}})");
        TStateFile state(path);
        QCOMPARE(state.Load(), QString());
        state.SetValue(QStringLiteral("remember"), true);
        QCOMPARE(state.LastError(), QString());
        const QJsonObject onDisk = QJsonDocument::fromJson(Read(path)).object();
        QCOMPARE(onDisk.value(QStringLiteral("version")).toInt(), 1);
        QCOMPARE(onDisk.value(QStringLiteral("remember")).toBool(), true);
        QCOMPARE(onDisk.value(QStringLiteral("alwaysOnTop")).toBool(), true);
        QCOMPARE(onDisk.value(QStringLiteral("clan")).toObject().value(QStringLiteral("room")),
                 QJsonValue(QStringLiteral("x")));
        state.Remove(QStringLiteral("alwaysOnTop"));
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
        QVERIFY(state.Object().isEmpty());
        QVERIFY(!QFile::exists(path));
        QCOMPARE(Read(path + QStringLiteral(".damaged")), bytes);
        // A fresh state is saved where the damaged one was; a second damaged file does not
        // replace the first one put aside.
        state.SetValue(QStringLiteral("remember"), false);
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
        QVERIFY2(state.LastError().contains(path), qPrintable(state.LastError()));
        QCOMPARE(state.Value(QStringLiteral("remember")).toBool(), true);
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("gone")));
        state.SetValue(QStringLiteral("remember"), true);
        QCOMPARE(state.LastError(), QString());
        QVERIFY(QFile::exists(path));
    }
};

QTEST_APPLESS_MAIN(TstStateFile)
#include "tst_statefile.moc"
