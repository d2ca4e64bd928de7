// The page's files as bosstimer-web serves them, request by request on the wire: only regular
// files inside the page's folder, whatever the path says or how it is encoded, each with its
// type and the security headers of a page without inline script; the bounds of connections
// that are not WebSockets.
#include <QDir>
#include <QFile>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include "PageServer.h"
#include "RelayServer.h"
#include "TestSupport.h"
#include "WebFixture.h"

using namespace bosstimer;
using namespace bosstimer::test;

namespace {

// One answer as read off the wire. Headers keeps the order and any repeats in which the relay sent
// them.
struct TAnswer {
    QByteArray Status;  // the status line
    QList<std::pair<QByteArray, QByteArray>> Headers;
    QByteArray Body;

    // HTTP header names ignore case, so the lookup does too. The first match wins, and a missing
    // header gives an empty value, the same as one sent empty.
    QByteArray Header(const QByteArray& name) const {
        for (const auto& [key, value] : Headers)
            if (key.compare(name, Qt::CaseInsensitive) == 0) return value;
        return {};
    }
};

// The whole answers in bytes, one after another; head: answers to HEAD, which have no body
// whatever their Content-Length says.
QList<TAnswer> SplitAnswers(QByteArray bytes, bool head = false) {
    // Stops at the first answer that is not whole and drops its bytes, so a cut-off answer shows
    // up only as a smaller count. The callers therefore check the size before they look inside.
    QList<TAnswer> answers;
    for (;;) {
        const qsizetype end = bytes.indexOf("\r\n\r\n");
        if (end < 0) break;
        TAnswer answer;
        // Splitting at '\n' leaves a '\r' at the end of lines; trimmed() takes it off here and
        // below.
        const QList<QByteArray> lines = bytes.left(end).split('\n');
        answer.Status = lines.first().trimmed();
        for (qsizetype i = 1; i < lines.size(); ++i) {
            // Only the first colon separates name from value, so a value with colons of its own,
            // such as "img-src 'self' data:", stays whole.
            const qsizetype colon = lines[i].indexOf(':');
            answer.Headers.append(
                {lines[i].left(colon).trimmed(), lines[i].mid(colon + 1).trimmed()});
        }
        // A missing Content-Length counts as 0. For HEAD on app.js the header says 16 but no body
        // follows; without the flag the loop would wait for those 16 bytes and lose the answer.
        const qsizetype length = head ? 0 : answer.Header("Content-Length").toLongLong();
        // The 4 is the blank line "\r\n\r\n" that ends the head.
        if (bytes.size() < end + 4 + length) break;
        answer.Body = bytes.mid(end + 4, length);
        bytes.remove(0, end + 4 + length);
        answers.append(answer);
    }
    return answers;
}

}  // namespace

// QtTest runs initTestCase() once, then each test, with file() once per row of file_data(), and
// cleanup() after every run. The folder is shared by all of them; the relay and its log are new
// each time.
class TstPageFiles : public QObject {
    Q_OBJECT

    QTemporaryDir FDir;
    // The folder served as root. It lies one level below FDir, so that "outside" can be its
    // neighbour, reachable by a single "..".
    QString FPage;
    std::unique_ptr<TRelayServer> FRelay;
    QStringList FLog;

    // Takes the options by value and overwrites the address, ports and root; whatever else a test
    // has set, such as its limits, is kept.
    bool StartRelay(TRelayOptions options = {}) {
        options.ListenAddress = QHostAddress::LocalHost;
        // Port 0 lets the system choose a free one; the tests ask FRelay->Port() for the real
        // number.
        options.ListenPort = 0;
        options.BrokerPort = FreeTcpPort();
        options.Root = FPage;
        FRelay =
            std::make_unique<TRelayServer>(options, [this](const QString& line) { FLog << line; });
        QString error;
        const bool started = FRelay->Start(&error);
        if (!started) qWarning().noquote() << error;
        return started;
    }

