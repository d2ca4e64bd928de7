/*
 * Accepts raw TCP connections, decides from the first request's head who serves them, and moves
 * WebSockets from handshake to relay. A descriptor goes from the door to Incoming, then Sort,
 * which hands the socket to the page server, to Answer or to Qt's WebSocket server; NewWebSockets
 * later matches the finished handshake to its socket and builds the relay, and Finished retires
 * it. FWaiting, FHandshakes, FRelays and FRefusing record which stage a connection is in, and the
 * limits and the Idle signal depend on them. Start must succeed before connections come, because
 * it prepares the page server and the TLS settings they use.
 */
#include "RelayServer.h"

#include <unistd.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTimer>
#include <QWebSocket>
#include <algorithm>

#include "PageServer.h"
#include "RelayConnection.h"

namespace bosstimer {

namespace {

// The largest head of a first request (request line and headers); a browser's is about 1 KiB.
constexpr qsizetype MaxHead = 16 * 1024;
// What a connection at the door may hold unread.
constexpr qint64 DoorBuffer = 64 * 1024;

// Has the same form as the key NewWebSockets builds from a QWebSocket's address and port; the
// lookup in FHandshakes works only while both go through AddressText.
QString PeerOf(const QTcpSocket* socket) {
    return AddressText(socket->peerAddress(), socket->peerPort());
}

// An empty result means either an empty file or one that could not be opened, and only the second
// sets error. Callers therefore test both, which needs error to be empty when they call.
QByteArray ReadWhole(const QString& path, QString* error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QCoreApplication::translate("RelayServer", "Не удалось прочитать %1: %2")
                     .arg(path, file.errorString());
        return {};
    }
    return file.readAll();
}

// The value of a header in a request's head (names compared without case); empty when absent.
QByteArray HeaderValue(const QList<QByteArray>& lines, const QByteArray& name) {
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        // A line without a colon, or starting with one, has no name and is skipped. The head was
        // split at '\n', so trimming the value also drops the '\r' left at its end.
        if (colon > 0 && lines[i].left(colon).trimmed().compare(name, Qt::CaseInsensitive) == 0)
            return lines[i].mid(colon + 1).trimmed();
    }
    return {};
}

// Why a relay ended, as the log says it.
QString EndText(const TRelayConnection& relay, const TRelayOptions& o) {
    const QString broker = (o.BrokerTls ? QStringLiteral("mqtts://") : QStringLiteral("mqtt://")) +
                           o.BrokerHost + u':' + QString::number(o.BrokerPort);
    switch (relay.Why()) {
        case TRelayEnd::MemberClosed:
            return QCoreApplication::translate("RelayServer", "участник закрыл соединение");
        case TRelayEnd::MemberLost:
            return QCoreApplication::translate("RelayServer",
                                               "соединение с участником оборвалось (%1)")
                .arg(relay.Detail());
        case TRelayEnd::MemberTooBig:
            return QCoreApplication::translate("RelayServer",
                                               "сообщение участника больше --max-message (%1)")
                .arg(o.MaxMessage);
        case TRelayEnd::MemberText:
            return QCoreApplication::translate(
                "RelayServer", "участник прислал текстовый кадр, а MQTT идёт в двоичных");
        case TRelayEnd::BrokerClosed:
            return QCoreApplication::translate("RelayServer", "брокер закрыл соединение");
        case TRelayEnd::BrokerUnreachable:
            return QCoreApplication::translate("RelayServer", "брокер %1 недоступен: %2")
                .arg(broker, relay.Detail());
        case TRelayEnd::BrokerTimeout:
            return QCoreApplication::translate("RelayServer", "брокер %1 не ответил за %2 с")
                .arg(broker)
                .arg(o.ConnectSeconds);
        case TRelayEnd::BrokerLost:
            return QCoreApplication::translate("RelayServer",
                                               "соединение с брокером оборвалось: %1")
                .arg(relay.Detail());
        case TRelayEnd::Idle:
            return QCoreApplication::translate("RelayServer", "ни байта за %1 с")
                .arg(o.IdleSeconds);
        case TRelayEnd::Stopping:
            return QCoreApplication::translate("RelayServer", "программа останавливается");
        // NewWebSockets gives these two reasons to relays it puts in FRefusing, and Finished
        // writes its closing line only for relays from FRelays. They are listed instead of a
        // default so that a compiler can warn about a new reason without a text.
        case TRelayEnd::Full:
        case TRelayEnd::NoSubprotocol:
            break;
    }
    return {};
}

}  // namespace

