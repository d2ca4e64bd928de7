#include "RelayConnection.h"

#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpSocket>
#include <QWebSocket>
#include <algorithm>

namespace bosstimer {

namespace {

// The most read from the broker at once, and the most the sockets buffer from the network
// before the relay takes it: what a paused side holds in memory beyond the kernel's buffers.
constexpr qint64 Chunk = 64 * 1024;

// Qt stops reading a socket whose buffer is at its bound, and starts again when the socket
// itself is read from; taking what its buffer holds may not count as that (Qt 6.4), and a
// socket so left is never read again. Setting the bound again starts reading when there is
// room.
void ReadAgain(QTcpSocket* socket) {
    const qint64 bound = socket->readBufferSize();
    socket->setReadBufferSize(0);
    socket->setReadBufferSize(bound);
}

bool ByMember(TRelayEnd end) {
    return end == TRelayEnd::MemberClosed || end == TRelayEnd::MemberLost ||
           end == TRelayEnd::MemberTooBig;
}

}  // namespace

QWebSocketProtocol::CloseCode CloseCodeFor(TRelayEnd end) {
    switch (end) {
        case TRelayEnd::MemberText:
            return QWebSocketProtocol::CloseCodeDatatypeNotSupported;
        case TRelayEnd::MemberTooBig:
            return QWebSocketProtocol::CloseCodeTooMuchData;
        case TRelayEnd::BrokerUnreachable:
        case TRelayEnd::BrokerTimeout:
        case TRelayEnd::BrokerLost:
            return QWebSocketProtocol::CloseCodeBadOperation;
        case TRelayEnd::Idle:
        case TRelayEnd::Stopping:
            return QWebSocketProtocol::CloseCodeGoingAway;
        case TRelayEnd::Full:
            return QWebSocketProtocol::CloseCodePolicyViolated;
        case TRelayEnd::NoSubprotocol:
            return QWebSocketProtocol::CloseCodeProtocolError;
        case TRelayEnd::MemberClosed:
        case TRelayEnd::MemberLost:
        case TRelayEnd::BrokerClosed:
            break;
    }
    return QWebSocketProtocol::CloseCodeNormal;
}

QString CloseReason(TRelayEnd end, QAbstractSocket::SocketError brokerError,
                    const TRelayOptions& options) {
    switch (end) {
        case TRelayEnd::MemberText:
            return QStringLiteral("binary frames only");
        case TRelayEnd::MemberTooBig:
            return QStringLiteral("message too big");
        case TRelayEnd::BrokerClosed:
            return QStringLiteral("broker closed the connection");
        case TRelayEnd::BrokerUnreachable:
            switch (brokerError) {
                case QAbstractSocket::ConnectionRefusedError:
                    return QStringLiteral("broker unreachable: connection refused");
                case QAbstractSocket::HostNotFoundError:
                    return QStringLiteral("broker unreachable: host not found");
                case QAbstractSocket::SslHandshakeFailedError:
                    return QStringLiteral("broker unreachable: TLS handshake failed");
                case QAbstractSocket::NetworkError:
                    return QStringLiteral("broker unreachable: network unreachable");
                default:
                    return QStringLiteral("broker unreachable");
            }
        case TRelayEnd::BrokerTimeout:
            return QStringLiteral("broker unreachable: no answer in %1 s")
                .arg(options.ConnectSeconds);
        case TRelayEnd::BrokerLost:
            return QStringLiteral("broker connection lost");
        case TRelayEnd::Idle:
            return QStringLiteral("idle for %1 s").arg(options.IdleSeconds);
        case TRelayEnd::Stopping:
            return QStringLiteral("relay stopping");
        case TRelayEnd::Full:
            return QStringLiteral("too many connections");
        case TRelayEnd::NoSubprotocol:
            return QStringLiteral("subprotocol mqtt required");
        case TRelayEnd::MemberClosed:
        case TRelayEnd::MemberLost:
            break;
    }
    return {};
}

TRelayConnection::TRelayConnection(std::unique_ptr<QWebSocket> member, QTcpSocket* memberSocket,
                                   const TRelayOptions& options, const QSslConfiguration* brokerTls,
                                   QObject* parent)
    : QObject(parent),
      FOptions(options),
      FBrokerTls(brokerTls),
      FMemberSocket(memberSocket),
      FMember(std::move(member)) {
    FAge.start();
    Touch();
    FMemberSocket->setParent(nullptr);
    FPeer = AddressText(FMemberSocket->peerAddress(), FMemberSocket->peerPort());
    FMemberSocket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    FMemberSocket->setReadBufferSize(Chunk);
    // After the WebSocket has taken what came (its own slot is earlier in line); should it not
    // have yet, once it has.
    connect(FMemberSocket, &QTcpSocket::readyRead, this, [this] {
        if (!FMemberSocket || FMemberPaused) return;
        if (FMemberSocket->bytesAvailable() < Chunk) {
            ReadAgain(FMemberSocket);
            return;
        }
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (FMemberSocket && !FMemberPaused) ReadAgain(FMemberSocket);
            },
            Qt::QueuedConnection);
    });
    FMember->setMaxAllowedIncomingFrameSize(static_cast<quint64>(FOptions.MaxMessage));
    FMember->setMaxAllowedIncomingMessageSize(static_cast<quint64>(FOptions.MaxMessage));
    connect(FMember.get(), &QWebSocket::binaryFrameReceived, this,
            [this](const QByteArray& frame, bool) { FromMember(frame); });
    connect(FMember.get(), &QWebSocket::textFrameReceived, this,
            [this] { End(TRelayEnd::MemberText); });
    connect(FMember.get(), &QWebSocket::bytesWritten, this, &TRelayConnection::ToMember);
    // (Qt 6.4 names the signal error; later versions errorOccurred.)
    connect(FMember.get(), qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this,
            [this] {
                FMemberError = true;
                if (FDetail.isEmpty()) FDetail = FMember->errorString();
            });
    connect(FMember.get(), &QWebSocket::disconnected, this, &TRelayConnection::MemberDown);

    FIdle.setSingleShot(true);
    connect(&FIdle, &QTimer::timeout, this, &TRelayConnection::IdleCheck);
    FConnect.setSingleShot(true);
    connect(&FConnect, &QTimer::timeout, this, [this] {
        if (!FBrokerReady) End(TRelayEnd::BrokerTimeout);
    });
    // How long a side that is told to close may take to do so.
    FLinger.setSingleShot(true);
    FLinger.setInterval(FOptions.ConnectSeconds * 1000);
    connect(&FLinger, &QTimer::timeout, this, [this] {
        if (!FMemberDown) {
            if (FMemberSocket) {
                FMemberSocket->blockSignals(false);
                FMemberSocket->abort();
            }
            MemberDown();
        }
        if (!FBrokerDown) FBroker->abort();
        BrokerDown();
    });
}

