/*
 * Turns proxy settings written as text into QNetworkProxy values, either from a single directive
 * or from the process environment. A directive that can't be read comes back as nullopt, so the
 * caller decides what follows, while the environment lookup falls back to NoProxy when its setting
 * is missing, bypassed or unreadable. Nothing is cached: the environment is read again at each
 * lookup.
 */
#include "server_api/network/proxy_directive.h"

#include <QStringList>

namespace tavimo {

namespace {

std::optional<QNetworkProxy> proxyFromHostPort(QNetworkProxy::ProxyType type, QStringView hostPort)
{
    const QString text = hostPort.trimmed().toString();
    // The leading slashes make QUrl read an authority; without them "cache:3128" would parse with
    // "cache" as the scheme and no host.
    const QUrl url = QUrl(u"//" + text);
    // QUrl gives -1 for a missing port, so a directive must name one.
    if (url.host().isEmpty() || url.port() <= 0)
        return std::nullopt;
    return QNetworkProxy(type, url.host(), static_cast<quint16>(url.port()));
}

std::optional<QNetworkProxy> proxyFromUrl(QString value)
{
    value = value.trimmed();
    if (value.isEmpty())
        return std::nullopt;
    if (!value.contains(u"://"))
        value.prepend(u"http://");
    const QUrl url(value);
    if (url.host().isEmpty())
        return std::nullopt;
    const QString scheme = url.scheme().toLower();
    const bool socks = scheme.startsWith(u"socks");
    QNetworkProxy proxy(socks ? QNetworkProxy::Socks5Proxy : QNetworkProxy::HttpProxy, url.host(),
                        static_cast<quint16>(url.port(socks ? 1080 : 80)));
    if (!url.userName().isEmpty()) {
        proxy.setUser(url.userName(QUrl::FullyDecoded));
        proxy.setPassword(url.password(QUrl::FullyDecoded));
    }
    return proxy;
}

QString envValue(const char *lower, const char *upper)
{
    QString v = qEnvironmentVariable(lower);
    if (v.trimmed().isEmpty())
        v = qEnvironmentVariable(upper);
    return v;
}

bool bypassedByNoProxy(const QUrl &url)
{
    const QString host = url.host().toLower();
    const QString list = envValue("no_proxy", "NO_PROXY");
    for (QString entry : list.split(u',', Qt::SkipEmptyParts)) {
        entry = entry.trimmed().toLower();
        if (entry.isEmpty())
            continue;
        if (entry == u"*")
            return true;
        const qsizetype colon = entry.lastIndexOf(u':');
        // Ports play no part in matching: "example.org:8080" becomes "example.org". An IPv6 entry
        // such as "::1" has several colons and stays whole.
        if (colon > 0 && !entry.contains(u']') && entry.count(u':') == 1)
            entry.truncate(colon);
        if (entry.startsWith(u'.'))
            entry.remove(0, 1);
        // The added dot holds suffixes to label borders: "example.org" covers "api.example.org"
        // but not "myexample.org".
        if (host == entry || host.endsWith(u'.' + entry))
            return true;
    }
    return false;
}

} // namespace

std::optional<QNetworkProxy> parseProxyDirective(QStringView directive)
{
    const QString d = directive.trimmed().toString();
    if (d.compare(u"DIRECT", Qt::CaseInsensitive) == 0)
        return QNetworkProxy(QNetworkProxy::NoProxy);
    const qsizetype space = d.indexOf(u' ');
    if (space <= 0)
        return std::nullopt;
    const QString kind = d.left(space).toUpper();
    const QStringView rest = QStringView(d).mid(space + 1);
    if (kind == u"PROXY")
        return proxyFromHostPort(QNetworkProxy::HttpProxy, rest);
    if (kind == u"SOCKS" || kind == u"SOCKS5")
        return proxyFromHostPort(QNetworkProxy::Socks5Proxy, rest);
    return std::nullopt;
}

QNetworkProxy environmentProxyFor(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    QString value;
    if (scheme == u"https")
        value = envValue("https_proxy", "HTTPS_PROXY");
    else if (scheme == u"http")
        value = envValue("http_proxy", "HTTP_PROXY");
    // Schemes other than http and https leave the value empty and end here too.
    if (value.trimmed().isEmpty() || bypassedByNoProxy(url))
        return QNetworkProxy(QNetworkProxy::NoProxy);
    return proxyFromUrl(value).value_or(QNetworkProxy(QNetworkProxy::NoProxy));
}

} // namespace tavimo
