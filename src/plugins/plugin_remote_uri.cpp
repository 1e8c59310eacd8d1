/*
 * Rewrites and checks the URLs that plugin sources and plugin network requests use. Paths are
 * handled as percent-encoded segments and decoded only for comparison, so an encoded slash inside
 * a segment does not split it. The domain check compares trimmed, lower-case host names and knows
 * nothing of ports or paths.
 */
#include "plugins/plugin_remote_uri.h"

#include "core/app_config.h"

namespace tavimo {

namespace {

// Path segments as percent-encoded texts; "/a/b" gives a, b and "/a/" gives a and "".
QStringList pathSegments(const QUrl &url)
{
    QString path = url.path(QUrl::FullyEncoded);
    if (path.isEmpty())
        return {};
    if (path.startsWith(u'/'))
        path.remove(0, 1);
    return path.split(u'/');
}

QString decoded(const QString &segment)
{
    return QUrl::fromPercentEncoding(segment.toUtf8());
}

QUrl normalizeCodeHostUrl(const QUrl &url)
{
    const QString host = url.host().toLower();
    const QString web = codeHost.toString();
    if (host != web && host != u"www." + web)
        return url;
    // Five segments are the minimum: owner, repo, kind, ref and at least one path segment.
    const QStringList segments = pathSegments(url);
    if (segments.size() < 5)
        return url;
    const QString owner = decoded(segments[0]).trimmed();
    const QString repo = decoded(segments[1]).trimmed();
    const QString kind = decoded(segments[2]);
    if (owner.isEmpty() || repo.isEmpty() || (kind != u"blob" && kind != u"raw"))
        return url;
    QUrl out;
    out.setScheme(QStringLiteral("https"));
    out.setHost(codeHostRawContent.toString());
    QString path = u'/' + QUrl::toPercentEncoding(owner) + u'/' + QUrl::toPercentEncoding(repo);
    // Starts after the kind, so "/o/r/blob/main/a.json" becomes "/o/r/main/a.json". These segments
    // are still encoded and are copied as they are; the query is not carried over.
    for (qsizetype i = 3; i < segments.size(); ++i)
        path += u'/' + segments[i];
    out.setPath(path, QUrl::TolerantMode);
    return out;
}

} // namespace

QUrl normalizePluginRemoteUriV1(const QUrl &url)
{
    QUrl base = url;
    if (url.hasFragment())
        base = url.adjusted(QUrl::RemoveFragment);
    return normalizeCodeHostUrl(base);
}

bool pluginDomainAllowedV1(const QStringList &domains, const QString &host)
{
    const QString h = host.trimmed().toLower();
    if (h.isEmpty())
        return false;
    for (const QString &raw : domains) {
        const QString pattern = raw.trimmed().toLower();
        if (pattern.isEmpty())
            continue;
        // A plain pattern also covers subdomains: "example.com" allows "api.example.com". The
        // added dot keeps "myexample.com" out.
        if (pattern == u"*" || pattern == h || h.endsWith(u'.' + pattern))
            return true;
        // "*.example.com" allows the bare "example.com" as well as its subdomains.
        if (pattern.startsWith(u"*.")) {
            const QString rest = pattern.mid(2);
            if (!rest.isEmpty() && (rest == h || h.endsWith(u'.' + rest)))
                return true;
        }
    }
    return false;
}

bool pluginUrlAllowedV1(const QStringList &domains, const QUrl &url)
{
    if (!url.isValid() || url.isRelative())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme != u"http" && scheme != u"https")
        return false;
    return pluginDomainAllowedV1(domains, url.host());
}

std::optional<QUrl> pluginSourceFileUrl(const QUrl &url, QStringView fileName)
{
    const QStringList segments = pathSegments(url);
    for (qsizetype i = 0; i < segments.size(); ++i) {
        // The first match wins, even if a later segment has the same name:
        // "/a/plugins/b/plugins/c" is cut to "/a/".
        if (decoded(segments[i]) != u"plugins")
            continue;
        QStringList kept = segments.mid(0, i);
        kept.append(fileName.toString());
        QUrl out = url;
        out.setPath(u'/' + kept.join(u'/'), QUrl::TolerantMode);
        return out;
    }
    return std::nullopt;
}

QUrl pluginDirectoryUrl(const QUrl &url)
{
    const QString path = url.path(QUrl::FullyEncoded);
    if (path.isEmpty() || path.endsWith(u'/'))
        return url;
    QUrl out = url;
    // "/a/registry.json" becomes "/a/"; a path without a slash becomes empty.
    out.setPath(path.left(path.lastIndexOf(u'/') + 1), QUrl::TolerantMode);
    return out;
}

} // namespace tavimo
