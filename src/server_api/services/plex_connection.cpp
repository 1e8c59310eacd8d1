/*
 * Reads one connection entry and tells whether its address is HTTPS, whatever the letter case. A
 * missing or null uri becomes empty text, and only a literal JSON true sets local or relay.
 */
#include "server_api/services/plex_connection.h"

#include "core/trim_text.h"
#include "server_api/services/json_fields.h"

namespace tavimo {

bool PlexConnection::isHttps() const
{
    return uri.toLower().startsWith(u"https://");
}

PlexConnection PlexConnection::fromJson(const QJsonObject &json)
{
    const QJsonValue uri = json.value(QLatin1StringView("uri"));
    PlexConnection c;
    c.uri = uri.isUndefined() || uri.isNull() ? QString() : trimText(json::textForm(uri));
    c.local = json.value(QLatin1StringView("local")) == QJsonValue(true);
    c.relay = json.value(QLatin1StringView("relay")) == QJsonValue(true);
    return c;
}

} // namespace tavimo
