#pragma once
// bosstimer-web's server: one port for the page's files and the members' WebSockets.
//
// Its front door accepts each connection (TLS first when a certificate is given), reads the
// head of the first request and sorts it: an upgrade to WebSocket on /mqtt goes to Qt's
// QWebSocketServer, which answers the subprotocol "mqtt" that browsers' MQTT clients ask for,
// and becomes a TRelayConnection to the broker; everything else goes to the page's file
// server. Bounded at every step: MaxHttpConnections connections that are not relays (beyond
// it a new one is closed at once), RequestSeconds for a TLS handshake and a request's head,
// MaxConnections relays (beyond it a WebSocket is closed with "too many connections"), and
// the bounds of each relay. One line goes to the log for every relay opened, ended or
// refused, and for every connection refused at the door.
#include <QHash>
#include <QObject>
#include <QSet>
#include <QSslConfiguration>
#include <QTcpServer>
#include <QWebSocketServer>
#include <functional>
#include <memory>

#include "RelayOptions.h"

class QTcpSocket;

namespace bosstimer {

class TPageServer;
class TRelayConnection;

class TRelayServer : public QObject {
    Q_OBJECT
public:
    using TLog = std::function<void(const QString&)>;

    TRelayServer(TRelayOptions options, TLog log, QObject* parent = nullptr);
    ~TRelayServer() override;

    // Reads the certificate, its key and the broker's authorities, finds the page's folder and
    // starts listening; false, with what failed and where in error, when it cannot.
    bool Start(QString* error);
    // Closes every relay ("relay stopping") and the door; Idle() once all are down.
    void Stop();

    quint16 Port() const;
    // Relays open now.
    int Connections() const { return static_cast<int>(FRelays.size()); }
    // Other connections open now: page requests, and WebSockets before they are relays.
    int OtherConnections() const { return static_cast<int>(FWaiting.size() + FRefusing.size()); }
    // Relays that do not read their member now (the broker is behind), and those that do not
    // read the broker (the member is behind).
    int PausedMembers() const;
    int PausedBrokers() const;
    // The most bytes any relay has held at one moment for the broker, and for a member.
    qint64 PeakToBroker() const;
    qint64 PeakToMember() const;

signals:
    // The number of relays changed (opened or ended).
    void ConnectionsChanged(int connections);
    // Stop() has closed everything.
    void Idle();

private:
    class TDoor;
    void Incoming(qintptr descriptor);
    void Sort(QTcpSocket* socket);
    void Answer(QTcpSocket* socket, const QByteArray& status);
    void NewWebSockets();
    void Finished(TRelayConnection* relay);
    void Log(const QString& line) const;

    TRelayOptions FOptions;
    TLog FLog;
    std::unique_ptr<TDoor> FDoor;
    QWebSocketServer FWebSockets;
    TPageServer* FPages = nullptr;
    QSslConfiguration FServerTls;
    bool FTls = false;
    QSslConfiguration FBrokerTls;
    // Connections at the door, at the page server or in their WebSocket handshake.
    QSet<QObject*> FWaiting;
    // Those in their WebSocket handshake, by the member's address and port.
    QHash<QString, QTcpSocket*> FHandshakes;
    QSet<TRelayConnection*> FRelays;
    QSet<TRelayConnection*> FRefusing;
    qint64 FPeakToBroker = 0;
    qint64 FPeakToMember = 0;
    bool FStopping = false;
};

}  // namespace bosstimer
