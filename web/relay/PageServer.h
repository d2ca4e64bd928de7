#pragma once
// The page's files over HTTP (Qt HttpServer): GET and HEAD of the files of one folder
// (PageFiles.h says which), each answer with its type and the headers that hold a page
// without inline script to its own origin: a strict Content-Security-Policy, no sniffing, no
// referrer, no framing. Anything else is 404 (no such file), 405 (another method) or 500 (a
// file that cannot be read).
//
// It takes connections another part has accepted (TRelayServer's front door, which sorts the
// WebSockets out first), through Serve().
#include <QAbstractHttpServer>
#include <QString>

class QTcpSocket;

namespace bosstimer {

class THandOver;

class TPageServer : public QAbstractHttpServer {
    Q_OBJECT
public:
    // root: the page's folder as it is on disk (QFileInfo::canonicalFilePath).
    explicit TPageServer(QString root, QObject* parent = nullptr);

    // Serves the requests of an accepted connection, from the first byte still unread on it;
    // the connection is deleted when it closes.
    void Serve(QTcpSocket* socket);

    // The headers every answer carries.
    static const QList<std::pair<QByteArray, QByteArray>>& SecurityHeaders();

protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override;
    void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override;

private:
    QString FRoot;
    THandOver* FHandOver;
};

}  // namespace bosstimer
