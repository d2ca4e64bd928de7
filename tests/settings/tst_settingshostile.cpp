// Files no settings file is: only a regular file is read (a link is followed to its target),
// never more than the size limit and one byte of anything, and a document with more pages or
// bosses than the window is built for is refused whole. Every file is made here, at test time.

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTest>
#include <cstring>

#include "SettingsTestSupport.h"

using namespace bosstimer;
using bosstimer::test::ErrorOf;
using bosstimer::test::ReadFile;
using bosstimer::test::SettingsFile;
using bosstimer::test::WriteFile;

namespace {

// The largest settings file the program reads.
constexpr qint64 SizeLimit = 16 * 1024 * 1024;

const QByteArray Small = R"(<?xml version="1.0" encoding="UTF-8"?>
<settings>
  <lamp on="1"/>
  <sound on="0"/>
  <tabs>
    <page caption="Only">
      <boss name="Slime" x="0" y="0" deltatime="300"/>
    </page>
  </tabs>
</settings>
)";

// `pages` pages with `perPage` bosses each, and `extra` more bosses on the last page.
QByteArray ManyPages(int pages, int perPage, int extra = 0) {
    QByteArray xml = "<?xml version=\"1.0\"?>\n<settings><lamp on=\"0\"/><tabs>\n";
    int boss = 0;
    for (int p = 0; p < pages; ++p) {
        xml += "<page caption=\"P" + QByteArray::number(p) + "\">";
        const int count = perPage + (p == pages - 1 ? extra : 0);
        for (int b = 0; b < count; ++b, ++boss)
            xml += "<boss name=\"B" + QByteArray::number(boss) +
                   "\" x=\"0\" y=\"0\" deltatime=\"60\"/>";
        xml += "</page>\n";
    }
    return xml + "</tabs></settings>\n";
}

// A listening Unix socket at `path`; its descriptor, -1 when it could not be made.
int ListenAt(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (static_cast<std::size_t>(name.size()) >= sizeof address.sun_path) return -1;
    std::memcpy(address.sun_path, name.constData(), static_cast<std::size_t>(name.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0) return -1;
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, 1) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

class TestSettingsHostile : public QObject {
    Q_OBJECT

private slots:
    void notRegularFileIsRefused_data();
    void notRegularFileIsRefused();
    void linkToRegularFileLoads();
    void neverReadsPastTheLimit();
    void tooManyIsRefused_data();
    void tooManyIsRefused();
};

void TestSettingsHostile::notRegularFileIsRefused_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("said");
    QTest::newRow("named pipe") << QStringLiteral("fifo") << QStringLiteral("a named pipe");
    QTest::newRow("link to a named pipe")
        << QStringLiteral("link-fifo") << QStringLiteral("a named pipe");
    QTest::newRow("link to /dev/zero") << QStringLiteral("zero") << QStringLiteral("a device");
    QTest::newRow("link to /dev/null") << QStringLiteral("null") << QStringLiteral("a device");
    QTest::newRow("folder") << QStringLiteral("folder") << QStringLiteral("a folder");
    QTest::newRow("socket") << QStringLiteral("socket") << QStringLiteral("a socket");
}

// The open does not wait (a pipe with no writer would block it for ever), nothing is read,
// and the message names the file and what it is. The file is left as it was.
void TestSettingsHostile::notRegularFileIsRefused() {
    QFETCH(QString, kind);
    QFETCH(QString, said);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bosstimer.xml"));
    const QByteArray name = QFile::encodeName(path);
    int socket = -1;
    if (kind == QLatin1String("fifo")) {
        QCOMPARE(::mkfifo(name.constData(), 0600), 0);
    } else if (kind == QLatin1String("link-fifo")) {
        const QByteArray target = QFile::encodeName(dir.filePath(QStringLiteral("pipe")));
        QCOMPARE(::mkfifo(target.constData(), 0600), 0);
        QVERIFY(QFile::link(QString::fromLocal8Bit(target), path));
    } else if (kind == QLatin1String("zero")) {
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), path));
    } else if (kind == QLatin1String("null")) {
        QVERIFY(QFile::link(QStringLiteral("/dev/null"), path));
    } else if (kind == QLatin1String("folder")) {
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("bosstimer.xml")));
    } else {
        socket = ListenAt(path);
        QVERIFY(socket >= 0);
    }
    struct stat before {};
    QCOMPARE(::lstat(name.constData(), &before), 0);

    TSettingsDocument doc;
    const QString error = ErrorOf([&] { doc.LoadFromFile(path); });
    if (socket >= 0) ::close(socket);
    QVERIFY2(error.startsWith(path + QStringLiteral(": cannot open the settings: it is ")),
             qPrintable(error));
    QVERIFY2(error.contains(said + QStringLiteral(", not a regular file")), qPrintable(error));
    QVERIFY(!doc.Loaded());
    doc.Write(true, true);  // a document not loaded writes nothing

    struct stat after {};
    QCOMPARE(::lstat(name.constData(), &after), 0);
    QCOMPARE(after.st_mode, before.st_mode);
    QCOMPARE(after.st_ino, before.st_ino);
}

