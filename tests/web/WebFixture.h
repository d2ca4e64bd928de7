#pragma once
// What the relay's tests share: a Mosquitto set up as docs/ says (Debian's stock
// mosquitto.conf including bosstimer-clan.conf and bosstimer-web.conf, the example access list,
// a certificate from a test authority, passwords for anna and boris), a page folder, and three
// kinds of member: a WebSocket member (Qt WebSockets, as a browser), a member straight over
// TCP or TLS to the broker, and a raw WebSocket written byte by byte for what a Qt client
// hides (the handshake's answer, a member that stops reading).
#include <QCryptographicHash>
#include <QDir>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QWebSocket>
#include <QWebSocketHandshakeOptions>
#include <random>

#include "MosquittoBroker.h"
#include "MqttBytes.h"

namespace bosstimer::test {

// Generous bounds for waiting on events (never on time): a loaded machine is slow.
inline constexpr int Wait = 20000;

inline QString Docs(const char* name) {
    return QStringLiteral(BOSSTIMER_DOCS_DIR "/mosquitto/") + QLatin1StringView(name);
}

inline QByteArray Password(const QByteArray& user) {
    return user + "-secret-1";
}

inline quint16 FreeTcpPort() {
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

// The broker as docs/mosquitto and docs/web.md set it up on the relay's machine: TLS on Port()
// for the desktop program, plain on loopback at WebPort() for the relay.
class TWebBroker {
public:
    bool Start() {
        if (FindTool(QStringLiteral("mosquitto")).isEmpty()) {
            qWarning("mosquitto is not installed (scripts/install-deps installs it)");
            return false;
        }
        if (!MakeCertificates(FBroker.Dir())) return false;
        bool first = true;
        for (const QByteArray& user : {QByteArray("anna"), QByteArray("boris")}) {
            QStringList arguments{QStringLiteral("-b"), FBroker.File(QStringLiteral("passwords")),
                                  QString::fromUtf8(user), QString::fromUtf8(Password(user))};
            if (std::exchange(first, false)) arguments.prepend(QStringLiteral("-c"));
            if (!RunTool(QStringLiteral("mosquitto_passwd"), arguments)) return false;
        }
        FWebPort = FreeTcpPort();
        const QString stock = DebianStockConfig();
        const QString web = ConfigFromDocs(
            Docs("bosstimer-web.conf"),
            {{QStringLiteral("listener"), QStringLiteral("listener %1 127.0.0.1").arg(FWebPort)}});
        return !stock.isEmpty() && web.contains(QLatin1StringView("\nlistener ")) &&
               FBroker.WriteFile(
                   QStringLiteral("conf.d/bosstimer-clan.conf"),
                   ClanConfigFromDocs(Docs("bosstimer-clan.conf"), Docs("acl.example"))) &&
               FBroker.WriteFile(QStringLiteral("conf.d/bosstimer-web.conf"), web) &&
               FBroker.Start(stock) && WaitForPort(FWebPort);
    }

    TMosquittoBroker& Broker() { return FBroker; }
    quint16 Port() const { return static_cast<quint16>(FBroker.Port()); }
    quint16 WebPort() const { return FWebPort; }
    QString File(const char* name) const { return FBroker.File(QLatin1StringView(name)); }

private:
    static bool WaitForPort(quint16 port) {
        return QTest::qWaitFor(
            [port] {
                QTcpSocket socket;
                socket.connectToHost(QHostAddress::LocalHost, port);
                return socket.waitForConnected(200);
            },
            Wait);
    }

    TMosquittoBroker FBroker;
    quint16 FWebPort = 0;
};

// TLS settings that trust only the authority in caFile.
inline QSslConfiguration TrustOnly(const QString& caFile) {
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setCaCertificates(QSslCertificate::fromPath(caFile));
    return tls;
}

// Something that receives MQTT packets, however they arrive.
class TPacketSink {
public:
    QList<TMqttPacket> Packets;

    // The first packet of this type received (waiting for it), removed from the list.
    std::optional<TMqttPacket> Take(quint8 type, int timeout = Wait) {
        std::optional<TMqttPacket> found;
        (void)QTest::qWaitFor(
            [&] {
                for (qsizetype i = 0; i < Packets.size(); ++i) {
                    if (Packets[i].Type == type) {
                        found = Packets.takeAt(i);
                        return true;
                    }
                }
                return false;
            },
            timeout);
        return found;
    }

protected:
    void Received(const QByteArray& bytes) {
        FStream.Add(bytes);
        Packets += FStream.All();
    }

private:
    TMqttStream FStream;
};

// A member as a browser is one: a WebSocket asking for the subprotocol "mqtt" (unless told
// otherwise), MQTT in binary messages.
class TWebMember : public TPacketSink {
public:
    explicit TWebMember(const QSslConfiguration& tls = QSslConfiguration()) {
        if (!tls.isNull()) FSocket.setSslConfiguration(tls);
        QObject::connect(&FSocket, &QWebSocket::binaryMessageReceived,
                         [this](const QByteArray& bytes) { Received(bytes); });
        QObject::connect(&FSocket, &QWebSocket::connected,
                         [this] { LocalPort = FSocket.localPort(); });
        QObject::connect(&FSocket, &QWebSocket::disconnected, [this] {
            Closed = true;
            CloseCode = FSocket.closeCode();
            CloseReason = FSocket.closeReason();
        });
    }

    // Opens url and waits for the handshake; false when the socket closed instead.
    bool Open(const QUrl& url, const QStringList& subprotocols = {QStringLiteral("mqtt")}) {
        QWebSocketHandshakeOptions options;
        options.setSubprotocols(subprotocols);
        FSocket.open(url, options);
        (void)QTest::qWaitFor(
            [this] { return FSocket.state() == QAbstractSocket::ConnectedState || Closed; }, Wait);
        return FSocket.state() == QAbstractSocket::ConnectedState;
    }

    void Send(const QByteArray& bytes) { FSocket.sendBinaryMessage(bytes); }
    bool WaitClosed() {
        return QTest::qWaitFor([this] { return Closed; }, Wait);
    }
    QWebSocket& Socket() { return FSocket; }

    bool Closed = false;
    quint16 LocalPort = 0;  // the port the WebSocket had, kept after it closes
    QWebSocketProtocol::CloseCode CloseCode = QWebSocketProtocol::CloseCodeNormal;
    QString CloseReason;

private:
    QWebSocket FSocket;
};

// A member straight on the broker's port, over TCP or (with tls) TLS.
class TTcpMember : public TPacketSink {
public:
    TTcpMember() {
        QObject::connect(FSocket.get(), &QTcpSocket::readyRead,
                         [this] { Received(FSocket->readAll()); });
    }

    bool Open(quint16 port, const QSslConfiguration& tls = QSslConfiguration()) {
        if (!tls.isNull()) {
            auto* socket = new QSslSocket;
            socket->setSslConfiguration(tls);
            FSocket.reset(socket);
            QObject::connect(FSocket.get(), &QTcpSocket::readyRead,
                             [this] { Received(FSocket->readAll()); });
            socket->connectToHostEncrypted(QStringLiteral("127.0.0.1"), port);
            return socket->waitForEncrypted(Wait);
        }
        FSocket->connectToHost(QHostAddress::LocalHost, port);
        return FSocket->waitForConnected(Wait);
    }

    void Send(const QByteArray& bytes) { FSocket->write(bytes); }
    QTcpSocket& Socket() { return *FSocket; }

    // CONNECT as user and SUBSCRIBE to filter at QoS 0; true once both are granted.
    bool Join(const QByteArray& user, const QByteArray& filter) {
        Send(MqttConnectPacket(user + "-direct", user, Password(user)));
        const auto connack = Take(MqttConnack);
        if (!connack || connack->Body != QByteArray::fromHex("0000")) return false;
        Send(MqttSubscribePacket(1, filter, 0));
        const auto suback = Take(MqttSuback);
        return suback && suback->Body == QByteArray::fromHex("000100");
    }

private:
    std::unique_ptr<QTcpSocket> FSocket = std::make_unique<QTcpSocket>();
};

// A WebSocket written byte by byte over plain TCP: the handshake's answer as it is on the wire,
// masked binary frames out, frames in parsed only when the test reads them.
class TRawWebSocket {
public:
    // Sends the handshake for path, asking for subprotocols (none when empty), and waits for
    // the whole answer's head; returns it (empty when none came).
    QByteArray Handshake(quint16 port, const QByteArray& path, const QByteArray& subprotocols) {
        FSocket.connectToHost(QHostAddress::LocalHost, port);
        if (!FSocket.waitForConnected(Wait)) return {};
        QByteArray request = "GET " + path +
                             " HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\n"
                             "Connection: Upgrade\r\nSec-WebSocket-Version: 13\r\n"
                             "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n";
        if (!subprotocols.isEmpty()) request += "Sec-WebSocket-Protocol: " + subprotocols + "\r\n";
        FSocket.write(request + "\r\n");
        (void)QTest::qWaitFor(
            [this] {
                FSocket.waitForReadyRead(50);
                return FSocket.peek(65536).contains("\r\n\r\n") ||
                       FSocket.state() != QAbstractSocket::ConnectedState;
            },
            Wait);
        const QByteArray head = FSocket.peek(65536);
        const qsizetype end = head.indexOf("\r\n\r\n");
        if (end < 0) return head;
        FSocket.read(end + 4);
        return head.left(end + 4);
    }

    // One binary frame, masked as a client's must be.
    void SendBinary(const QByteArray& payload) {
        QByteArray frame(1, char(0x82));
        const qsizetype size = payload.size();
        if (size < 126) {
            frame.append(static_cast<char>(0x80 | size));
        } else if (size < 65536) {
            frame.append(char(0x80 | 126))
                .append(static_cast<char>(size >> 8))
                .append(static_cast<char>(size & 0xff));
        } else {
            frame.append(char(0x80 | 127));
            for (int i = 7; i >= 0; --i)
                frame.append(static_cast<char>((quint64(size) >> (8 * i)) & 0xff));
        }
        const QByteArray mask = QByteArray::fromHex("a1b2c3d4");
        frame += mask;
        QByteArray masked = payload;
        for (qsizetype i = 0; i < masked.size(); ++i)
            masked[i] = static_cast<char>(masked[i] ^ mask[i % 4]);
        FSocket.write(frame + masked);
    }

    // Reads what has arrived and returns the payloads of the whole binary frames among it;
    // the close frame's code, when one came, in CloseCode.
    QByteArray ReadBinary() {
        FIn += FSocket.readAll();
        QByteArray payloads;
        for (;;) {
            if (FIn.size() < 2) break;
            const quint8 opcode = static_cast<quint8>(FIn[0]) & 0x0f;
            qsizetype length = static_cast<quint8>(FIn[1]) & 0x7f;
            qsizetype at = 2;
            if (length == 126) {
                if (FIn.size() < 4) break;
                length = (quint8(FIn[2]) << 8) | quint8(FIn[3]);
                at = 4;
            } else if (length == 127) {
                if (FIn.size() < 10) break;
                length = 0;
                for (int i = 0; i < 8; ++i) length = (length << 8) | quint8(FIn[2 + i]);
                at = 10;
            }
            if (FIn.size() < at + length) break;
            const QByteArray payload = FIn.mid(at, length);
            FIn.remove(0, at + length);
            if (opcode == 0x2 || opcode == 0x0) payloads += payload;
            if (opcode == 0x8 && payload.size() >= 2)
                CloseCode = (quint8(payload[0]) << 8) | quint8(payload[1]);
        }
        return payloads;
    }

    QTcpSocket& Socket() { return FSocket; }
    int CloseCode = 0;

private:
    QTcpSocket FSocket;
    QByteArray FIn;
};

}  // namespace bosstimer::test
