#pragma once
// One member's WebSocket and its connection to the broker's MQTT port, bytes passed both ways
// unchanged: each binary frame from the member is written to the broker, what the broker sends
// goes to the member as binary messages. Nothing is parsed and nothing kept.
//
// Bounded: while the broker has BufferBytes or more still to take, the member's connection is
// not read (nor, in turn, are the kernel's buffers behind it); while the member has BufferBytes
// or more still to take, the broker's connection is not read. A relay with no byte either way
// for IdleSeconds is closed; so is one whose broker does not answer within ConnectSeconds.
// Whatever ends it, both sides are closed, the member with a close code and a short reason
// (CloseReason), and Finished comes once, after both are down.
#include <QAbstractSocket>
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWebSocketProtocol>
#include <memory>

#include "RelayOptions.h"

class QSslConfiguration;
class QTcpSocket;
class QWebSocket;

namespace bosstimer {

// Why a relay ended.
enum class TRelayEnd {
    MemberClosed,       // the member closed its WebSocket
    MemberLost,         // the member's connection broke
    MemberTooBig,       // a message or frame over the bound (Qt closes with 1009)
    MemberText,         // a text frame: MQTT travels in binary frames
    BrokerClosed,       // the broker closed its connection (after a refused CONNECT, say)
    BrokerUnreachable,  // the broker could not be reached (refused, not found, TLS)
    BrokerTimeout,      // the broker did not answer within ConnectSeconds
    BrokerLost,         // the broker's connection broke
    Idle,               // no byte either way for IdleSeconds
    Stopping,           // the relay is stopping
    Full,               // refused: MaxConnections relays already open
    NoSubprotocol,      // refused: the member did not ask for the subprotocol "mqtt"
};

// The close code and the reason a member is told: short, English and fixed, so that a page may
// match on them (docs/web.md lists them). brokerError: how the broker's connection failed, for
// BrokerUnreachable.
QWebSocketProtocol::CloseCode CloseCodeFor(TRelayEnd end);
QString CloseReason(TRelayEnd end, QAbstractSocket::SocketError brokerError,
                    const TRelayOptions& options);

class TRelayConnection : public QObject {
    Q_OBJECT
public:
    // member: the WebSocket after its handshake; memberSocket: the connection under it, which
    // the relay now owns (with the WebSocket). brokerTls: the TLS settings for an mqtts:// broker,
    // null for mqtt://.
    TRelayConnection(std::unique_ptr<QWebSocket> member, QTcpSocket* memberSocket,
                     const TRelayOptions& options, const QSslConfiguration* brokerTls,
                     QObject* parent = nullptr);
    ~TRelayConnection() override;

    // Opens the broker's connection and starts passing bytes.
    void Start();
    // Closes both sides for this reason (a refusal ends a relay before Start).
    void End(TRelayEnd why);

    QString Peer() const { return FPeer; }
    TRelayEnd Why() const { return FWhy; }
    // What the failing side's connection said of itself (for the log); empty when none failed.
    QString Detail() const { return FDetail; }
    qint64 BytesFromMember() const { return FFromMember; }
    qint64 BytesToMember() const { return FToMember; }
    qint64 Milliseconds() const { return FAge.elapsed(); }
    // Whether the member's connection is not read now (the broker has BufferBytes to take),
    // and whether the broker's is not (the member has).
    bool MemberPaused() const { return FMemberPaused; }
    bool BrokerPaused() const { return FBrokerPaused; }
    // The most bytes held at any moment for the broker and for the member.
    qint64 PeakToBroker() const { return FPeakToBroker; }
    qint64 PeakToMember() const { return FPeakToMember; }

signals:
    void Finished();

private:
    void FromMember(const QByteArray& frame);
    void ToMember();
    void PauseMember();
    void ResumeMember();
    void BrokerReady();
    void BrokerError(QAbstractSocket::SocketError error);
    void BrokerDown();
    void MemberDown();
    void Touch() { FLastByte.start(); }
    void IdleCheck();
    void CheckFinished();

    const TRelayOptions& FOptions;
    const QSslConfiguration* FBrokerTls;
    // The member's connection: the WebSocket deletes it when it goes (Qt 6.4), or this relay
    // does after the WebSocket.
    QPointer<QTcpSocket> FMemberSocket;
    std::unique_ptr<QWebSocket> FMember;
    std::unique_ptr<QTcpSocket> FBroker;
    QString FPeer;
    QTimer FIdle;
    QTimer FConnect;
    QTimer FLinger;
    QElapsedTimer FLastByte;
    QElapsedTimer FAge;
    bool FBrokerReady = false;
    bool FMemberPaused = false;
    bool FBrokerPaused = false;
    bool FMemberDown = false;
    bool FBrokerDown = true;
    bool FEnding = false;
    bool FFinished = false;
    TRelayEnd FWhy = TRelayEnd::MemberClosed;
    QAbstractSocket::SocketError FBrokerError = QAbstractSocket::UnknownSocketError;
    bool FMemberError = false;
    QString FDetail;
    qint64 FFromMember = 0;
    qint64 FToMember = 0;
    qint64 FPeakToBroker = 0;
    qint64 FPeakToMember = 0;
};

}  // namespace bosstimer
