/*
 * Picks the proxy for a playback address through a chain of refusals: mode and proxy text first,
 * then scheme and loopback names, then the IPv4 ranges. Hosts are judged by their text alone,
 * without a name lookup.
 */
#include "streams/playback_proxy/playback_proxy.h"

#include <QStringList>

namespace tavimo {

namespace {
// Integer parse that accepts a sign and the 0x form, like the reference parser.
std::optional<int> parseOctet(QString part)
{
    part = part.trimmed();
    bool negative = false;
    if (part.startsWith(u'+') || part.startsWith(u'-')) {
        negative = part.startsWith(u'-');
        part.remove(0, 1);
    }
    bool ok = false;
    qlonglong value = 0;
    // The sign is already off, so the prefix is found in "+0x0A" too, which gives 10.
    if (part.startsWith(u"0x", Qt::CaseInsensitive))
        value = part.mid(2).toLongLong(&ok, 16);
    else
        value = part.toLongLong(&ok, 10);
    if (!ok)
        return std::nullopt;
    if (negative)
        value = -value;
    // Checked while still 64 bits wide: narrowed first, 4294967306 would pass as 10.
    if (value < 0 || value > 255)
        return std::nullopt;
    return static_cast<int>(value);
}
} // namespace

bool isPrivateIpv4Host(QStringView host)
{
    const QStringList parts = host.toString().split(u'.');
    // Empty parts count, so "10..0.1" gets past here and fails in parseOctet.
    if (parts.size() != 4)
        return false;
    int octets[4];
    for (int i = 0; i < 4; ++i) {
        const auto v = parseOctet(parts[i]);
        if (!v)
            return false;
        octets[i] = *v;
    }
    const int a = octets[0], b = octets[1];
    return a == 10 || a == 127 || (a == 169 && b == 254) || (a == 192 && b == 168) || (a == 172 && b >= 16 && b <= 31);
}

bool shouldProxyPlaybackUri(const QUrl &uri)
{
    const QString scheme = uri.scheme().toLower();
    if (scheme != u"http" && scheme != u"https")
        return false;
    const QString host = uri.host().trimmed().toLower();
    // "localhost" and "::1" must be caught here, as neither splits into four octets.
    if (host.isEmpty() || host == u"localhost" || host == u"127.0.0.1" || host == u"::1")
        return false;
    return !isPrivateIpv4Host(host);
}

std::optional<QString> resolvePlaybackHttpProxyForUri(bool customMode, const QString &proxyUrl, const QUrl &uri)
{
    if (!customMode)
        return std::nullopt;
    const QString trimmed = proxyUrl.trimmed();
    // A returned proxy is never blank.
    if (trimmed.isEmpty() || !shouldProxyPlaybackUri(uri))
        return std::nullopt;
    return trimmed;
}

} // namespace tavimo
