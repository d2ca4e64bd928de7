#include "PageServer.h"

#include <QFile>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QQueue>
#include <QTcpServer>
#include <QTcpSocket>

#include "PageFiles.h"

namespace bosstimer {

// A server that listens nowhere: QAbstractHttpServer takes its connections from a QTcpServer,
// and this one hands it the connections it is given. QAbstractHttpServer (Qt 6.4) takes them on
// the signal QTcpServer::pendingConnectionAvailable, which QTcpServer keeps to itself; it is
// raised here through the meta-object, as any signal can be.
class THandOver : public QTcpServer {
public:
    using QTcpServer::QTcpServer;

    void Take(QTcpSocket* socket) {
        FQueue.enqueue(socket);
        QMetaObject::invokeMethod(this, "pendingConnectionAvailable", Qt::DirectConnection);
    }
    bool hasPendingConnections() const override { return !FQueue.isEmpty(); }
    QTcpSocket* nextPendingConnection() override {
        return FQueue.isEmpty() ? nullptr : FQueue.dequeue();
    }

private:
    QQueue<QTcpSocket*> FQueue;
};

TPageServer::TPageServer(QString root, QObject* parent)
    : QAbstractHttpServer(parent), FRoot(std::move(root)), FHandOver(new THandOver(this)) {
    // bind() warns about a server that does not listen; this one listens for that moment only
    // (on loopback, a port of the system's choosing) and never accepts anything.
    FHandOver->listen(QHostAddress::LocalHost, 0);
    bind(FHandOver);
    FHandOver->close();
}

void TPageServer::Serve(QTcpSocket* socket) {
    FHandOver->Take(socket);
    // What the socket holds already came before anyone here listened for it.
    if (socket->bytesAvailable() > 0) emit socket->readyRead();
}

const QList<std::pair<QByteArray, QByteArray>>& TPageServer::SecurityHeaders() {
    static const QList<std::pair<QByteArray, QByteArray>> headers{
        {"Content-Security-Policy",
         "default-src 'self'; connect-src 'self'; script-src 'self'; style-src 'self'; "
         "img-src 'self' data:; font-src 'self'; media-src 'self'; object-src 'none'; "
         "base-uri 'none'; form-action 'self'; frame-ancestors 'none'"},
        {"X-Content-Type-Options", "nosniff"},
        {"Referrer-Policy", "no-referrer"},
        {"X-Frame-Options", "DENY"},
        {"Cross-Origin-Opener-Policy", "same-origin"},
        {"Cross-Origin-Resource-Policy", "same-origin"},
        // The page changes with the package; a browser asks again rather than keep an old one.
        {"Cache-Control", "no-cache"},
    };
    return headers;
}

bool TPageServer::handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) {
    using TStatus = QHttpServerResponder::StatusCode;
    const bool head = request.method() == QHttpServerRequest::Method::Head;
    TStatus status = TStatus::Ok;
    QByteArray type = "text/plain; charset=utf-8";
    QByteArray body;
    QList<std::pair<QByteArray, QByteArray>> extra;
    if (!head && request.method() != QHttpServerRequest::Method::Get) {
        status = TStatus::MethodNotAllowed;
        body = "405 Method Not Allowed\n";
        extra.append(std::pair<QByteArray, QByteArray>("Allow", "GET, HEAD"));
    } else if (const QString file = FindPageFile(FRoot, request.url().path(QUrl::FullyDecoded));
               file.isEmpty()) {
        status = TStatus::NotFound;
        body = "404 Not Found\n";
    } else if (QFile in(file); !in.open(QIODevice::ReadOnly)) {
        status = TStatus::InternalServerError;
        body = "500 Internal Server Error\n";
    } else {
        body = in.readAll();
        type = ContentTypeFor(file);
    }

    QHttpServerResponder responder = makeResponder(request, socket);
    responder.writeStatusLine(status);
    for (const auto& [name, value] : SecurityHeaders()) responder.writeHeader(name, value);
    for (const auto& [name, value] : extra) responder.writeHeader(name, value);
    responder.writeHeader("Content-Type", type);
    responder.writeHeader("Content-Length", QByteArray::number(body.size()));
    responder.writeBody(head ? QByteArray() : body);
    // Qt HttpServer 6.4 keeps every connection open; one that asked to end after this answer
    // is ended.
    if (request.value("Connection").compare("close", Qt::CaseInsensitive) == 0)
        socket->disconnectFromHost();
    return true;
}

void TPageServer::missingHandler(const QHttpServerRequest&, QTcpSocket*) {}

}  // namespace bosstimer
