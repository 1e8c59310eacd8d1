/*
 * Trims a proxy address and throws for schemes that start with "socks" in either case, such as
 * socks5; other text is returned without further checks.
 */
#include "player/mpv_http_proxy.h"

#include "core/errors.h"

#include <QUrl>

namespace tavimo {

QString mpvHttpProxyValue(QStringView proxyUrl)
{
    const QString trimmed = proxyUrl.trimmed().toString();
    const QString scheme = QUrl(trimmed).scheme().toLower();
    if (scheme.startsWith(u"socks"))
        throw AppError(u"The player cannot use a SOCKS proxy (" + scheme
                       + u"); choose an HTTP proxy for playback");
    return trimmed;
}

} // namespace tavimo
