// bosstimer-web's relay against a real Mosquitto set up as docs/ says, with members speaking
// MQTT through it as a browser's client does (a WebSocket asking for "mqtt", MQTT in binary
// messages, written here byte by byte): what the broker answers comes back unchanged (its
// CONNACK refusing a wrong password too), publishes cross both ways with members straight on
// the broker, the access list stays the broker's, and every bound holds: the subprotocol,
// the number of relays, the size of a message, idle time, an unreachable broker, and the
// bytes held for a side that does not keep up.
#include <signal.h>

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "RelayConnection.h"
#include "RelayServer.h"
#include "WebFixture.h"

using namespace bosstimer;
using namespace bosstimer::test;

Q_DECLARE_METATYPE(QWebSocketProtocol::CloseCode)

namespace {

const QByteArray AnnaOnline = "bosstimer/raid/players/anna";

// A process that prints what a subscriber receives (mosquitto_sub), ready once it is
// subscribed.
class TSubscriberProcess {
public:
    bool Start(const TWebBroker& broker, const QByteArray& user, const QByteArray& filter,
               int count) {
        FProcess.setProcessChannelMode(QProcess::MergedChannels);
        // Line by line, so that "received SUBACK" shows when it happens.
        FProcess.start(
            FindTool(QStringLiteral("stdbuf")),
            {QStringLiteral("-oL"), FindTool(QStringLiteral("mosquitto_sub")), QStringLiteral("-h"),
             QStringLiteral("127.0.0.1"), QStringLiteral("-p"), QString::number(broker.Port()),
             QStringLiteral("--cafile"), broker.File("ca.crt"), QStringLiteral("-u"),
             QString::fromUtf8(user), QStringLiteral("-P"), QString::fromUtf8(Password(user)),
             QStringLiteral("-t"), QString::fromUtf8(filter), QStringLiteral("-C"),
             QString::number(count), QStringLiteral("-v"), QStringLiteral("-d")});
        return QTest::qWaitFor(
                   [this] {
                       FOut += FProcess.readAll();
                       return FOut.contains("received SUBACK") ||
                              FProcess.state() == QProcess::NotRunning;
                   },
                   Wait) &&
               FOut.contains("received SUBACK");
    }
    // The "topic payload" lines printed so far (the debug lines left out).
    QList<QByteArray> Messages() {
        FOut += FProcess.readAll();
        QList<QByteArray> lines;
        for (const QByteArray& line : FOut.split('\n'))
            if (line.startsWith("bosstimer/")) lines << line;
        return lines;
    }
    QProcess& Process() { return FProcess; }

private:
    QProcess FProcess;
    QByteArray FOut;
};

}  // namespace

class TstRelay : public QObject {
    Q_OBJECT

    TWebBroker FBroker;
    QTemporaryDir FPage;
    std::unique_ptr<TRelayServer> FRelay;
    QStringList FLog;

    TRelayOptions Options() const {
        TRelayOptions options;
        options.ListenAddress = QHostAddress::LocalHost;
        options.ListenPort = 0;
        options.BrokerHost = QStringLiteral("127.0.0.1");
        options.BrokerPort = FBroker.WebPort();
        options.Root = FPage.path();
        return options;
    }

    bool StartRelay(const TRelayOptions& options) {
        FRelay =
            std::make_unique<TRelayServer>(options, [this](const QString& line) { FLog << line; });
        QString error;
        if (!FRelay->Start(&error)) {
            qWarning().noquote() << error;
            return false;
        }
        return true;
    }

    QUrl Url() const { return QUrl(QStringLiteral("ws://127.0.0.1:%1/mqtt").arg(FRelay->Port())); }

    // The log's lines about the member whose WebSocket is this.
    QStringList LogOf(TWebMember& member) const {
        const QString peer = QStringLiteral("127.0.0.1:%1").arg(member.LocalPort);
        return FLog.filter(peer + u':');
    }

