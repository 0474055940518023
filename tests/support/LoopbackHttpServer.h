#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QTcpServer>
#include <QUrl>

#include <functional>
#include <utility>

class QTcpSocket;

namespace tarnwick::test {

// A tiny HTTP/1.1 server on 127.0.0.1 for network tests. One request per
// connection; every answer closes the connection. Paths without a route get 404.
class LoopbackHttpServer : public QObject {
public:
    using Headers = QList<std::pair<QByteArray, QByteArray>>;
    struct Request {
        QByteArray method;
        QByteArray path;
        QHash<QByteArray, QByteArray> headers; // names in lower case
    };
    using Handler = std::function<void(QTcpSocket*, const Request&)>;

    LoopbackHttpServer();

    void route(const QByteArray& path, Handler handler);
    // A fixed answer.
    void route(const QByteArray& path, int status, Headers headers, QByteArray body);

    QUrl url(const QByteArray& path) const;
    quint16 port() const { return m_server.serverPort(); }
    const QList<Request>& requests() const { return m_requests; }
    int connections() const { return m_connections; }
    // Connections the client has not closed yet.
    int openConnections() const { return m_open; }

    static void respond(QTcpSocket* socket, int status, const Headers& headers, const QByteArray& body);
    // Headers, then `prefix`, then filler for as long as the client reads.
    static void respondEndless(QTcpSocket* socket, const Headers& headers, const QByteArray& prefix);
    // Headers and `prefix`, then nothing more, with the connection left open.
    static void respondAndStall(QTcpSocket* socket, const Headers& headers, const QByteArray& prefix);

private:
    void onConnection();

    QTcpServer m_server;
    QHash<QByteArray, Handler> m_routes;
    QList<Request> m_requests;
    int m_connections = 0;
    int m_open = 0;
};

} // namespace tarnwick::test