TRelayConnection::~TRelayConnection() {
    // Nothing that the sockets say as they go down is for this relay any more.
    disconnect(FMember.get(), nullptr, this, nullptr);
    if (FBroker) disconnect(FBroker.get(), nullptr, this, nullptr);
    // The WebSocket uses the connection under it to its end.
    FMember.reset();
    delete FMemberSocket.data();
    FBroker.reset();
}

void TRelayConnection::Start() {
    // Nothing from the member is read before the broker's connection is up.
    PauseMember();
    if (FBrokerTls) {
        auto* tls = new QSslSocket;
        tls->setSslConfiguration(*FBrokerTls);
        connect(tls, &QSslSocket::encrypted, this, &TRelayConnection::BrokerReady);
        FBroker.reset(tls);
    } else {
        FBroker = std::make_unique<QTcpSocket>();
        connect(FBroker.get(), &QTcpSocket::connected, this, &TRelayConnection::BrokerReady);
    }
    FBrokerDown = false;
    FBroker->setReadBufferSize(Chunk);
    connect(FBroker.get(), &QTcpSocket::readyRead, this, &TRelayConnection::ToMember);
    connect(FBroker.get(), &QTcpSocket::bytesWritten, this, &TRelayConnection::ResumeMember);
    connect(FBroker.get(), &QTcpSocket::errorOccurred, this, &TRelayConnection::BrokerError);
    connect(FBroker.get(), &QTcpSocket::stateChanged, this,
            [this](QAbstractSocket::SocketState state) {
                if (state == QAbstractSocket::UnconnectedState) BrokerDown();
            });
    FConnect.start(FOptions.ConnectSeconds * 1000);
    FIdle.start(FOptions.IdleSeconds * 1000);
    if (auto* tls = qobject_cast<QSslSocket*>(FBroker.get()))
        tls->connectToHostEncrypted(FOptions.BrokerHost, FOptions.BrokerPort);
    else
        FBroker->connectToHost(FOptions.BrokerHost, FOptions.BrokerPort);
}

void TRelayConnection::FromMember(const QByteArray& frame) {
    if (FEnding || FBrokerDown) return;
    FBroker->write(frame);
    FFromMember += frame.size();
    Touch();
    const qint64 held = FBroker->bytesToWrite();
    FPeakToBroker = std::max(FPeakToBroker, held);
    if (held >= FOptions.BufferBytes) PauseMember();
}

void TRelayConnection::ToMember() {
    if (FMemberDown || FEnding || !FBroker) return;
    const bool full = FBroker->bytesAvailable() >= Chunk;
    while (FBroker->bytesAvailable() > 0 && FMember->bytesToWrite() < FOptions.BufferBytes) {
        const QByteArray bytes = FBroker->read(Chunk);
        FMember->sendBinaryMessage(bytes);
        FToMember += bytes.size();
        Touch();
        FPeakToMember = std::max(FPeakToMember, FMember->bytesToWrite());
    }
    FBrokerPaused = FBroker->bytesAvailable() > 0;
    if (full && !FBrokerPaused) ReadAgain(FBroker.get());
}