    // A member through the relay, logged in as user; null when the broker did not accept it.
    std::unique_ptr<TWebMember> Member(const QByteArray& user, quint16 keepAlive = 60,
                                       const std::optional<TMqttWill>& will = std::nullopt) {
        auto member = std::make_unique<TWebMember>();
        if (!member->Open(Url())) return nullptr;
        member->Send(MqttConnectPacket(user + "-web", user, Password(user), keepAlive, will));
        const auto connack = member->Take(MqttConnack);
        if (!connack || connack->Bytes != QByteArray::fromHex("20020000")) return nullptr;
        return member;
    }

    // Boris straight on the broker's TLS port, subscribed to filter.
    std::unique_ptr<TTcpMember> Boris(const QByteArray& filter) {
        auto boris = std::make_unique<TTcpMember>();
        if (!boris->Open(FBroker.Port(), TrustOnly(FBroker.File("ca.crt"))) ||
            !boris->Join("boris", filter))
            return nullptr;
        return boris;
    }

private slots:
    void initTestCase() {
        QVERIFY(FBroker.Start());
        QVERIFY(FPage.isValid());
    }

    void cleanup() {
        FRelay.reset();
        FLog.clear();
    }

    void connectGetsTheBrokersAnswer_data() {
        QTest::addColumn<QByteArray>("user");
        QTest::addColumn<QByteArray>("password");
        QTest::addColumn<QByteArray>("connack");
        QTest::newRow("her password")
            << QByteArray("anna") << Password("anna") << QByteArray::fromHex("20020000");
        QTest::newRow("a wrong password") << QByteArray("anna") << QByteArray("not-her-password")
                                          << QByteArray::fromHex("20020005");
        QTest::newRow("a user the broker does not know")
            << QByteArray("mallory") << QByteArray("whatever") << QByteArray::fromHex("20020005");
    }

    // The member's CONNECT reaches the broker, and the broker's CONNACK comes back byte for
    // byte as the broker gives it to a member on its own port; the relay has no say.
    void connectGetsTheBrokersAnswer() {
        QFETCH(QByteArray, user);
        QFETCH(QByteArray, password);
        QFETCH(QByteArray, connack);
        QVERIFY(StartRelay(Options()));
        const QByteArray connect = MqttConnectPacket(user + "-web", user, password);

        TWebMember member;
        QVERIFY(member.Open(Url()));
        QCOMPARE(member.Socket().subprotocol(), QStringLiteral("mqtt"));
        member.Send(connect);
        const auto answer = member.Take(MqttConnack);
        QVERIFY(answer);
        QCOMPARE(answer->Bytes.toHex(), connack.toHex());

        // The same CONNECT from another client id (one id would take over the other's session).
        TTcpMember direct;
        QVERIFY(direct.Open(FBroker.Port(), TrustOnly(FBroker.File("ca.crt"))));
        direct.Send(MqttConnectPacket(user + "-tls", user, password));
        const auto directAnswer = direct.Take(MqttConnack);
        QVERIFY(directAnswer);
        QCOMPARE(answer->Bytes.toHex(), directAnswer->Bytes.toHex());

        if (connack.endsWith('\0')) {
            // Bytes keep passing both ways.
            member.Send(MqttPingPacket());
            const auto pong = member.Take(MqttPingresp);
            QVERIFY(pong);
            QCOMPARE(pong->Bytes.toHex(), QByteArray("d000"));
            QVERIFY(!member.Closed);
        } else {
            // The broker hangs up after a refusal; so does the relay, saying why.
            QVERIFY(member.WaitClosed());
            QCOMPARE(member.CloseCode, QWebSocketProtocol::CloseCodeNormal);
            QCOMPARE(member.CloseReason, QStringLiteral("broker closed the connection"));
        }
        // One line when the relay opened, one when it ended.
        QTRY_COMPARE_WITH_TIMEOUT(LogOf(member).size(), member.Closed ? 2 : 1, Wait);
    }

