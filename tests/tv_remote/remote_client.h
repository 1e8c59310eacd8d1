#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QTcpSocket>
#include <QTimer>

namespace tavimo::test {

// One HTTP exchange over a raw loopback socket, so that tests control every byte sent
// (methods in any case, slow or oversize bodies) and see every header answered.
struct RawResponse
{
    QByteArray raw;
    int status = 0; // 0: closed without a reply
    QMap<QByteArray, QByteArray> headers; // names in lower case
    QByteArray body;

    QJsonObject json() const { return QJsonDocument::fromJson(body).object(); }
    bool has(const QByteArray &name) const { return headers.contains(name); }
};

inline RawResponse parseRawResponse(const QByteArray &raw)
{
    RawResponse r;
    r.raw = raw;
    const qsizetype end = raw.indexOf("\r\n\r\n");
    if (end < 0)
        return r;
    const QList<QByteArray> lines = raw.left(end).split('\n');
    r.status = lines.value(0).split(' ').value(1).toInt();
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon > 0)
            r.headers.insert(line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed());
    }
    r.body = raw.mid(end + 4);
    return r;
}

inline QByteArray rawRequest(const QByteArray &method, const QByteArray &target, const QByteArray &body = {},
                             const QByteArray &extraHeaders = {})
{
    QByteArray out = method + ' ' + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extraHeaders;
    if (!body.isNull())
        out += "Content-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n";
    return out + "\r\n" + body;
}

// Sends `chunks` one after another (the gap between them run on the event loop) and reads
// until the server closes the connection.
inline RawResponse exchange(quint16 port, const QList<QByteArray> &chunks, int gapMs = 0, int timeoutMs = 15000)
{
    QTcpSocket socket;
    QByteArray received;
    QEventLoop loop;
    QObject::connect(&socket, &QTcpSocket::readyRead, &loop, [&] { received += socket.readAll(); });
    QObject::connect(&socket, &QTcpSocket::disconnected, &loop, &QEventLoop::quit);
    QObject::connect(&socket, &QTcpSocket::errorOccurred, &loop, &QEventLoop::quit);
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(5000))
        return {};
    qsizetype next = 0;
    QTimer pacer;
    QObject::connect(&pacer, &QTimer::timeout, &loop, [&] {
        if (next < chunks.size() && socket.state() == QAbstractSocket::ConnectedState) {
            socket.write(chunks[next++]);
            socket.flush();
        }
        if (next >= chunks.size())
            pacer.stop();
    });
    pacer.start(gapMs);
    if (socket.state() == QAbstractSocket::ConnectedState)
        loop.exec();
    received += socket.readAll();
    return parseRawResponse(received);
}

inline RawResponse exchange(quint16 port, const QByteArray &request)
{
    return exchange(port, QList<QByteArray>{request});
}

} // namespace tavimo::test
