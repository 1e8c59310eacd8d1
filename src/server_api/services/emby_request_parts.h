#pragma once

#include "server_api/services/media_item.h"
#include "server_api/services/paged_result.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QUrl>

// Request and answer pieces the media server API's calls share.
namespace tavimo::emby_parts {

// A server-given value placed into a path stays one segment.
QString segment(QStringView value);
// A URL component as browsers' encodeURIComponent writes it.
QString component(QStringView value);
bool isBlank(QStringView text);
int defaultPort(QStringView scheme);
// The host as a URL writes it: IPv6 addresses in brackets.
QString hostForUrl(const QUrl &url);
QJsonObject expectObject(const QJsonDocument &doc);
QString statusFailure(QStringView prefix, int status, QStringView close);
// An items answer: its "Items" list and "TotalRecordCount".
PagedResult<MediaItem> readItems(const QJsonObject &json);

} // namespace tavimo::emby_parts
