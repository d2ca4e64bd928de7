// What an installation puts where, file by file, in both ways of installing: `cmake --install`
// into a prefix of the test's own, and the Debian package unpacked as dpkg would install it.
// The program in bin/; the lamp image, the alarm sound and the example settings in
// share/bosstimer/; the menu entry ("Boss Timer"), its icon, the AppStream description and
// the manual page bosstimer(1) where the desktop and man look for them; the package's own
// documents; bosstimer-web beside the program, its manual page and its systemd
// service. Each is the file of the source tree it comes from, with the right permissions.
// The program installed into the prefix finds its data there, and the program of either
// installation loads its three modules from its own lib/bosstimer/modules/.
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>

#include "PrivateBus.h"
#include "RealProgram.h"
#include "TestSupport.h"

using namespace bosstimer::test;

namespace {

const QString Prefix = QStringLiteral(PREFIX_ROOT);
const QString PackageRoot = QStringLiteral(PACKAGE_ROOT);
const QString Source = QStringLiteral(SOURCE_DIR);
const QString AppId = QStringLiteral(APP_ID);

// The trees as installed: the prefix, and /usr of the unpacked package.
QStringList Trees() {
    return {Prefix, PackageRoot + QStringLiteral("/usr")};
}

enum class TKind {
    Program,
    Manual,
    MenuEntry,
    Icon,
    AppStream,
    Lamp,
    Sound,
    Settings,
    Document,
    Service
};

struct TExpected {
    QString Path;  // inside the tree
    TKind Kind;
    QString From;  // the source file it is, inside the source tree; empty: none as it is
};

QList<TExpected> Expected() {
    QList<TExpected> files{
        {QStringLiteral("bin/bosstimer"), TKind::Program, {}},
        {QStringLiteral("share/man/man1/bosstimer.1.gz"), TKind::Manual,
         QStringLiteral("data/bosstimer.1")},
        {QStringLiteral("share/applications/") + AppId + QStringLiteral(".desktop"),
         TKind::MenuEntry, QStringLiteral("data/") + AppId + QStringLiteral(".desktop")},
        {QStringLiteral("share/icons/hicolor/scalable/apps/") + AppId + QStringLiteral(".svg"),
         TKind::Icon, QStringLiteral("data/") + AppId + QStringLiteral(".svg")},
        {QStringLiteral("share/metainfo/") + AppId + QStringLiteral(".metainfo.xml"),
         TKind::AppStream, QStringLiteral("data/") + AppId + QStringLiteral(".metainfo.xml")},
        {QStringLiteral("share/bosstimer/t_red_small.bmp"), TKind::Lamp,
         QStringLiteral("assets/t_red_small.bmp")},
        {QStringLiteral("share/bosstimer/signal.wav"), TKind::Sound,
         QStringLiteral("assets/signal.wav")},
        {QStringLiteral("share/bosstimer/bosstimer.xml"), TKind::Settings,
         QStringLiteral("assets/bosstimer.xml")},
        {QStringLiteral("share/doc/bosstimer/copyright"), TKind::Document,
         QStringLiteral("data/copyright")},
        {QStringLiteral("share/doc/bosstimer/changelog.gz"), TKind::Document,
         QStringLiteral("data/changelog")},
        {QStringLiteral("bin/bosstimer-web"), TKind::Program, {}},
        {QStringLiteral("share/man/man1/bosstimer-web.1.gz"), TKind::Manual,
         QStringLiteral("data/bosstimer-web.1")},
        {QStringLiteral("lib/systemd/system/bosstimer-web.service"), TKind::Service,
         QStringLiteral("data/bosstimer-web.service")},
    };
    // The bitmap sizes of the icon, drawn from the SVG.
    for (int size : {16, 24, 32, 48, 64, 128, 256})
        files.push_back({QStringLiteral("share/icons/hicolor/%1x%1/apps/").arg(size) + AppId +
                             QStringLiteral(".png"),
                         TKind::Icon,
                         {}});
    return files;
}

// The file's bytes, unpacked when it is gzip'ed.
QByteArray Contents(const QString& path) {
    if (!path.endsWith(QLatin1StringView(".gz"))) return ReadFile(path);
    QProcess gzip;
    gzip.start(QStringLiteral("gzip"), {QStringLiteral("-dc"), path});
    if (!gzip.waitForFinished(30000) || gzip.exitCode() != 0) return {};
    return gzip.readAllStandardOutput();
}

// The value of a key of the desktop entry's main group.
QString EntryValue(const QByteArray& entry, const char* key) {
    for (const QByteArray& line : entry.split('\n'))
        if (line.startsWith(QByteArray(key) + '='))
            return QString::fromUtf8(line.mid(qstrlen(key) + 1));
    return {};
}

}  // namespace

