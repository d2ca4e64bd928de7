// bosstimer-web as an administrator runs it: the command line (every bound with its default in
// --help, a clear error naming the option for a value it does not take, the files it cannot
// use named at start), and the program over TLS with a certificate from a test authority,
// in front of a broker it reaches over TLS too: the page over https, WebSockets over wss, one
// log line per WebSocket opened, refused and ended, and SIGTERM closing every WebSocket.
#include <signal.h>

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "TestSupport.h"
#include "WebFixture.h"

using namespace bosstimer::test;

namespace {

const QString Program = QStringLiteral(BOSSTIMER_WEB_PROGRAM);

// The program's environment: its texts as written (Russian), or in English.
QProcessEnvironment Environment(bool english = false) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("LANGUAGE"));
    env.remove(QStringLiteral("LC_MESSAGES"));
    env.remove(QStringLiteral("LANG"));
    env.insert(QStringLiteral("LC_ALL"),
               english ? QStringLiteral("en_US.UTF-8") : QStringLiteral("C.UTF-8"));
    if (english) env.insert(QStringLiteral("LANGUAGE"), QStringLiteral("en"));
    return env;
}

struct TRun {
    int ExitCode = -1;
    QString Out;
    QString Err;
};

// Runs the program to its end.
TRun Run(const QStringList& arguments, bool english = false) {
    QProcess process;
    process.setProcessEnvironment(Environment(english));
    process.start(Program, arguments);
    TRun run;
    if (!process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished();
        return run;
    }
    run.ExitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.Out = QString::fromUtf8(process.readAllStandardOutput());
    run.Err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

}  // namespace

class TstProgram : public QObject {
    Q_OBJECT

    QTemporaryDir FDir;
    QString FPage;

private slots:
    void initTestCase() {
        QVERIFY(QFileInfo(Program).isExecutable());
        FPage = FDir.filePath(QStringLiteral("page"));
        QVERIFY(QDir().mkpath(FPage));
        QVERIFY(WriteFile(FPage + QStringLiteral("/index.html"),
                          "<!doctype html><title>Room</title>\n"));
        QVERIFY(WriteFile(FDir.filePath(QStringLiteral("not-pem.txt")), "just text\n"));
    }

    void helpSaysEveryDefault_data() {
        QTest::addColumn<QString>("option");
        QTest::addColumn<QString>("value");
        QTest::newRow("listen") << QStringLiteral("--listen <ADDRESS:PORT>")
                                << QStringLiteral("127.0.0.1:8080");
        QTest::newRow("broker") << QStringLiteral("--broker <URL>")
                                << QStringLiteral("mqtt://127.0.0.1:1883");
        QTest::newRow("max-connections")
            << QStringLiteral("--max-connections <N>") << QStringLiteral("500");
        QTest::newRow("max-http-connections")
            << QStringLiteral("--max-http-connections <N>") << QStringLiteral("100");
        QTest::newRow("max-message")
            << QStringLiteral("--max-message <BYTES>") << QStringLiteral("524288");
        QTest::newRow("buffer") << QStringLiteral("--buffer <BYTES>") << QStringLiteral("262144");
        QTest::newRow("idle-timeout")
            << QStringLiteral("--idle-timeout <SECONDS>") << QStringLiteral("300");
        QTest::newRow("connect-timeout")
            << QStringLiteral("--connect-timeout <SECONDS>") << QStringLiteral("10");
        QTest::newRow("request-timeout")
            << QStringLiteral("--request-timeout <SECONDS>") << QStringLiteral("10");
    }

    // --help lists the option, and its paragraph says the default.
    void helpSaysEveryDefault() {
        QFETCH(QString, option);
        QFETCH(QString, value);
        for (bool english : {false, true}) {
            const TRun run = Run({QStringLiteral("--help")}, english);
            QCOMPARE(run.ExitCode, 0);
            const qsizetype at = run.Out.indexOf(option);
            QVERIFY2(at >= 0, qPrintable(run.Out));
            const qsizetype next = run.Out.indexOf(QStringLiteral("\n  -"), at);
            const QString paragraph = run.Out.mid(at, next - at).simplified();
            QVERIFY2(paragraph.contains(value), qPrintable(paragraph));
            QVERIFY2(paragraph.contains(english ? QStringLiteral("default")
                                                : QStringLiteral("по умолчанию")),
                     qPrintable(paragraph));
        }
    }

    void version() {
        const TRun run = Run({QStringLiteral("--version")});
        QCOMPARE(run.ExitCode, 0);
        QCOMPARE(run.Out, QStringLiteral("bosstimer-web " BOSSTIMER_VERSION "\n"));
    }