// The listening socket: each accepted connection goes to the server as it is.
class TRelayServer::TDoor : public QTcpServer {
public:
    explicit TDoor(std::function<void(qintptr)> incoming) : FIncoming(std::move(incoming)) {}

protected:
    // Replaces QTcpServer's own handling, which would make a plain QTcpSocket and queue it.
    // Passing on the bare descriptor lets Incoming choose between a plain and a TLS socket.
    void incomingConnection(qintptr descriptor) override { FIncoming(descriptor); }

private:
    std::function<void(qintptr)> FIncoming;
};

TRelayServer::TRelayServer(TRelayOptions options, TLog log, QObject* parent)
    : QObject(parent),
      FOptions(std::move(options)),
      FLog(std::move(log)),
      FDoor(std::make_unique<TDoor>([this](qintptr descriptor) { Incoming(descriptor); })),
      FWebSockets(QStringLiteral("bosstimer-web"), QWebSocketServer::NonSecureMode) {
    // Browsers' MQTT clients ask for the subprotocol "mqtt" and give up on a handshake whose
    // answer does not name it.
    FWebSockets.setSupportedSubprotocols({QStringLiteral("mqtt")});
    // The option is in seconds and Qt takes milliseconds: 10 becomes 10000. This limit takes over
    // once Sort has deleted the socket's own timer.
    FWebSockets.setHandshakeTimeout(FOptions.RequestSeconds * 1000);
    FWebSockets.setMaxPendingConnections(std::max(FOptions.MaxHttpConnections, 30));
    connect(&FWebSockets, &QWebSocketServer::newConnection, this, &TRelayServer::NewWebSockets);
}

// Relays are deleted here, while the server's members still exist. Sockets still waiting are
// children of the server and go later, in QObject's destructor.
TRelayServer::~TRelayServer() {
    FDoor->close();
    // The relays go before the sockets the door still has.
    for (TRelayConnection* relay : FRelays) delete relay;
    for (TRelayConnection* relay : FRefusing) delete relay;
}