class TstLayout : public QObject {
    Q_OBJECT
private slots:
    void installedFile_data() {
        QTest::addColumn<QString>("tree");
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("from");
        for (const QString& tree : Trees()) {
            const char* name = tree == Prefix ? "prefix" : "package";
            for (const TExpected& file : Expected())
                QTest::addRow("%s: %s", name, qPrintable(file.Path))
                    << tree << file.Path << static_cast<int>(file.Kind) << file.From;
        }
    }

    void installedFile() {
        QFETCH(QString, tree);
        QFETCH(QString, path);
        QFETCH(int, kind);
        QFETCH(QString, from);
        const QString file = tree + u'/' + path;
        const QFileInfo info(file);
        QVERIFY2(info.isFile() && !info.isSymLink(), qPrintable(file + QStringLiteral(" missing")));
        const QFile::Permissions dataMode =
            QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther | QFile::WriteOwner;
        const QFile::Permissions programMode =
            dataMode | QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther;
        const QFile::Permissions mode =
            info.permissions() & ~(QFile::ReadUser | QFile::WriteUser | QFile::ExeUser);
        QCOMPARE(mode, static_cast<TKind>(kind) == TKind::Program ? programMode : dataMode);
        const QByteArray bytes = Contents(file);
        QVERIFY(!bytes.isEmpty());
        if (!from.isEmpty()) QCOMPARE(bytes, ReadFile(Source + u'/' + from));

        switch (static_cast<TKind>(kind)) {
            case TKind::Program:
                QVERIFY(
                    bytes.startsWith("\x7f"
                                     "ELF"));
                break;
            case TKind::Manual:
                // ".TH BOSSTIMER 1 " for bosstimer.1.gz
                QVERIFY(bytes.startsWith(
                    ".TH " + QFileInfo(path).fileName().section(u'.', 0, 0).toUpper().toUtf8() +
                    " 1 "));
                QVERIFY(ReadFile(file).startsWith("\x1f\x8b"));
                break;
            case TKind::MenuEntry: {
                QCOMPARE(EntryValue(bytes, "Name"), QStringLiteral("Boss Timer"));
                // It starts the program of this tree and shows the icon installed with it.
                QVERIFY(QFileInfo(tree + QStringLiteral("/bin/") + EntryValue(bytes, "Exec"))
                            .isExecutable());
                const QString icon = EntryValue(bytes, "Icon");
                QCOMPARE(icon, AppId);
                QVERIFY(QFileInfo::exists(tree +
                                          QStringLiteral("/share/icons/hicolor/scalable/apps/") +
                                          icon + QStringLiteral(".svg")));
                break;
            }
            case TKind::Icon:
                if (path.endsWith(QLatin1StringView(".png"))) {
                    const QImage image(file);
                    const int size = QRegularExpression(QStringLiteral("/(\\d+)x\\1/"))
                                         .match(path)
                                         .captured(1)
                                         .toInt();
                    QVERIFY(size > 0);
                    QCOMPARE(image.size(), QSize(size, size));
                } else {
                    QVERIFY(bytes.contains("<svg"));
                }
                break;
            case TKind::AppStream:
                // It names the menu entry installed beside it.
                QVERIFY(bytes.contains("<launchable type=\"desktop-id\">" + AppId.toUtf8() +
                                       ".desktop</launchable>"));
                QVERIFY(QFileInfo::exists(tree + QStringLiteral("/share/applications/") + AppId +
                                          QStringLiteral(".desktop")));
                break;
            case TKind::Lamp:
                QCOMPARE(QImage(file).size(), QSize(17, 16));
                break;
            case TKind::Sound:
                QVERIFY(bytes.startsWith("RIFF") && bytes.mid(8, 4) == "WAVE");
                break;
            case TKind::Settings:
                QVERIFY(bytes.contains("<boss "));
                break;
            case TKind::Document:
                break;
            case TKind::Service:
                // It starts the relay installed beside the program, and is not enabled: the
                // package has nothing in /etc.
                QVERIFY(bytes.contains("\nExecStart=/usr/bin/bosstimer-web "));
                QVERIFY(QFileInfo(tree + QStringLiteral("/bin/bosstimer-web")).isExecutable());
                break;
        }
    }

    // Nothing but the program and the relay in bin/; the package puts nothing outside /usr.
    void nothingElseThere() {
        for (const QString& tree : Trees())
            QCOMPARE(QDir(tree + QStringLiteral("/bin"))
                         .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                     (QStringList{QStringLiteral("bosstimer"), QStringLiteral("bosstimer-web")}));
        QCOMPARE(
            QDir(PackageRoot).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
            QStringList{QStringLiteral("usr")});
    }

    void modulesFromTheInstallation_data() {
        QTest::addColumn<QString>("tree");
        QTest::newRow("prefix") << Prefix;
        QTest::newRow("package") << PackageRoot + QStringLiteral("/usr");
    }

