#pragma once
// What bosstimer-web is told on its command line: where it waits for browsers, the broker it
// passes their WebSockets to, the folder of the page, the certificate, and the bounds of what
// one member may cost. Parsing checks the form of every value and the rule that passwords
// never cross a network in clear; whether the files are there is checked when the relay starts.
#include <QHostAddress>
#include <QString>
#include <QStringList>

namespace bosstimer {

struct TRelayOptions {
    QHostAddress ListenAddress{QHostAddress::LocalHost};
    quint16 ListenPort = 8080;
    // The broker's MQTT port: plain TCP, or TLS when BrokerTls (mqtts://).
    QString BrokerHost = QStringLiteral("127.0.0.1");
    quint16 BrokerPort = 1883;
    bool BrokerTls = false;
    // The authorities the broker's certificate is checked against; empty: the system's.
    QString BrokerCa;
    // The folder whose files are the page.
    QString Root;
    // The certificate (PEM, chain allowed) and its key shown to browsers; both empty: plain
    // http and ws.
    QString Certificate;
    QString Key;
    // Plain http and ws allowed on an address other than loopback (behind a TLS proxy).
    bool Plain = false;

    // The bounds. WebSocket relays open at once; other connections at once (page requests and
    // WebSockets still in their handshake); the largest message (and frame) a member may send;
    // the bytes one direction of a relay may hold before the other side is no longer read;
    // seconds without a byte either way before a relay is closed; seconds to reach the broker;
    // seconds for a TLS handshake and a request's head, and of silence on a page connection.
    int MaxConnections = 500;
    int MaxHttpConnections = 100;
    qint64 MaxMessage = 512 * 1024;
    qint64 BufferBytes = 256 * 1024;
    int IdleSeconds = 300;
    int ConnectSeconds = 10;
    int RequestSeconds = 10;
};

struct TRelayCommandLine {
    TRelayOptions Options;
    // True when the program only prints Output and ends with ExitCode: after --help and
    // --version (status 0) and after a command line it does not accept (status 2, the error
    // and the usage text on standard error).
    bool Done = false;
    int ExitCode = 0;
    QString Output;
    bool ToStandardError = false;
};

// arguments: as QCoreApplication::arguments(), the program first. defaultRoot: the page's
// folder when --root is not given.
TRelayCommandLine ParseRelayCommandLine(const QStringList& arguments, const QString& defaultRoot);

// "host:port" as a person reads it: "[::1]:8080" for IPv6, "*:8443" for every address.
QString AddressText(const QHostAddress& address, quint16 port);

}  // namespace bosstimer