// Listening comes last, so a failure in an earlier step leaves no open port, and no connection can
// arrive before FPages and the TLS configurations are ready. The string behind error must be empty
// on entry, since the file checks below read it to tell a failure from an empty file.
bool TRelayServer::Start(QString* error) {
    const QFileInfo root(FOptions.Root);
    if (!root.isDir()) {
        *error = QCoreApplication::translate("RelayServer", "Нет папки страницы %1 (--root).")
                     .arg(FOptions.Root);
        return false;
    }
    FPages = new TPageServer(root.canonicalFilePath(), this);

    if (!FOptions.Certificate.isEmpty()) {
        const QByteArray certificates = ReadWhole(FOptions.Certificate, error);
        // Only a file that could not be opened stops here, keeping ReadWhole's message. An empty
        // one goes on to the chain check, which reports that it has no certificate.
        if (certificates.isEmpty() && !error->isEmpty()) return false;
        const QList<QSslCertificate> chain = QSslCertificate::fromData(certificates, QSsl::Pem);
        if (chain.isEmpty()) {
            *error = QCoreApplication::translate("RelayServer",
                                                 "В %1 нет сертификата в формате PEM (--cert).")
                         .arg(FOptions.Certificate);
            return false;
        }
        const QByteArray keyBytes = ReadWhole(FOptions.Key, error);
        if (keyBytes.isEmpty() && !error->isEmpty()) return false;
        QSslKey key;
        // QSslKey must be told the algorithm and is null when the bytes do not fit it, so each is
        // tried until one loads. No passphrase is given, so an encrypted key ends as null too.
        for (QSsl::KeyAlgorithm algorithm : {QSsl::Rsa, QSsl::Ec, QSsl::Dsa}) {
            key = QSslKey(keyBytes, algorithm, QSsl::Pem, QSsl::PrivateKey);
            if (!key.isNull()) break;
        }
        if (key.isNull()) {
            *error = QCoreApplication::translate(
                         "RelayServer",
                         "В %1 нет закрытого ключа, который можно прочесть: нужен PEM, RSA или EC, "
                         "без пароля (--key).")
                         .arg(FOptions.Key);
            return false;
        }
        // The first certificate in the file must be the server's own, with intermediates after it.
        // Expiry is only logged and the start goes on.
        if (chain.first().expiryDate() < QDateTime::currentDateTimeUtc()) {
            Log(QCoreApplication::translate(
                    "RelayServer",
                    "Сертификат %1 истёк %2: браузеры не откроют страницу, пока его не заменят.")
                    .arg(FOptions.Certificate, chain.first().expiryDate().toString(Qt::ISODate)));
        }
        FServerTls = QSslConfiguration::defaultConfiguration();
        FServerTls.setLocalCertificateChain(chain);
        FServerTls.setPrivateKey(key);
        // On the server side this concerns the browser's certificate: none is asked for.
        FServerTls.setPeerVerifyMode(QSslSocket::VerifyNone);
        FServerTls.setProtocol(QSsl::TlsV1_2OrLater);
        // Sort looks for a text head ending in an empty line, so HTTP/1.1 is the only protocol
        // offered; HTTP/2 sends binary frames.
        FServerTls.setAllowedNextProtocols({QByteArray(QSslConfiguration::NextProtocolHttp1_1)});
        FTls = true;
    }

    if (FOptions.BrokerTls) {
        FBrokerTls = QSslConfiguration::defaultConfiguration();
        FBrokerTls.setProtocol(QSsl::TlsV1_2OrLater);
        FBrokerTls.setPeerVerifyMode(QSslSocket::VerifyPeer);
        if (!FOptions.BrokerCa.isEmpty()) {
            const QByteArray authorities = ReadWhole(FOptions.BrokerCa, error);
            if (authorities.isEmpty() && !error->isEmpty()) return false;
            const QList<QSslCertificate> list = QSslCertificate::fromData(authorities, QSsl::Pem);
            if (list.isEmpty()) {
                *error =
                    QCoreApplication::translate(
                        "RelayServer", "В %1 нет сертификатов центров в формате PEM (--broker-ca).")
                        .arg(FOptions.BrokerCa);
                return false;
            }
            // Replaces the default authorities instead of adding to them: with --broker-ca, a
            // broker's certificate must lead to one from this file.
            FBrokerTls.setCaCertificates(list);
        }
    }

    if (!FDoor->listen(FOptions.ListenAddress, FOptions.ListenPort)) {
        *error = QCoreApplication::translate("RelayServer", "Не удаётся слушать %1: %2")
                     .arg(AddressText(FOptions.ListenAddress, FOptions.ListenPort),
                          FDoor->errorString());
        return false;
    }
    // Port() is asked instead of the option because with port 0 the system picks the number, known
    // only after listen.
    Log(QCoreApplication::translate(
            "RelayServer",
            "Ждёт браузеры на %1://%2/, страница из %3, WebSocket /mqtt идут к брокеру %4")
            .arg(FTls ? QStringLiteral("https") : QStringLiteral("http"),
                 AddressText(FOptions.ListenAddress, Port()), root.canonicalFilePath(),
                 (FOptions.BrokerTls ? QStringLiteral("mqtts://") : QStringLiteral("mqtt://")) +
                     FOptions.BrokerHost + u':' + QString::number(FOptions.BrokerPort)));
    return true;
}