    // The installed program, in a room (the clan module), with the voice on and a timer a
    // minute from its alarm (the sound output and the voice come up ahead of it), maps each
    // module from its installation's lib/bosstimer/modules/, and no other copy of it.
    void modulesFromTheInstallation() {
        QFETCH(QString, tree);
        qunsetenv("BOSSTIMER_MODULE_PATH");
        // The voice's module loads and finds no speech service: none is started for this.
        QTemporaryDir nowhere;
        qputenv("SPEECHD_ADDRESS",
                "unix_socket:" + QFile::encodeName(nowhere.filePath(QStringLiteral("none"))));
        TPrivateBus bus;
        QVERIFY(bus.Start());
        QTemporaryDir dir;
        const QString settings = dir.filePath(QStringLiteral("bosstimer.xml"));
        QVERIFY(WriteFile(settings, R"(<?xml version="1.0" encoding="UTF-8"?>
<settings><lamp on="0"/><sound on="1"/><tabs><page caption="Camp">
<boss name="Imp" x="0" y="0" deltatime="600"/></page></tabs></settings>
)"));
        // The imp appears 150 s from now: its alarm window opens in 30 s.
        const double now = 25569.0 + double(QDateTime::currentMSecsSinceEpoch()) / 86400000.0;
        QVERIFY(WriteFile(
            dir.filePath(QStringLiteral("bosstimer.state")),
            R"({"version":1,"remember":true,"voice":true,"timers":[{"page":"Camp","name":"Imp",)"
            R"("ordinal":0,"kill":)" +
                QByteArray::number(now - 450.0 / 86400.0, 'f', 9) +
                R"(}],"clan":{"broker":"mqtt://127.0.0.1:9","room":"raid","player":"Anna",)"
                R"("user":"","caFile":"","joined":true}})"));
        TRealProgram program;
        QVERIFY(program.Start(tree + QStringLiteral("/bin/bosstimer"),
                              {QStringLiteral("--settings"), settings}, bus.Address));
        const QString modules =
            QFileInfo(tree + QStringLiteral("/lib/bosstimer/modules")).canonicalFilePath();
        QVERIFY2(!modules.isEmpty(),
                 qPrintable(tree + QStringLiteral(": no lib/bosstimer/modules")));
        // The path of every mapping of a module file, whichever folder it came from.
        const auto mappedFrom = [&program](const QString& file) {
            QStringList paths;
            const QByteArray maps = ReadFile(QStringLiteral("/proc/%1/maps").arg(program.Pid()));
            for (const QByteArray& line : maps.split('\n')) {
                const qsizetype at = line.indexOf('/');
                if (at >= 0 && line.endsWith('/' + file.toUtf8()))
                    paths << QString::fromUtf8(line.mid(at));
            }
            paths.removeDuplicates();
            return paths;
        };
        for (const QString& file :
             {QStringLiteral("bosstimer-clan.so"), QStringLiteral("bosstimer-sound.so"),
              QStringLiteral("bosstimer-speech.so")}) {
            QTRY_VERIFY2_WITH_TIMEOUT(!mappedFrom(file).isEmpty(), qPrintable(file), 30000);
            QCOMPARE(mappedFrom(file), QStringList{modules + QLatin1Char('/') + file});
        }
        QTRY_VERIFY_WITH_TIMEOUT(program.Listening(), 30000);
        QVERIFY(::kill(static_cast<pid_t>(program.Pid()), SIGTERM) == 0);
        QVERIFY(program.Process().waitForFinished(30000));
        QCOMPARE(program.Process().exitStatus(), QProcess::NormalExit);
        qunsetenv("SPEECHD_ADDRESS");
    }

    // The program installed into the prefix takes its data from the prefix's share/bosstimer:
    // its first start makes the user's settings from the example there.
    void prefixProgramFindsItsData() {
        TPrivateBus bus;
        QVERIFY(bus.Start());
        QTemporaryDir home;
        TRealProgram program;
        qputenv("HOME", QFile::encodeName(home.path()));
        qunsetenv("XDG_CONFIG_HOME");
        QVERIFY(program.Start(Prefix + QStringLiteral("/bin/bosstimer"), {}, bus.Address));
        QTRY_VERIFY_WITH_TIMEOUT(program.Listening(), 30000);
        QVERIFY(::kill(static_cast<pid_t>(program.Pid()), SIGTERM) == 0);
        QVERIFY(program.Process().waitForFinished(30000));
        QCOMPARE(program.Process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.Process().exitCode(), 0);
        QCOMPARE(ReadFile(home.filePath(QStringLiteral(".config/bosstimer/bosstimer.xml"))),
                 ReadFile(Prefix + QStringLiteral("/share/bosstimer/bosstimer.xml")));
        QCOMPARE(FilesIn(Prefix + QStringLiteral("/bin")),
                 (QStringList{QStringLiteral("bosstimer"), QStringLiteral("bosstimer-web")}));
    }
};

QTEST_GUILESS_MAIN(TstLayout)
#include "tst_layout.moc"
