#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSslCertificate>
#include <QSslKey>
#include <QUrl>

#include <functional>
#include <memory>

class QTcpServer;
class QTcpSocket;

namespace tavimo::test {

using Headers = QList<std::pair<QByteArray, QByteArray>>;

struct RecordedRequest
{
    QByteArray method;
    QByteArray target; // as on the request line
    QString path;      // decoded path of the target
    QByteArray rawQuery;
    Headers headers;
    QByteArray body;

    QByteArray header(QByteArrayView name) const;
    QList<QByteArray> headerValues(QByteArrayView name) const;
};

// Answers withheld until the test releases them: a request that is in flight for as long as the
// test needs, whatever the machine's speed. Released answers go out in arrival order.
class FakeHold
{
public:
    // Sends what waits and returns how many answers that was.
    int release();
    bool released() const { return m_released; }
    void whenReleased(std::function<void()> send);

private:
    bool m_released = false;
    QList<std::function<void()>> m_waiting;
};

struct FakeResponse
{
    int status = 200;
    QByteArray reason;
    Headers headers;
    QByteArray body;
    int delayMs = 0;           // wait before the head
    int chunkSize = 0;         // > 0: write the body in pieces of this size...
    int chunkIntervalMs = 0;   // ...with this pause between them (a slow body)
    bool chunkedEncoding = false;
    bool omitContentLength = false; // body ends when the connection closes
    bool closeAfterHead = false;    // head, then drop the connection
    bool closeWithoutAnswer = false; // drop the connection once the request is read
    bool stallAfterHead = false;    // head, then never any body
    bool endless = false;           // the body sent over and over, chunked, until the client leaves
    std::shared_ptr<FakeHold> hold; // withheld until released

    static FakeResponse text(int status, QByteArray body, QByteArray contentType = "text/plain; charset=utf-8");
    static FakeResponse json(int status, QByteArray body);
};

using FakeHandler = std::function<FakeResponse(const RecordedRequest &)>;

// Scriptable HTTP/1.1 server on 127.0.0.1 with an ephemeral port; records every request.
// With tls = true it speaks HTTPS with a self-signed certificate made at test time.
class FakeHttpServer : public QObject
{
    Q_OBJECT
public:
    explicit FakeHttpServer(bool tls = false, QObject *parent = nullptr);
    ~FakeHttpServer() override;

    quint16 port() const;
    QUrl baseUrl() const; // http(s)://127.0.0.1:PORT
    QUrl url(const QString &pathAndQuery) const;

    // method "*" matches any; a path ending in "*" matches by prefix. Later rules win.
    void on(const QByteArray &method, const QString &path, FakeResponse response);
    void onHandler(const QByteArray &method, const QString &path, FakeHandler handler);

    const QList<RecordedRequest> &requests() const { return m_requests; }
    QList<RecordedRequest> requestsTo(const QString &path) const;
    void clearRequests() { m_requests.clear(); }
    int connectionCount() const { return m_connections; }
    // Connections that have ended, by either side.
    int closedConnectionCount() const { return m_closedConnections; }
    // Body bytes handed to the connections of endless answers so far.
    qint64 endlessBytesSent() const { return m_endlessBytes; }

    static QSslCertificate certificate();
    static QSslKey privateKey();

signals:
    void requestReceived();

private:
    struct Rule
    {
        QByteArray method;
        QString path;
        FakeHandler handler;
    };
    struct Connection;
    void onNewConnection();
    void processBuffer(Connection *c);
    void respond(Connection *c, const RecordedRequest &request);
    void writeBody(QPointer<QTcpSocket> socket, QByteArray body, const FakeResponse &r, bool keepAlive);

    QTcpServer *m_server;
    bool m_tls;
    QList<Rule> m_rules;
    QList<RecordedRequest> m_requests;
    int m_connections = 0;
    int m_closedConnections = 0;
    qint64 m_endlessBytes = 0;
};

} // namespace tavimo::test