// FStopping is set first because NewWebSockets uses it to refuse late handshakes and Finished uses
// it to decide when to emit Idle.
void TRelayServer::Stop() {
    FStopping = true;
    FDoor->close();
    // The loops here walk copies, since ending a connection can run handlers that remove it from
    // the original set.
    for (QObject* waiting : QSet<QObject*>(FWaiting)) {
        if (auto* socket = qobject_cast<QTcpSocket*>(waiting)) socket->abort();
    }
    // With no relay left, Finished would not run again to report the end, so Idle is emitted here,
    // before Stop returns. A caller must connect to Idle before calling Stop.
    if (FRelays.isEmpty() && FRefusing.isEmpty()) {
        emit Idle();
        return;
    }
    for (TRelayConnection* relay : QSet<TRelayConnection*>(FRelays))
        relay->End(TRelayEnd::Stopping);
    for (TRelayConnection* relay : QSet<TRelayConnection*>(FRefusing))
        relay->End(TRelayEnd::Stopping);
}

quint16 TRelayServer::Port() const {
    return FDoor->serverPort();
}

int TRelayServer::PausedMembers() const {
    return static_cast<int>(std::count_if(FRelays.begin(), FRelays.end(),
                                          [](auto* relay) { return relay->MemberPaused(); }));
}

int TRelayServer::PausedBrokers() const {
    return static_cast<int>(std::count_if(FRelays.begin(), FRelays.end(),
                                          [](auto* relay) { return relay->BrokerPaused(); }));
}

// FPeakToBroker covers relays that have ended, and the open ones are added on each call. With 300
// stored and open relays at 500 and 200, the result is 500. Refused WebSockets do not count.
qint64 TRelayServer::PeakToBroker() const {
    qint64 peak = FPeakToBroker;
    for (const TRelayConnection* relay : FRelays) peak = std::max(peak, relay->PeakToBroker());
    return peak;
}

qint64 TRelayServer::PeakToMember() const {
    qint64 peak = FPeakToMember;
    for (const TRelayConnection* relay : FRelays) peak = std::max(peak, relay->PeakToMember());
    return peak;
}

void TRelayServer::Log(const QString& line) const {
    // Calling an empty std::function throws, so a server built without a log stays silent.
    if (FLog) FLog(line);
}

void TRelayServer::Incoming(qintptr descriptor) {
    QTcpSocket* socket = FTls ? new QSslSocket(this) : new QTcpSocket(this);
    // Until this succeeds the descriptor belongs to this method, which must close it by hand;
    // afterwards the socket owns it and closes it itself.
    if (!socket->setSocketDescriptor(descriptor)) {
        ::close(static_cast<int>(descriptor));
        delete socket;
        return;
    }
    // Checked before the new socket is counted: with a limit of 2 and 2 open, the third is
    // refused. The socket already exists at this point so that the log can name its peer.
    // WebSockets being refused count too, until they have closed.
    if (OtherConnections() >= FOptions.MaxHttpConnections) {
        Log(QCoreApplication::translate(
                "RelayServer",
                "%1: отказ: прочих соединений открыто столько, сколько позволяет "
                "--max-http-connections (%2)")
                .arg(PeerOf(socket))
                .arg(OtherConnections()));
        socket->abort();
        delete socket;
        return;
    }
    FWaiting.insert(socket);
    // Frees the place however the socket ends. By now the object is no longer a QTcpSocket, so the
    // pointer serves only as a key; this is why the set holds QObject pointers.
    connect(socket, &QObject::destroyed, this, [this](QObject* gone) { FWaiting.remove(gone); });
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    // Must stay above MaxHead + 4 (16388 bytes): Sort leaves the head in this buffer, and with a
    // smaller one it could never see that a head is too long.
    socket->setReadBufferSize(DoorBuffer);
    // The TLS handshake and the first request's head, then (for the page's files) silence,
    // are each bounded by RequestSeconds.
    auto* timer = new QTimer(socket);
    // Sort finds the timer by this name, so the two strings must match.
    timer->setObjectName(QStringLiteral("request-timer"));
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, socket, [socket] {
        socket->abort();
        socket->deleteLater();
    });
    // Bytes of an unfinished head do not restart it, so a client sending one byte at a time is
    // still cut off when it runs out.
    timer->start(FOptions.RequestSeconds * 1000);
    // For a TLS socket this fires with decrypted bytes, so Sort reads the same text in both cases.
    // Sort and Answer end the connection by naming this as the receiver.
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] { Sort(socket); });
    if (auto* tls = qobject_cast<QSslSocket*>(socket)) {
        tls->setSslConfiguration(FServerTls);
        connect(tls, &QSslSocket::sslErrors, tls, [tls] { tls->abort(); });
        tls->startServerEncryption();
    }
}

