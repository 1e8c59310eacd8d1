#pragma once

#include "fake_http_server.h"
#include "server_api/network/tavimo_http_client_factory.h"

#include <QUrl>

namespace tavimo::test {

// Serves any host name from one loopback server by being the HTTP clients' proxy, so redirect
// chains can cross real host names (cookie domains, origins) while traffic stays on 127.0.0.1.
// URLs on 127.0.0.1 itself go direct.
class NamedHosts
{
public:
    NamedHosts() : m_saved(TavimoHttpClientFactory::config())
    {
        server.onHandler("*", "*", [this](const RecordedRequest &r) {
            const QString key = keyOf(r);
            for (qsizetype i = m_rules.size() - 1; i >= 0; --i)
                if ((m_rules[i].method == "*" || m_rules[i].method == r.method) && m_rules[i].key == key)
                    return m_rules[i].handler(r);
            return FakeResponse::text(404, "no rule for " + key.toUtf8());
        });
        const QString directive = u"PROXY 127.0.0.1:" + QString::number(server.port());
        TavimoHttpClientFactory::setConfig(m_saved.copyWith({.proxyResolver = [directive](const QUrl &url) {
            return url.host() == u"127.0.0.1" ? QStringLiteral("DIRECT") : directive;
        }}));
    }
    ~NamedHosts()
    {
        // copyWith never clears a resolver, so the saved configuration goes back whole.
        TavimoHttpClientFactory::setConfig(m_saved);
    }

    // hostPath as "host[:port]/path"; method "*" for any. Later rules win.
    void on(const QByteArray &method, const QString &hostPath, FakeResponse response)
    {
        onHandler(method, hostPath, [response](const RecordedRequest &) { return response; });
    }
    void onHandler(const QByteArray &method, const QString &hostPath, FakeHandler handler)
    {
        m_rules.append({method, hostPath, std::move(handler)});
    }
    static FakeResponse redirect(const QByteArray &location, int status = 302, Headers extra = {})
    {
        extra.append({"Location", location});
        return {.status = status, .headers = extra};
    }

    QList<RecordedRequest> requestsTo(const QString &hostPath) const
    {
        QList<RecordedRequest> out;
        for (const RecordedRequest &r : server.requests())
            if (keyOf(r) == hostPath)
                out.append(r);
        return out;
    }

    static QString keyOf(const RecordedRequest &r)
    {
        const QUrl url(QString::fromLatin1(r.target));
        const QString authority = url.port() >= 0 ? url.host() + u':' + QString::number(url.port()) : url.host();
        return authority + url.path();
    }

    FakeHttpServer server;

private:
    struct Rule
    {
        QByteArray method;
        QString key;
        FakeHandler handler;
    };
    TavimoHttpClientConfig m_saved;
    QList<Rule> m_rules;
};

} // namespace tavimo::test
