/*
 * Serves canned HTTP answers to a client from within the Qt event loop. Each accepted socket
 * collects bytes until the blank line that ends the headers; the request is then parsed, recorded
 * and handed to the handler stored for exactly that path. Handlers write to the socket themselves,
 * mostly through the static respond functions. Everything is driven by signals, so nothing is
 * answered unless the server's thread turns its event loop.
 */
#include "tests/support/LoopbackHttpServer.h"

#include <QTcpSocket>

#include <memory>

namespace tarnwick::test {

namespace {

// A null body leaves out Content-Length, so the client can't know where the answer ends. An empty
// body still sends a length of 0.
QByteArray head(int status, const LoopbackHttpServer::Headers& headers, const QByteArray* body)
{
    QByteArray out = "HTTP/1.1 " + QByteArray::number(status) + " Status\r\nConnection: close\r\n";
    for (const auto& [name, value] : headers)
        out += name + ": " + value + "\r\n";
    if (body)
        out += "Content-Length: " + QByteArray::number(body->size()) + "\r\n";
    return out + "\r\n";
}

} // namespace

LoopbackHttpServer::LoopbackHttpServer()
{
    connect(&m_server, &QTcpServer::newConnection, this, [this] { onConnection(); });
    // Port 0 lets the system pick a free port, which port() and url() then report.
    m_server.listen(QHostAddress::LocalHost, 0);
}

void LoopbackHttpServer::route(const QByteArray& path, Handler handler)
{
    m_routes.insert(path, std::move(handler));
}

void LoopbackHttpServer::route(const QByteArray& path, int status, Headers headers, QByteArray body)
{
    route(path, [status, headers = std::move(headers), body = std::move(body)](QTcpSocket* socket, const Request&) {
        respond(socket, status, headers, body);
    });
}

QUrl LoopbackHttpServer::url(const QByteArray& path) const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port()).arg(QString::fromLatin1(path)));
}

void LoopbackHttpServer::respond(QTcpSocket* socket, int status, const Headers& headers, const QByteArray& body)
{
    socket->write(head(status, headers, &body) + body);
    // Closes only after the pending bytes are written, so the body isn't cut off.
    socket->disconnectFromHost();
}

void LoopbackHttpServer::respondEndless(QTcpSocket* socket, const Headers& headers, const QByteArray& prefix)
{
    socket->write(head(200, headers, nullptr) + prefix);
    const QByteArray filler = QByteArray(16 * 1024, 'x');
    QObject::connect(socket, &QTcpSocket::bytesWritten, socket, [socket, filler] {
        // Refills only below 64 KiB, which bounds memory when the client reads slowly: with 60 KiB
        // waiting, one more chunk makes 76 KiB, and writing pauses until the queue has shrunk
        // again.
        if (socket->state() == QAbstractSocket::ConnectedState && socket->bytesToWrite() < 64 * 1024)
            socket->write(filler);
    });
}

void LoopbackHttpServer::respondAndStall(QTcpSocket* socket, const Headers& headers, const QByteArray& prefix)
{
    socket->write(head(200, headers, nullptr) + prefix);
}

void LoopbackHttpServer::onConnection()
{
    // One newConnection signal can stand for several waiting sockets.
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        ++m_connections;
        ++m_open;
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            --m_open;
            // Deferred, because this runs inside a signal of the socket itself.
            socket->deleteLater();
        });
        struct Pending {
            QByteArray data;
            bool answered = false;
        };
        auto pending = std::make_shared<Pending>();
        connect(socket, &QTcpSocket::readyRead, this, [this, socket, pending] {
            // Bytes after the headers' first arrival, such as a request body, are dropped so that
            // no second answer is sent.
            if (pending->answered) {
                socket->readAll();
                return;
            }
            pending->data += socket->readAll();
            const qsizetype end = pending->data.indexOf("\r\n\r\n");
            if (end < 0)
                return;
            pending->answered = true;
            const QList<QByteArray> lines = pending->data.first(end).split('\n');
            Request request;
            // "GET /a HTTP/1.1" gives method "GET" and path "/a". value() yields an empty array
            // for a missing part, so a malformed line doesn't index out of range.
            const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
            request.method = first.value(0);
            request.path = first.value(1);
            for (qsizetype i = 1; i < lines.size(); ++i) {
                const qsizetype colon = lines[i].indexOf(':');
                // Splits at the first colon only: "Host: a:80" becomes "host" with "a:80". A
                // repeated header keeps its last value.
                if (colon > 0)
                    request.headers.insert(lines[i].first(colon).trimmed().toLower(), lines[i].sliced(colon + 1).trimmed());
            }
            m_requests.append(request);
            const auto route = m_routes.constFind(request.path);
            if (route == m_routes.constEnd())
                respond(socket, 404, {}, "not found");
            else
                (*route)(socket, request);
        });
    }
}

} // namespace tarnwick::test