void TRelayServer::Sort(QTcpSocket* socket) {
    // Peeking leaves the request in the socket for the page server or the WebSocket server, which
    // read it again from its start. The 4 extra bytes are for the closing empty line: a head of
    // exactly 16384 bytes is found with end at 16384.
    const QByteArray peeked = socket->peek(MaxHead + 4);
    const qsizetype end = peeked.indexOf("\r\n\r\n");
    if (end < 0) {
        // Up to 16384 bytes without an end, the method just waits for the next readyRead.
        if (peeked.size() > MaxHead) Answer(socket, "431 Request Header Fields Too Large");
        return;
    }
    // A connection is sorted once, by its first request; what comes later belongs to whoever
    // receives the socket. The destroyed handler stays, so the socket still counts in FWaiting.
    disconnect(socket, &QTcpSocket::readyRead, this, nullptr);
    auto* timer = socket->findChild<QTimer*>(QStringLiteral("request-timer"));
    const QList<QByteArray> lines = peeked.left(end).split('\n');
    const QList<QByteArray> request = lines.first().trimmed().split(' ');
    const QByteArray upgrade = HeaderValue(lines, "Upgrade");
    if (upgrade.isEmpty()) {
        // The page's files: the timer now bounds silence on the connection.
        const auto again = [timer] { timer->start(); };
        // Each start() begins the interval set in Incoming again, so a long download lives as long
        // as bytes keep moving. Connected before Serve, so that its first writes count.
        connect(socket, &QTcpSocket::readyRead, timer, again);
        connect(socket, &QTcpSocket::bytesWritten, timer, again);
        FPages->Serve(socket);
        return;
    }
    // "GET /mqtt?a=1 HTTP/1.1" has three parts and gives "/mqtt". A request line with another
    // number of parts gives an empty path and so the 404 below.
    const QByteArray path = request.size() == 3 ? request[1].split('?').first() : QByteArray();
    if (upgrade.toLower() != "websocket" || path != "/mqtt") {
        Answer(socket, "404 Not Found");
        return;
    }
    delete timer;  // the WebSocket server bounds its handshake itself
    const QString key = PeerOf(socket);
    // Qt hands back a QWebSocket without its TCP socket, so the peer's address and port tie the
    // two together. The entry must exist before handleConnection, as NewWebSockets looks it up.
    FHandshakes.insert(key, socket);
    connect(socket, &QObject::destroyed, this, [this, key, socket] {
        // A new connection from the same address and port may have replaced the entry before the
        // old socket is destroyed; the comparison keeps the newer one.
        if (FHandshakes.value(key) == socket) FHandshakes.remove(key);
    });
    FWebSockets.handleConnection(socket);
}

// A short answer that ends the connection.
void TRelayServer::Answer(QTcpSocket* socket, const QByteArray& status) {
    // After a 431 more of the head may still arrive, and without this Sort would answer again.
    disconnect(socket, &QTcpSocket::readyRead, this, nullptr);
    // The length is taken from this body, newline included: "404 Not Found" gives 14.
    const QByteArray body = status + '\n';
    QByteArray answer = "HTTP/1.1 " + status + "\r\n";
    for (const auto& [name, value] : TPageServer::SecurityHeaders())
        answer += name + ": " + value + "\r\n";
    answer += "Content-Type: text/plain; charset=utf-8\r\nContent-Length: " +
              QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    socket->write(answer);
    // Pending bytes are sent before the close, and disconnected then deletes the socket. The
    // request timer still runs, so a peer that does not read the answer cannot hold its place.
    socket->disconnectFromHost();
}