    // What a member publishes through the relay reaches a subscriber on the broker
    // (mosquitto_sub), and what another member publishes there reaches the member; a publish
    // the access list forbids is dropped by the broker as it would be from any member.
    void publishCrossesBothWays() {
        QVERIFY(StartRelay(Options()));
        auto anna = Member("anna");
        QVERIFY(anna);
        anna->Send(MqttSubscribePacket(7, "bosstimer/raid/#", 1));
        const auto suback = anna->Take(MqttSuback);
        QVERIFY(suback);
        QCOMPARE(suback->Bytes.toHex(), QByteArray("9003000701"));

        TSubscriberProcess sub;
        QVERIFY(sub.Start(FBroker, "boris", "bosstimer/raid/players/#", 1));
        // Boris's flag is not Anna's to write: the broker drops it, and the next publish is the
        // first one the subscriber sees.
        anna->Send(
            MqttPublishPacket("bosstimer/raid/players/boris", R"({"v":2,"online":false})", 1, 1));
        anna->Send(MqttPublishPacket(AnnaOnline, R"({"v":2,"online":true,"clock":5})", 1, 2));
        // (The relay runs in this thread: the test waits with the event loop running.)
        QTRY_COMPARE_WITH_TIMEOUT(sub.Process().state(), QProcess::NotRunning, Wait);
        QCOMPARE(
            sub.Messages(),
            QList<QByteArray>{R"(bosstimer/raid/players/anna {"v":2,"online":true,"clock":5})"});
        const auto puback = anna->Take(MqttPuback);
        QVERIFY(puback);
        QCOMPARE(puback->Bytes.toHex(), QByteArray("40020001"));

        QVERIFY(RunTool(
            QStringLiteral("mosquitto_pub"),
            {QStringLiteral("-h"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"),
             QString::number(FBroker.Port()), QStringLiteral("--cafile"), FBroker.File("ca.crt"),
             QStringLiteral("-u"), QStringLiteral("boris"), QStringLiteral("-P"),
             QString::fromUtf8(Password("boris")), QStringLiteral("-q"), QStringLiteral("1"),
             QStringLiteral("-t"), QStringLiteral("bosstimer/raid/players/boris"),
             QStringLiteral("-m"), QStringLiteral(R"({"v":2,"online":true,"clock":9})")}));
        // Anna's own publish comes back to her first, then Boris's.
        QList<QByteArray> seen;
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                while (auto publish = anna->Take(MqttPublish, 0))
                    seen << publish->Topic() + ' ' + publish->Payload();
                return seen.size() >= 2;
            }(),
            Wait);
        QCOMPARE(seen, (QList<QByteArray>{
                           R"(bosstimer/raid/players/anna {"v":2,"online":true,"clock":5})",
                           R"(bosstimer/raid/players/boris {"v":2,"online":true,"clock":9})"}));
    }

    void handshake_data() {
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QByteArray>("asked");
        QTest::addColumn<QByteArray>("status");
        QTest::addColumn<QByteArray>("answered");
        QTest::newRow("mqtt") << QByteArray("/mqtt") << QByteArray("mqtt")
                              << QByteArray("HTTP/1.1 101 ") << QByteArray("mqtt");
        QTest::newRow("mqtt among others")
            << QByteArray("/mqtt?client=page") << QByteArray("wamp, mqtt")
            << QByteArray("HTTP/1.1 101 ") << QByteArray("mqtt");
        QTest::newRow("another path") << QByteArray("/ws") << QByteArray("mqtt")
                                      << QByteArray("HTTP/1.1 404 ") << QByteArray();
        QTest::newRow("a folder of the page") << QByteArray("/mqtt/") << QByteArray("mqtt")
                                              << QByteArray("HTTP/1.1 404 ") << QByteArray();
    }

    // The handshake's answer as it is on the wire: a browser's MQTT client asks for "mqtt"
    // and gives up on an answer that does not name it.
    void handshake() {
        QFETCH(QByteArray, path);
        QFETCH(QByteArray, asked);
        QFETCH(QByteArray, status);
        QFETCH(QByteArray, answered);
        QVERIFY(StartRelay(Options()));
        TRawWebSocket raw;
        const QByteArray head = raw.Handshake(FRelay->Port(), path, asked);
        QVERIFY2(head.startsWith(status), head.constData());
        QByteArray protocol;
        for (const QByteArray& line : head.split('\n'))
            if (line.toLower().startsWith("sec-websocket-protocol:"))
                protocol = line.mid(line.indexOf(':') + 1).trimmed();
        QCOMPARE(protocol, answered);
    }

    void refused_data() {
        QTest::addColumn<QStringList>("subprotocols");
        QTest::addColumn<int>("maxConnections");
        QTest::addColumn<QWebSocketProtocol::CloseCode>("code");
        QTest::addColumn<QString>("reason");
        QTest::newRow("no subprotocol")
            << QStringList() << 5 << QWebSocketProtocol::CloseCodeProtocolError
            << QStringLiteral("subprotocol mqtt required");
        QTest::newRow("another subprotocol") << QStringList{QStringLiteral("mqttv3.1")} << 5
                                             << QWebSocketProtocol::CloseCodeProtocolError
                                             << QStringLiteral("subprotocol mqtt required");
        QTest::newRow("beyond --max-connections") << QStringList{QStringLiteral("mqtt")} << 2
                                                  << QWebSocketProtocol::CloseCodePolicyViolated
                                                  << QStringLiteral("too many connections");
    }

    // Two members are in; the third WebSocket is closed with a code and reason a page can
    // show, logged as a refusal, and never reaches the broker. A place that frees up is
    // taken again.
    void refused() {
        QFETCH(QStringList, subprotocols);
        QFETCH(int, maxConnections);
        QFETCH(QWebSocketProtocol::CloseCode, code);
        QFETCH(QString, reason);
        TRelayOptions options = Options();
        options.MaxConnections = maxConnections;
        QVERIFY(StartRelay(options));
        auto first = Member("anna");
        auto second = Member("boris");
        QVERIFY(first && second);

        TWebMember third;
        third.Open(Url(), subprotocols);
        QVERIFY(third.WaitClosed());
        QCOMPARE(third.CloseCode, code);
        QCOMPARE(third.CloseReason, reason);
        QCOMPARE(FRelay->Connections(), 2);
        QTRY_COMPARE_WITH_TIMEOUT(LogOf(third).size(), 1, Wait);
        QVERIFY2(LogOf(third).first().contains(subprotocols.isEmpty() || maxConnections > 2
                                                   ? QStringLiteral("mqtt")
                                                   : QStringLiteral("--max-connections")),
                 qPrintable(LogOf(third).first()));

        first.reset();
        QTRY_COMPARE_WITH_TIMEOUT(FRelay->Connections(), 1, Wait);
        QVERIFY(Member("anna"));
    }

    // A message of exactly --max-message bytes passes; one byte more closes the WebSocket
    // with 1009, and the broker's connection with it (the member's will is published).
    void messageOverTheBoundCloses() {
        TRelayOptions options = Options();
        options.MaxMessage = 1024;
        QVERIFY(StartRelay(options));
        auto boris = Boris(AnnaOnline);
        QVERIFY(boris);
        auto anna = Member("anna", 60, TMqttWill{AnnaOnline, R"({"v":2,"online":false})"});
        QVERIFY(anna);

        // A PUBLISH of 1024 bytes: 3 of header, 29 of topic with its length, 992 of payload.
        const QByteArray payload(992, 'x');
        const QByteArray fits = MqttPublishPacket(AnnaOnline, payload);
        QCOMPARE(fits.size(), 1024);
        anna->Send(fits);
        auto got = boris->Take(MqttPublish);
        QVERIFY(got);
        QCOMPARE(got->Payload(), payload);

        anna->Send(MqttPublishPacket(AnnaOnline, payload + 'y'));
        QVERIFY(anna->WaitClosed());
        QCOMPARE(anna->CloseCode, QWebSocketProtocol::CloseCodeTooMuchData);
        got = boris->Take(MqttPublish);
        QVERIFY(got);
        QCOMPARE(got->Payload(), QByteArray(R"({"v":2,"online":false})"));
        QTRY_COMPARE_WITH_TIMEOUT(FRelay->Connections(), 0, Wait);
    }

    // A relay with no byte either way for --idle-timeout is closed on both sides: the member
    // is told, and the broker, losing the connection without a DISCONNECT, sends the will.
    void idleRelayCloses() {
        TRelayOptions options = Options();
        options.IdleSeconds = 1;
        QVERIFY(StartRelay(options));
        auto boris = Boris(AnnaOnline);
        QVERIFY(boris);
        // No keep-alive: the member itself never pings.
        auto anna = Member("anna", 0, TMqttWill{AnnaOnline, R"({"v":2,"online":false})"});
        QVERIFY(anna);
        QVERIFY(anna->WaitClosed());
        QCOMPARE(anna->CloseCode, QWebSocketProtocol::CloseCodeGoingAway);
        QCOMPARE(anna->CloseReason, QStringLiteral("idle for 1 s"));
        const auto will = boris->Take(MqttPublish);
        QVERIFY(will);
        QCOMPARE(will->Payload(), QByteArray(R"({"v":2,"online":false})"));
        QTRY_COMPARE_WITH_TIMEOUT(LogOf(*anna).size(), 2, Wait);
    }

    void brokerUnreachable_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("reason");
        QTest::newRow("nothing listens on the port")
            << 0 << QStringLiteral("broker unreachable: connection refused");
        QTest::newRow("the port never answers TLS")
            << 1 << QStringLiteral("broker unreachable: no answer in 1 s");
        QTest::newRow("a certificate from another authority")
            << 2 << QStringLiteral("broker unreachable: TLS handshake failed");
    }

    // The WebSocket opens, the broker cannot be reached, and the member is told so with 1011
    // and a reason; the log says which broker and why.
    void brokerUnreachable() {
        QFETCH(int, kind);
        QFETCH(QString, reason);
        TRelayOptions options = Options();
        options.ConnectSeconds = 1;
        QTcpServer silent;  // accepts TCP, and then says nothing
        if (kind == 0) {
            options.BrokerPort = FreeTcpPort();
        } else if (kind == 1) {
            QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
            options.BrokerTls = true;
            options.BrokerPort = silent.serverPort();
        } else {
            options.BrokerTls = true;
            options.BrokerPort = FBroker.Port();
            options.BrokerCa = FBroker.File("other-ca.crt");
        }
        QVERIFY(StartRelay(options));
        TWebMember member;
        QVERIFY(member.Open(Url()));
        member.Send(MqttConnectPacket("anna-web", "anna", Password("anna")));
        QVERIFY(member.WaitClosed());
        QCOMPARE(member.CloseCode, QWebSocketProtocol::CloseCodeBadOperation);
        QCOMPARE(member.CloseReason, reason);
        QTRY_COMPARE_WITH_TIMEOUT(LogOf(member).size(), 2, Wait);
        QVERIFY2(
            LogOf(member).last().contains(QStringLiteral("127.0.0.1:%1").arg(options.BrokerPort)),
            qPrintable(LogOf(member).last()));
    }

    // With the broker stopped (SIGSTOP), a member that keeps sending fills what the kernel
    // holds and then the relay's buffer for the broker; at its bound the relay stops reading
    // the member, and holds no more than the bound and one read. Once the broker runs again
    // every message arrives, in order.
    void memberWaitsForASlowBroker() {
        TRelayOptions options = Options();
        options.BufferBytes = 64 * 1024;
        options.MaxMessage = 16 * 1024;
        QVERIFY(StartRelay(options));
        auto boris = Boris("bosstimer/raid/bosses/+/anna");
        QVERIFY(boris);
        auto anna = Member("anna");
        QVERIFY(anna);

        const int count = 2400;  // 36 MB: more than the kernel's buffers on both sides hold
        const qint64 pid = FBroker.Broker().Pid();
        QVERIFY(pid > 0 && ::kill(static_cast<pid_t>(pid), SIGSTOP) == 0);
        for (int i = 0; i < count; ++i)
            anna->Send(MqttPublishPacket("bosstimer/raid/bosses/p.orc.1/anna",
                                         QByteArray::number(i).leftJustified(15000, '.')));
        const bool paused = QTest::qWaitFor([this] { return FRelay->PausedMembers() == 1; }, 60000);
        QVERIFY(::kill(static_cast<pid_t>(pid), SIGCONT) == 0);
        QVERIFY2(paused,
                 qPrintable(QStringLiteral("held for the broker: %1").arg(FRelay->PeakToBroker())));

        int next = 0;
        (void)QTest::qWaitFor(
            [&] {
                while (auto publish = boris->Take(MqttPublish, 0)) {
                    if (publish->Payload().left(publish->Payload().indexOf('.')).toInt() != next)
                        return true;  // out of order: compared below
                    ++next;
                }
                return next == count;
            },
            60000);
        QCOMPARE(next, count);
        QVERIFY2(FRelay->PeakToBroker() <= options.BufferBytes + 64 * 1024 + options.MaxMessage,
                 qPrintable(QString::number(FRelay->PeakToBroker())));
    }

    // A member that stops reading: the relay holds at most its bound for it and stops reading
    // the broker (the broker keeps the rest); once the member reads again every message
    // arrives, in order.
    void brokerWaitsForASlowMember() {
        TRelayOptions options = Options();
        options.BufferBytes = 64 * 1024;
        QVERIFY(StartRelay(options));
        TRawWebSocket anna;
        QVERIFY(anna.Handshake(FRelay->Port(), "/mqtt", "mqtt").startsWith("HTTP/1.1 101 "));
        TMqttStream in;
        auto next = [&](quint8 type) -> std::optional<TMqttPacket> {
            std::optional<TMqttPacket> packet;
            (void)QTest::qWaitFor(
                [&] {
                    in.Add(anna.ReadBinary());
                    packet = in.Next();
                    return packet.has_value();
                },
                Wait);
            return packet && packet->Type == type ? packet : std::nullopt;
        };
        anna.SendBinary(MqttConnectPacket("anna-raw", "anna", Password("anna")));
        QVERIFY(next(MqttConnack));
        anna.SendBinary(MqttSubscribePacket(1, "bosstimer/raid/bosses/+/boris", 0));
        QVERIFY(next(MqttSuback));
        // From here the member reads nothing: its socket takes 4 KiB and leaves the rest to
        // the kernel.
        anna.Socket().setReadBufferSize(4096);

        TTcpMember boris;
        QVERIFY(boris.Open(FBroker.Port(), TrustOnly(FBroker.File("ca.crt"))));
        boris.Send(MqttConnectPacket("boris-direct", "boris", Password("boris")));
        QVERIFY(boris.Take(MqttConnack));
        const int count = 2400;
        for (int i = 0; i < count; ++i)
            boris.Send(MqttPublishPacket("bosstimer/raid/bosses/p.orc.1/boris",
                                         QByteArray::number(i).leftJustified(15000, '.')));
        QVERIFY2(QTest::qWaitFor([this] { return FRelay->PausedBrokers() == 1; }, 60000),
                 qPrintable(QStringLiteral("held for the member: %1").arg(FRelay->PeakToMember())));

        anna.Socket().setReadBufferSize(0);
        int received = 0;
        bool inOrder = true;
        (void)QTest::qWaitFor(
            [&] {
                in.Add(anna.ReadBinary());
                while (auto publish = in.Next()) {
                    if (publish->Type != MqttPublish) continue;
                    inOrder = inOrder &&
                              publish->Payload().left(publish->Payload().indexOf('.')).toInt() ==
                                  received;
                    ++received;
                }
                return received == count;
            },
            60000);
        QCOMPARE(received, count);
        QVERIFY(inOrder);
        QVERIFY2(FRelay->PeakToMember() <= options.BufferBytes + 64 * 1024 + 16,
                 qPrintable(QString::number(FRelay->PeakToMember())));
    }
};

QTEST_GUILESS_MAIN(TstRelay)
#include "tst_relay.moc"