    // Sends bytes on a new connection and returns everything that came back until the relay
    // closed it.
    QByteArray Exchange(const QByteArray& request) {
        // The request must make the relay close the connection, by "Connection: close" or by an
        // error that ends it; otherwise this waits for the whole of Wait.
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, FRelay->Port());
        QByteArray received;
        QObject::connect(&socket, &QTcpSocket::readyRead, [&] { received += socket.readAll(); });
        // The socket may still be connecting: Qt keeps the bytes and sends them once the
        // connection stands.
        socket.write(request);
        (void)QTest::qWaitFor([&] { return socket.state() == QAbstractSocket::UnconnectedState; },
                              Wait);
        // A timeout is not reported here: the caller gets what has arrived so far, and its own
        // checks fail on it.
        return received + socket.readAll();
    }

    // Returns void because QVERIFY leaves the function with a bare return.
    static void Write(const QString& path, const QByteArray& bytes) {
        QVERIFY(QDir().mkpath(QFileInfo(path).path()));
        QVERIFY(WriteFile(path, bytes));
    }

private slots:
    void initTestCase() {
        QVERIFY(FDir.isValid());
        FPage = FDir.filePath(QStringLiteral("page"));
        const QString outside = FDir.filePath(QStringLiteral("outside"));
        Write(FPage + QStringLiteral("/index.html"), "<!doctype html><title>Room</title>\n");
        Write(FPage + QStringLiteral("/app.js"), "console.log(1);\n");
        Write(FPage + QStringLiteral("/style.css"), "body { margin: 0 }\n");
        // The length is given because the first byte is NUL, which would end a C string at once:
        // two bytes, a space and "board" make 8.
        Write(FPage + QStringLiteral("/board.xyz"), QByteArray("\x00\x01 board", 8));
        Write(FPage + QStringLiteral("/sub/page.html"), "<p>sub</p>\n");
        Write(FPage + QStringLiteral("/.hidden"), "hidden\n");
        Write(FPage + QStringLiteral("/Доска.html"), "<p>доска</p>\n");
        QVERIFY(QDir().mkpath(FPage + QStringLiteral("/sub/empty")));
        Write(outside + QStringLiteral("/secret.txt"), "top secret\n");
        // Three links: one stays in the folder and must be served, the other two, to a file and to
        // a folder, lead out of it and must not be.
        QVERIFY(
            QFile::link(FPage + QStringLiteral("/app.js"), FPage + QStringLiteral("/inside.js")));
        QVERIFY(QFile::link(outside + QStringLiteral("/secret.txt"),
                            FPage + QStringLiteral("/out.txt")));
        QVERIFY(QFile::link(outside, FPage + QStringLiteral("/outdir")));
    }

    // The relay goes first, so that anything it logs while closing is cleared too and the next
    // test starts with an empty log.
    void cleanup() {
        FRelay.reset();
        FLog.clear();
    }

    void file_data() {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<QByteArray>("status");
        QTest::addColumn<QByteArray>("type");
        QTest::addColumn<QByteArray>("body");
        const QByteArray html = "text/html; charset=utf-8";
        const QByteArray js = "text/javascript; charset=utf-8";
        const QByteArray text = "text/plain; charset=utf-8";
        const QByteArray index = "<!doctype html><title>Room</title>\n";
        const QByteArray notFound = "404 Not Found\n";
        // The body is a QByteArray, not a C string, so that the one beginning with NUL arrives
        // whole.
        auto row = [](const char* name, const char* method, const char* target, const char* status,
                      const QByteArray& type, const QByteArray& body) {
            QTest::newRow(name) << QByteArray(method) << QByteArray(target) << QByteArray(status)
                                << type << body;
        };
        row("the folder's index", "GET", "/", "200 OK", html, index);
        row("a query", "GET", "/index.html?room=raid", "200 OK", html, index);
        // %69 is "i", so this names index.html.
        row("a letter percent-encoded", "GET", "/%69ndex.html", "200 OK", html, index);
        row("script", "GET", "/app.js", "200 OK", js, "console.log(1);\n");
        row("style", "GET", "/style.css", "200 OK", "text/css; charset=utf-8",
            "body { margin: 0 }\n");
        row("a type nobody knows", "GET", "/board.xyz", "200 OK", "application/octet-stream",
            QByteArray("\x00\x01 board", 8));
        row("a file in a folder", "GET", "/sub/page.html", "200 OK", html, "<p>sub</p>\n");
        row("a link inside the folder", "GET", "/inside.js", "200 OK", js, "console.log(1);\n");
        row("a Cyrillic name", "GET", "/%D0%94%D0%BE%D1%81%D0%BA%D0%B0.html", "200 OK", html,
            "<p>доска</p>\n");
        // The secret file does exist at this path, so a 404 here means the path was refused, not
        // that nothing was found.
        row("..", "GET", "/../outside/secret.txt", "404 Not Found", text, notFound);
        row("%2e%2e", "GET", "/%2e%2e/outside/secret.txt", "404 Not Found", text, notFound);
        row("%2E%2E", "GET", "/%2E%2E/outside/secret.txt", "404 Not Found", text, notFound);
        // %2f decodes to "/", which gives /sub/../../outside/secret.txt: up from sub, up from the
        // page, into the neighbour.
        row("..%2f", "GET", "/sub/..%2f..%2foutside/secret.txt", "404 Not Found", text, notFound);
        // Resolved, this would be the page's own index.html; ".." is refused even when it leads
        // nowhere outside.
        row(".. that stays inside", "GET", "/sub/%2e%2e/index.html", "404 Not Found", text,
            notFound);
        row("a link to a file outside", "GET", "/out.txt", "404 Not Found", text, notFound);
        row("a link to a folder outside", "GET", "/outdir/secret.txt", "404 Not Found", text,
            notFound);
        row("a hidden file", "GET", "/.hidden", "404 Not Found", text, notFound);
        row("a folder", "GET", "/sub", "404 Not Found", text, notFound);
        row("a folder without index", "GET", "/sub/empty/", "404 Not Found", text, notFound);
        row("no such file", "GET", "/missing.js", "404 Not Found", text, notFound);
        row("an absolute path", "GET", "//etc/passwd", "404 Not Found", text, notFound);
        // Cut at the NUL, the name would be index.html, which exists; the answer must still be
        // 404.
        row("a NUL", "GET", "/index.html%00.js", "404 Not Found", text, notFound);
        row("HEAD", "HEAD", "/app.js", "200 OK", js, {});
        row("POST", "POST", "/", "405 Method Not Allowed", text, "405 Method Not Allowed\n");
    }

    void file() {
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, target);
        QFETCH(QByteArray, status);
        QFETCH(QByteArray, type);
        QFETCH(QByteArray, body);
        QVERIFY(StartRelay());
        QByteArray request = method + ' ' + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
        if (method == "POST") request += "Content-Length: 0\r\n";
        const QByteArray bytes = Exchange(request + "Connection: close\r\n\r\n");
        const QList<TAnswer> answers = SplitAnswers(bytes, method == "HEAD");
        QCOMPARE(answers.size(), 1);
        const TAnswer& answer = answers.first();
        QCOMPARE(answer.Status, "HTTP/1.1 " + status);
        QCOMPARE(answer.Header("Content-Type"), type);
        QCOMPARE(answer.Body, body);
        if (method == "HEAD") {
            // "console.log(1);\n" is 16 bytes: HEAD states the length that GET would send.
            QCOMPARE(answer.Header("Content-Length"), QByteArray("16"));
            // SplitAnswers() does not look for a body after HEAD, so the raw bytes are checked:
            // nothing may follow the blank line.
            QVERIFY(bytes.endsWith("\r\n\r\n"));
        }
        if (method == "POST") QCOMPARE(answer.Header("Allow"), QByteArray("GET, HEAD"));
        // Every answer, found or not, holds the page to its own origin.
        QCOMPARE(answer.Header("Content-Security-Policy"),
                 QByteArray("default-src 'self'; connect-src 'self'; script-src 'self'; "
                            "style-src 'self'; img-src 'self' data:; font-src 'self'; "
                            "media-src 'self'; object-src 'none'; base-uri 'none'; "
                            "form-action 'self'; frame-ancestors 'none'"));
        QCOMPARE(answer.Header("X-Content-Type-Options"), QByteArray("nosniff"));
        QCOMPARE(answer.Header("Referrer-Policy"), QByteArray("no-referrer"));
        QCOMPARE(answer.Header("X-Frame-Options"), QByteArray("DENY"));
    }

    // A browser keeps its connection for the next file: requests sent together are answered
    // in order on the one connection.
    void requestsOnOneConnection() {
        QVERIFY(StartRelay());
        // Only the last request asks to close, so the connection must also survive the 404 in the
        // middle.
        const QList<TAnswer> answers = SplitAnswers(
            Exchange("GET /app.js HTTP/1.1\r\nHost: a\r\n\r\n"
                     "GET /missing HTTP/1.1\r\nHost: a\r\n\r\n"
                     "GET /style.css HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n"));
        QCOMPARE(answers.size(), 3);
        QCOMPARE(answers[0].Body, QByteArray("console.log(1);\n"));
        QCOMPARE(answers[1].Status, QByteArray("HTTP/1.1 404 Not Found"));
        QCOMPARE(answers[2].Body, QByteArray("body { margin: 0 }\n"));
    }

    // A head that never ends within 16 KiB is answered 431 and the connection closed.
    void headTooLarge() {
        QVERIFY(StartRelay());
        // 20000 bytes exceed the 16384 allowed, and the request ends without a blank line, so only
        // its size can bring the answer.
        const QList<TAnswer> answers =
            SplitAnswers(Exchange("GET / HTTP/1.1\r\nX-Long: " + QByteArray(20000, 'a') + "\r\n"));
        QCOMPARE(answers.size(), 1);
        QCOMPARE(answers.first().Status,
                 QByteArray("HTTP/1.1 431 Request Header Fields Too Large"));
    }

    // --max-http-connections connections that say nothing hold every place: the next is
    // closed at once and logged; after --request-timeout of silence the relay closes the
    // silent ones, and a request is answered again.
    void silentConnectionsAreBounded() {
        TRelayOptions options;
        options.MaxHttpConnections = 2;
        options.RequestSeconds = 1;
        QVERIFY(StartRelay(options));
        QTcpSocket first;
        QTcpSocket second;
        for (QTcpSocket* socket : {&first, &second}) {
            socket->connectToHost(QHostAddress::LocalHost, FRelay->Port());
            QVERIFY(socket->waitForConnected(Wait));
        }
        // waitForConnected() shows only the client's side. The relay must have counted both before
        // the third comes, or the third could take a free place.
        QTRY_COMPARE_WITH_TIMEOUT(FRelay->OtherConnections(), 2, Wait);
        QTcpSocket third;
        third.connectToHost(QHostAddress::LocalHost, FRelay->Port());
        QTRY_COMPARE_WITH_TIMEOUT(third.state(), QAbstractSocket::UnconnectedState, Wait);
        // The log line tells a refusal for want of places from a close after silence, which would
        // leave the third socket in the same state.
        QTRY_COMPARE_WITH_TIMEOUT(FLog.filter(QStringLiteral("--max-http-connections")).size(), 1,
                                  Wait);

        QTRY_COMPARE_WITH_TIMEOUT(first.state(), QAbstractSocket::UnconnectedState, Wait);
        QTRY_COMPARE_WITH_TIMEOUT(second.state(), QAbstractSocket::UnconnectedState, Wait);
        // Both places must be free again before the next request, or it would be turned away like
        // the third.
        QTRY_COMPARE_WITH_TIMEOUT(FRelay->OtherConnections(), 0, Wait);
        const QList<TAnswer> answers =
            SplitAnswers(Exchange("GET /app.js HTTP/1.1\r\nConnection: close\r\n\r\n"));
        QCOMPARE(answers.size(), 1);
        QCOMPARE(answers.first().Status, QByteArray("HTTP/1.1 200 OK"));
    }
};

// No window is needed, so the test runs on a QCoreApplication and without a display.
QTEST_GUILESS_MAIN(TstPageFiles)
#include "tst_pagefiles.moc"