void TRelayServer::NewWebSockets() {
    // Takes all that are ready, as several handshakes may have finished by the time this runs.
    while (QWebSocket* accepted = FWebSockets.nextPendingConnection()) {
        std::unique_ptr<QWebSocket> member(accepted);
        const QString key = AddressText(member->peerAddress(), member->peerPort());
        QTcpSocket* socket = FHandshakes.take(key);
        // The socket's destroyed handler removes its entry, so a connection that is already gone
        // has none and cannot become a relay.
        if (!socket) {
            member->abort();
            continue;
        }
        // From here the relay owns the connection.
        disconnect(socket, nullptr, this, nullptr);
        // Otherwise the socket would delete itself on disconnect while the relay still uses it.
        disconnect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        // The destroyed handler that did this has just been disconnected; without this line the
        // place would stay taken for good.
        FWaiting.remove(socket);
        // Read now because member is moved into the relay on the next line.
        const QString subprotocol = member->subprotocol();
        auto* relay = new TRelayConnection(std::move(member), socket, FOptions,
                                           FOptions.BrokerTls ? &FBrokerTls : nullptr, this);
        // Connected before End or Start, and the relay is put in its set before them too, so that
        // Finished finds it there even if it ends at once.
        connect(relay, &TRelayConnection::Finished, this, [this, relay] { Finished(relay); });
        if (subprotocol != QLatin1StringView("mqtt")) {
            Log(QCoreApplication::translate("RelayServer",
                                            "%1: отказ: WebSocket без подпротокола mqtt")
                    .arg(relay->Peer()));
            FRefusing.insert(relay);
            relay->End(TRelayEnd::NoSubprotocol);
        } else if (FStopping || FRelays.size() >= FOptions.MaxConnections) {
            Log(QCoreApplication::translate(
                    "RelayServer",
                    "%1: отказ: WebSocket-соединений открыто столько, сколько позволяет "
                    "--max-connections (%2)")
                    .arg(relay->Peer())
                    .arg(FRelays.size()));
            // A refused relay is kept until its close is done: it counts in OtherConnections, and
            // Stop waits for it.
            FRefusing.insert(relay);
            relay->End(FStopping ? TRelayEnd::Stopping : TRelayEnd::Full);
        } else {
            FRelays.insert(relay);
            Log(QCoreApplication::translate("RelayServer", "%1: WebSocket открыт (%2 из %3)")
                    .arg(relay->Peer())
                    .arg(FRelays.size())
                    .arg(FOptions.MaxConnections));
            relay->Start();
            emit ConnectionsChanged(Connections());
        }
    }
}

void TRelayServer::Finished(TRelayConnection* relay) {
    // True only for a relay that was admitted, so a refused one, logged when it was refused, gets
    // no second line and leaves the peaks alone.
    if (FRelays.remove(relay)) {
        Log(QCoreApplication::translate(
                "RelayServer",
                "%1: WebSocket закрыт через %2 с: %3; байт от участника: %4, участнику: %5")
                .arg(relay->Peer())
                .arg(relay->Milliseconds() / 1000)
                .arg(EndText(*relay, FOptions))
                .arg(relay->BytesFromMember())
                .arg(relay->BytesToMember()));
        // Saved before the relay goes, as PeakToBroker and PeakToMember can no longer ask it.
        FPeakToBroker = std::max(FPeakToBroker, relay->PeakToBroker());
        FPeakToMember = std::max(FPeakToMember, relay->PeakToMember());
        emit ConnectionsChanged(Connections());
    }
    FRefusing.remove(relay);
    // The relay is still emitting Finished, so it must not be deleted until control is back in the
    // event loop.
    relay->deleteLater();
    // During a stop, the last relay to leave either set reports the end.
    if (FStopping && FRelays.isEmpty() && FRefusing.isEmpty()) emit Idle();
}

}  // namespace bosstimer
