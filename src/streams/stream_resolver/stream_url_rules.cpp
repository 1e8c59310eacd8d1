/*
 * Holds the stateless address tests and rewrites used around redirects and body links. Parsing
 * comes first, and the HTTP, loopback and origin rules work on its result.
 */
#include "streams/stream_resolver/stream_url_rules.h"

namespace tavimo {

bool StreamUrlRules::isHttpUrl(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == u"http" || scheme == u"https") && !url.host().trimmed().isEmpty();
}

bool StreamUrlRules::looksLikeNetworkUrl(QStringView text)
{
    const auto url = parse(text);
    return url && isHttpUrl(*url);
}

// Relative references pass as well, which resolveLocation relies on; blank text gives none because
// an empty QUrl is invalid.
std::optional<QUrl> StreamUrlRules::parse(QStringView text)
{
    const QUrl url(text.trimmed().toString(), QUrl::TolerantMode);
    if (!url.isValid())
        return std::nullopt;
    return url;
}

bool StreamUrlRules::isLoopbackLikeHost(QStringView host)
{
    const QString h = host.trimmed().toString().toLower();
    return h == u"localhost" || h == u"127.0.0.1" || h == u"0.0.0.0" || h == u"::1";
}

QUrl StreamUrlRules::rewriteLocalhostToBaseHost(const QUrl &base, const QUrl &target)
{
    if (!isHttpUrl(target) || !isLoopbackLikeHost(target.host()))
        return target;
    const QString baseHost = base.host().trimmed();
    // With no real base host there is nothing better to point to, so the loopback target stays.
    if (baseHost.isEmpty() || isLoopbackLikeHost(baseHost))
        return target;
    QUrl out = target;
    out.setHost(baseHost);
    // QUrl reports -1 for an unset port. With base port 8096, a target without a port gets 8096,
    // while an explicit 9000 stays.
    out.setPort(target.port() >= 0 ? target.port() : base.port());
    return out;
}

bool StreamUrlRules::sameOrigin(const QUrl &a, const QUrl &b)
{
    // Filling in defaults makes an https address without a port equal to one with 443.
    auto effectivePort = [](const QUrl &u) { return u.port(u.scheme().toLower() == u"https" ? 443 : 80); };
    return a.scheme().toLower() == b.scheme().toLower() && a.host().toLower() == b.host().toLower()
        && effectivePort(a) == effectivePort(b);
}

StreamHeaders StreamUrlRules::stripSensitiveHeadersIfCrossOrigin(const StreamHeaders &headers, const QUrl &from,
                                                                 const QUrl &to)
{
    return sameOrigin(from, to) ? headers : headers.withoutCredentials();
}

} // namespace tavimo
