#pragma once

#include "server_api/network/tavimo_http_client_factory.h"

#include <QByteArray>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QUrl>

namespace tavimo::test {

// An upstream that takes every request and never answers it, and counts the connections the
// relay in front of it has let go.
class SilentUpstream
{
public:
    SilentUpstream()
    {
        if (!m_server.listen(QHostAddress::LocalHost, 0))
            qFatal("SilentUpstream: cannot listen");
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            while (QTcpSocket *s = m_server.nextPendingConnection()) {
                QObject::connect(s, &QTcpSocket::readyRead, s, [this, s] {
                    if (s->readAll().contains("\r\n\r\n"))
                        ++requests;
                });
                QObject::connect(s, &QTcpSocket::disconnected, s, [this] { ++closed; });
            }
        });
    }

    QUrl url(const QString &path) const { return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path)); }

    int requests = 0;
    int closed = 0;

private:
    QTcpServer m_server;
};

// A player that asks the relay at local for its body and leaves before the upstream answered: the
// upstream's connection must go with it, long before the relay's own limits would end it.
inline bool upstreamLetGoWhenPlayerLeaves(SilentUpstream &upstream, const QUrl &local)
{
    // Limits far beyond the wait below: only the player leaving can end the upstream's request.
    const TavimoHttpClientConfig saved = TavimoHttpClientFactory::config();
    TavimoHttpClientFactory::setConfig(saved.copyWith({.idleTimeout = std::chrono::minutes(10)}));
    QTcpSocket player;
    player.connectToHost(QHostAddress::LocalHost, local.port());
    bool ok = player.waitForConnected(5000);
    player.write("GET " + local.path(QUrl::FullyEncoded).toLatin1() + " HTTP/1.1\r\nHost: x\r\n\r\n");
    ok = ok && QTest::qWaitFor([&] { return upstream.requests == 1; }, 10000);
    player.abort();
    ok = ok && QTest::qWaitFor([&] { return upstream.closed == 1; }, 10000);
    TavimoHttpClientFactory::setConfig(saved);
    return ok;
}

} // namespace tavimo::test