// The WebSocket reads its connection on that connection's readyRead; while those signals are
// held back nothing is read, the socket's buffer (at most Chunk) fills, and then the kernel's.
void TRelayConnection::PauseMember() {
    if (FMemberPaused || FMemberDown || !FMemberSocket) return;
    FMemberPaused = true;
    FMemberSocket->blockSignals(true);
}

void TRelayConnection::ResumeMember() {
    if (!FMemberPaused) return;
    if (!FEnding && (!FBrokerReady || FBroker->bytesToWrite() > FOptions.BufferBytes / 2)) return;
    FMemberPaused = false;
    if (FMemberSocket) FMemberSocket->blockSignals(false);
    // What happened to the connection meanwhile was not signalled.
    if (!FMemberSocket || FMemberSocket->state() != QAbstractSocket::ConnectedState) {
        FMemberError = true;
        MemberDown();
        return;
    }
    ReadAgain(FMemberSocket);
    if (FMemberSocket->bytesAvailable() > 0) {
        QTcpSocket* socket = FMemberSocket.data();
        QMetaObject::invokeMethod(
            socket, [socket] { emit socket->readyRead(); }, Qt::QueuedConnection);
    }
    ToMember();
}

void TRelayConnection::BrokerReady() {
    FBrokerReady = true;
    FConnect.stop();
    FBroker->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    ResumeMember();
}

void TRelayConnection::BrokerError(QAbstractSocket::SocketError error) {
    if (error == QAbstractSocket::RemoteHostClosedError) return;  // BrokerDown follows
    FBrokerError = error;
    if (FDetail.isEmpty()) FDetail = FBroker->errorString();
    End(FBrokerReady ? TRelayEnd::BrokerLost : TRelayEnd::BrokerUnreachable);
}

void TRelayConnection::BrokerDown() {
    if (FBrokerDown) {
        CheckFinished();
        return;
    }
    FBrokerDown = true;
    if (!FBrokerReady && FBrokerError == QAbstractSocket::UnknownSocketError) {
        // Qt may say the connection is down before it says why.
        FBrokerError = FBroker->error();
        if (FDetail.isEmpty()) FDetail = FBroker->errorString();
    }
    if (!FEnding) {
        // The broker's last words (a CONNACK refusing the member, say) go out before the close.
        while (!FMemberDown && FBroker->bytesAvailable() > 0) {
            const QByteArray bytes = FBroker->read(Chunk);
            FMember->sendBinaryMessage(bytes);
            FToMember += bytes.size();
        }
        End(FBrokerReady ? TRelayEnd::BrokerClosed : TRelayEnd::BrokerUnreachable);
    }
    CheckFinished();
}

void TRelayConnection::MemberDown() {
    if (FMemberDown) {
        CheckFinished();
        return;
    }
    FMemberDown = true;
    if (!FEnding) {
        if (FMember->closeCode() == QWebSocketProtocol::CloseCodeTooMuchData)
            End(TRelayEnd::MemberTooBig);
        else
            End(FMemberError ? TRelayEnd::MemberLost : TRelayEnd::MemberClosed);
    }
    CheckFinished();
}

void TRelayConnection::End(TRelayEnd why) {
    if (FEnding) return;
    FEnding = true;
    FWhy = why;
    FIdle.stop();
    FConnect.stop();
    if (!FMemberDown) {
        // The close handshake is read from the connection like anything else.
        if (FMemberPaused) {
            FMemberPaused = false;
            if (FMemberSocket) FMemberSocket->blockSignals(false);
        }
        if (!ByMember(why))
            FMember->close(CloseCodeFor(why), CloseReason(why, FBrokerError, FOptions));
    }
    if (!FBrokerDown) {
        // What the member sent before it left still goes to the broker.
        if (ByMember(why) || why == TRelayEnd::MemberText || why == TRelayEnd::Idle ||
            why == TRelayEnd::Stopping)
            FBroker->disconnectFromHost();
        else
            FBroker->abort();
    }
    FLinger.start();
    CheckFinished();
}

void TRelayConnection::IdleCheck() {
    const qint64 left = FOptions.IdleSeconds * 1000LL - FLastByte.elapsed();
    if (left <= 0)
        End(TRelayEnd::Idle);
    else
        FIdle.start(static_cast<int>(left));
}

void TRelayConnection::CheckFinished() {
    if (FFinished || !FMemberDown || !FBrokerDown) return;
    FFinished = true;
    FLinger.stop();
    emit Finished();
}

}  // namespace bosstimer
