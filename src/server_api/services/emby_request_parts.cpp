/*
 * Small helpers build the URL and message pieces of server calls and check the answers. An
 * answer's document goes through expectObject first, and readItems then turns the object into a
 * page of media items.
 */
#include "server_api/services/emby_request_parts.h"

#include "core/errors.h"
#include "core/trim_text.h"
#include "core/user_failure_text.h"
#include "server_api/services/json_fields.h"

namespace tavimo::emby_parts {

using L1 = QLatin1StringView;

QString segment(QStringView value)
{
    // Percent-encodes all but letters, digits and "-._~", so "a/b" becomes "a%2Fb" and cannot
    // split the path.
    return QString::fromLatin1(QUrl::toPercentEncoding(value.toString()));
}

QString component(QStringView value)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(value.toString(), "!*'()"));
}

bool isBlank(QStringView text)
{
    return trimText(text).isEmpty();
}

int defaultPort(QStringView scheme)
{
    // The match is case-sensitive.
    if (scheme == u"http")
        return 80;
    if (scheme == u"https")
        return 443;
    // QUrl::port() also gives -1 when a URL names no port.
    return -1;
}

QString hostForUrl(const QUrl &url)
{
    const QString host = url.host(QUrl::FullyEncoded);
    // QUrl::host() drops the brackets, so "::1" must become "[::1]" before a port can follow it.
    return host.contains(u':') ? QString(u'[' + host + u']') : host;
}

QJsonObject expectObject(const QJsonDocument &doc)
{
    if (!doc.isObject())
        throw WithSystemCause<FormatError>(SystemCause::notMediaServer, notJsonObjectText.toString());
    return doc.object();
}

QString statusFailure(QStringView prefix, int status, QStringView close)
{
    return prefix + QString::number(status) + close;
}

PagedResult<MediaItem> readItems(const QJsonObject &json)
{
    constexpr QLatin1StringView listKey("Items");
    PagedResult<MediaItem> page;
    const QList<QJsonObject> items = json::objectList(json, listKey, L1("items answer"));
    page.items.reserve(items.size());
    for (const QJsonObject &o : items)
        page.items.append(MediaItem::fromJson(o));
    // Without a total, the number of items in this answer stands in.
    page.totalRecordCount = json::optWhole(json, L1("TotalRecordCount"), L1("items answer")).value_or(page.items.size());
    return page;
}

} // namespace tavimo::emby_parts