// A link to a regular file reads the target, and saving writes the target in place of itself:
// the link stays a link.
void TestSettingsHostile::linkToRegularFileLoads() {
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("real.xml"));
    QVERIFY(WriteFile(target, Small));
    const QString path = dir.filePath(QStringLiteral("bosstimer.xml"));
    QVERIFY(QFile::link(target, path));

    TSettingsDocument doc;
    QCOMPARE(ErrorOf([&] { doc.LoadFromFile(path); }), QString());
    QVERIFY(doc.Loaded());
    QCOMPARE(doc.LampState(), std::optional<bool>(true));
    doc.Write(false, true);
    QVERIFY(QFileInfo(path).isSymLink());
    QByteArray expected = Small;
    expected.replace(R"(<lamp on="1"/>)", R"(<lamp on="0"/>)");
    expected.replace(R"(<sound on="0"/>)", R"(<sound on="1"/>)");
    QCOMPARE(ReadFile(target), expected);
}

// A file that grows while it is read, or says it is shorter than it is, still gives no more
// than the limit and one byte: here a sparse file of exactly the limit is read whole, and one
// byte more is refused for its size.
void TestSettingsHostile::neverReadsPastTheLimit() {
    QTemporaryDir dir;
    const QString path = SettingsFile(dir, Small);
    for (const qint64 size : {SizeLimit, SizeLimit + 1}) {
        QFile file(path);
        QVERIFY(file.resize(size));  // the rest is zero bytes, which the parser refuses
        TSettingsDocument doc;
        const QString error = ErrorOf([&] { doc.LoadFromFile(path); });
        const bool tooLarge = error.contains(QStringLiteral("the file is larger than"));
        QVERIFY2(tooLarge == (size > SizeLimit), qPrintable(error));
        QVERIFY(!tooLarge || !doc.Loaded());
    }
}

void TestSettingsHostile::tooManyIsRefused_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("said");  // "" when the file loads
    const int maxPages = TSettingsDocument::MaxPages;
    const int maxBosses = TSettingsDocument::MaxBosses;
    QTest::newRow("as many pages as allowed") << ManyPages(maxPages, 0) << QString();
    QTest::newRow("one page more") << ManyPages(maxPages + 1, 0)
                                   << QStringLiteral("the file has 1001 pages, more than the 1000");
    QTest::newRow("as many bosses as allowed") << ManyPages(10, maxBosses / 10) << QString();
    QTest::newRow("one boss more")
        << ManyPages(10, maxBosses / 10, 1)
        << QStringLiteral("the file has 10001 bosses, more than the 10000");
    QTest::newRow("far too many bosses on one page")
        << ManyPages(1, 3 * maxBosses)
        << QStringLiteral("the file has 30000 bosses, more than the 10000");
}

// Refused before anything is built: not loaded, so never written.
void TestSettingsHostile::tooManyIsRefused() {
    QFETCH(QByteArray, content);
    QFETCH(QString, said);
    QTemporaryDir dir;
    const QString path = SettingsFile(dir, content);
    TSettingsDocument doc;
    const QString error = ErrorOf([&] { doc.LoadFromFile(path); });
    if (said.isEmpty()) {
        QCOMPARE(error, QString());
        QVERIFY(doc.Loaded());
        return;
    }
    QVERIFY2(error.startsWith(path + QStringLiteral(": ")), qPrintable(error));
    QVERIFY2(error.contains(said), qPrintable(error));
    QVERIFY(!doc.Loaded());
    doc.Write(true, true);
    QCOMPARE(ReadFile(path), content);
}

QTEST_GUILESS_MAIN(TestSettingsHostile)
#include "tst_settingshostile.moc"