    void commandLineRefused_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QStringList>("named");
        auto row = [](const char* name, const QStringList& arguments, const QStringList& named) {
            QTest::newRow(name) << arguments << named;
        };
        row("not an address", {QStringLiteral("--listen"), QStringLiteral("nowhere")},
            {QStringLiteral("--listen"), QStringLiteral("nowhere")});
        row("a port too big", {QStringLiteral("--listen"), QStringLiteral("127.0.0.1:70000")},
            {QStringLiteral("--listen"), QStringLiteral("127.0.0.1:70000")});
        row("a host name to listen on",
            {QStringLiteral("--listen"), QStringLiteral("example.org:80")},
            {QStringLiteral("--listen"), QStringLiteral("example.org:80")});
        row("not MQTT", {QStringLiteral("--broker"), QStringLiteral("http://127.0.0.1:1883")},
            {QStringLiteral("--broker"), QStringLiteral("http://127.0.0.1:1883")});
        row("a password in the broker's address",
            {QStringLiteral("--broker"), QStringLiteral("mqtt://anna:secret@127.0.0.1:1883")},
            {QStringLiteral("--broker")});
        row("authorities without TLS",
            {QStringLiteral("--broker-ca"), QStringLiteral("/etc/ssl/certs/ca-certificates.crt")},
            {QStringLiteral("--broker-ca"), QStringLiteral("mqtts://")});
        row("a certificate without its key",
            {QStringLiteral("--cert"), QStringLiteral("server.crt")},
            {QStringLiteral("--cert"), QStringLiteral("--key")});
        row("plain on every address", {QStringLiteral("--listen"), QStringLiteral("*:8443")},
            {QStringLiteral("*:8443"), QStringLiteral("--cert"), QStringLiteral("--plain")});
        row("no connections", {QStringLiteral("--max-connections"), QStringLiteral("0")},
            {QStringLiteral("--max-connections"), QStringLiteral("0")});
        row("a word for seconds", {QStringLiteral("--idle-timeout"), QStringLiteral("soon")},
            {QStringLiteral("--idle-timeout"), QStringLiteral("soon")});
        row("an argument too many", {QStringLiteral("extra")}, {QStringLiteral("extra")});
        row("an unknown option", {QStringLiteral("--no-such-option")},
            {QStringLiteral("no-such-option")});
    }

    // Status 2, nothing started, and the error names the option and the value it took.
    void commandLineRefused() {
        QFETCH(QStringList, arguments);
        QFETCH(QStringList, named);
        const TRun run = Run(arguments);
        QCOMPARE(run.ExitCode, 2);
        QVERIFY(run.Out.isEmpty());
        const QString firstLine = run.Err.section(u'\n', 0, 0);
        for (const QString& name : named) QVERIFY2(firstLine.contains(name), qPrintable(run.Err));
    }

    void startRefused_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("named");
        const QString missing = FDir.filePath(QStringLiteral("missing"));
        const QString text = FDir.filePath(QStringLiteral("not-pem.txt"));
        QTest::newRow("no page folder")
            << QStringList{QStringLiteral("--root"), missing} << missing;
        QTest::newRow("no certificate file")
            << QStringList{QStringLiteral("--cert"), missing, QStringLiteral("--key"), text}
            << missing;
        QTest::newRow("a certificate file without one")
            << QStringList{QStringLiteral("--cert"), text, QStringLiteral("--key"), text} << text;
        QTest::newRow("authorities that are not")
            << QStringList{QStringLiteral("--broker"), QStringLiteral("mqtts://127.0.0.1:8883"),
                           QStringLiteral("--broker-ca"), text}
            << text;
    }

    // Status 1, and the error names the file.
    void startRefused() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, named);
        QStringList all{QStringLiteral("--listen"),
                        QStringLiteral("127.0.0.1:%1").arg(FreeTcpPort()), QStringLiteral("--root"),
                        FPage};
        const TRun run = Run(all + arguments);
        QCOMPARE(run.ExitCode, 1);
        QVERIFY2(run.Err.contains(named), qPrintable(run.Err));
    }

    // A key that is not one, and a port someone else holds.
    void startRefusedKeyAndPort() {
        QTemporaryDir certificates;
        QVERIFY(MakeCertificates(certificates.path()));
        const QString text = FDir.filePath(QStringLiteral("not-pem.txt"));
        TRun run = Run({QStringLiteral("--root"), FPage, QStringLiteral("--cert"),
                        certificates.filePath(QStringLiteral("server.crt")),
                        QStringLiteral("--key"), text});
        QCOMPARE(run.ExitCode, 1);
        QVERIFY2(run.Err.contains(text), qPrintable(run.Err));

        QTcpServer holder;
        QVERIFY(holder.listen(QHostAddress::LocalHost, 0));
        const QString address = QStringLiteral("127.0.0.1:%1").arg(holder.serverPort());
        run = Run({QStringLiteral("--root"), FPage, QStringLiteral("--listen"), address});
        QCOMPARE(run.ExitCode, 1);
        QVERIFY2(run.Err.contains(address), qPrintable(run.Err));
    }

    // The whole way as a member's browser goes, over TLS on both sides.
    void wssAndHttps() {
        TWebBroker broker;
        QVERIFY(broker.Start());
        const quint16 port = FreeTcpPort();
        QProcess relay;
        relay.setProcessEnvironment(Environment());
        relay.start(Program, {QStringLiteral("--listen"), QStringLiteral("127.0.0.1:%1").arg(port),
                              QStringLiteral("--root"), FPage, QStringLiteral("--cert"),
                              broker.File("server.crt"), QStringLiteral("--key"),
                              broker.File("server.key"), QStringLiteral("--broker"),
                              QStringLiteral("mqtts://127.0.0.1:%1").arg(broker.Port()),
                              QStringLiteral("--broker-ca"), broker.File("ca.crt"),
                              QStringLiteral("--max-connections"), QStringLiteral("1")});
        QString log;
        auto readLog = [&] { log += QString::fromUtf8(relay.readAllStandardError()); };
        QTRY_VERIFY_WITH_TIMEOUT(
            (readLog(), log.contains(QStringLiteral("https://127.0.0.1:%1/").arg(port))), Wait);
        const QSslConfiguration tls = TrustOnly(broker.File("ca.crt"));

        // The page over https, with its headers.
        QNetworkAccessManager web;
        QNetworkRequest request(QUrl(QStringLiteral("https://127.0.0.1:%1/").arg(port)));
        request.setSslConfiguration(tls);
        std::unique_ptr<QNetworkReply> reply(web.get(request));
        QTRY_VERIFY_WITH_TIMEOUT(reply->isFinished(), Wait);
        QCOMPARE(reply->error(), QNetworkReply::NoError);
        QCOMPARE(reply->readAll(), QByteArray("<!doctype html><title>Room</title>\n"));
        QVERIFY(reply->rawHeader("Content-Security-Policy").startsWith("default-src 'self';"));

        // A member over wss; the relay reaches the broker over TLS with the test authority.
        TWebMember anna(tls);
        QVERIFY(anna.Open(QUrl(QStringLiteral("wss://127.0.0.1:%1/mqtt").arg(port))));
        QCOMPARE(anna.Socket().subprotocol(), QStringLiteral("mqtt"));
        anna.Send(MqttConnectPacket("anna-web", "anna", Password("anna")));
        const auto connack = anna.Take(MqttConnack);
        QVERIFY(connack);
        QCOMPARE(connack->Bytes.toHex(), QByteArray("20020000"));

        // A browser that does not trust the certificate gets no page and no WebSocket.
        TWebMember stranger(TrustOnly(broker.File("other-ca.crt")));
        QVERIFY(!stranger.Open(QUrl(QStringLiteral("wss://127.0.0.1:%1/mqtt").arg(port))));

        // --max-connections 1: the next WebSocket is refused, and the log says so.
        TWebMember boris(tls);
        boris.Open(QUrl(QStringLiteral("wss://127.0.0.1:%1/mqtt").arg(port)));
        QVERIFY(boris.WaitClosed());
        QCOMPARE(boris.CloseReason, QStringLiteral("too many connections"));

        // SIGTERM: every WebSocket is told, and the program ends well.
        QVERIFY(::kill(static_cast<pid_t>(relay.processId()), SIGTERM) == 0);
        QVERIFY(anna.WaitClosed());
        QCOMPARE(anna.CloseCode, QWebSocketProtocol::CloseCodeGoingAway);
        QCOMPARE(anna.CloseReason, QStringLiteral("relay stopping"));
        QTRY_COMPARE_WITH_TIMEOUT(relay.state(), QProcess::NotRunning, Wait);
        QCOMPARE(relay.exitStatus(), QProcess::NormalExit);
        QCOMPARE(relay.exitCode(), 0);
        readLog();

        // One line for Anna's opening and one for its end; one for Boris's refusal.
        const QString annaPeer = QStringLiteral("127.0.0.1:%1:").arg(anna.LocalPort);
        const QString borisPeer = QStringLiteral("127.0.0.1:%1:").arg(boris.LocalPort);
        const QStringList lines = log.split(u'\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.filter(annaPeer).size(), 2);
        QCOMPARE(lines.filter(borisPeer).size(), 1);
        QVERIFY2(lines.filter(borisPeer).first().contains(QStringLiteral("--max-connections")),
                 qPrintable(log));
        QVERIFY2(
            lines.filter(annaPeer).last().contains(QStringLiteral("программа останавливается")),
            qPrintable(log));
    }
};

QTEST_GUILESS_MAIN(TstProgram)
#include "tst_program.moc"
