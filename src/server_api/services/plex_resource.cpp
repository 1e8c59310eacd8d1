/*
 * Reads a Plex resource, tells whether it is a server and picks the address to reach it by.
 * fromJson keeps only connections that have an address, and pickBestConnectionUri ranks those by
 * score.
 */
#include "server_api/services/plex_resource.h"

#include "core/errors.h"
#include "core/trim_text.h"
#include "server_api/services/json_fields.h"

#include <QJsonArray>

#include <algorithm>

namespace tavimo {

namespace {

// Absent and null read as empty; every other value in its text form.
QString textOf(const QJsonValue &value)
{
    return value.isUndefined() || value.isNull() ? QString() : trimText(json::textForm(value));
}

// Lower is better. HTTPS outweighs the other two together: a relayed remote HTTPS address scores
// -10, a direct local HTTP one -6. The best possible is -16.
int connectionScore(const PlexConnection &c)
{
    int score = 0;
    if (c.isHttps())
        score -= 10;
    if (c.local)
        score -= 5;
    if (!c.relay)
        score -= 1;
    return score;
}

} // namespace

bool PlexResource::isServer() const
{
    // The field is a comma-separated list of roles, and one must match exactly: "client, server"
    // qualifies, "server2" does not.
    const QStringList roles = provides.split(u',');
    return std::any_of(roles.cbegin(), roles.cend(), [](const QString &role) { return role.trimmed() == u"server"; });
}

std::optional<QString> PlexResource::pickBestConnectionUri() const
{
    if (connections.isEmpty())
        return std::nullopt;
    QList<PlexConnection> ranked = connections;
    // Sorts a copy, leaving the stored order untouched; stability makes the first listed
    // connection win a tie.
    std::stable_sort(ranked.begin(), ranked.end(), [](const PlexConnection &a, const PlexConnection &b) {
        return connectionScore(a) < connectionScore(b);
    });
    return ranked.first().uri;
}

PlexResource PlexResource::fromJson(const QJsonObject &json)
{
    constexpr QLatin1StringView record("PlexResource");
    PlexResource r;
    const QJsonValue connections = json.value(QLatin1StringView("connections"));
    if (connections.isArray()) {
        for (const QJsonValue &element : connections.toArray()) {
            if (!element.isObject())
                continue;
            PlexConnection c = PlexConnection::fromJson(element.toObject());
            if (!c.uri.isEmpty())
                r.connections.append(std::move(c));
        }
    } else if (!connections.isUndefined() && !connections.isNull()) {
        throw FormatError(QStringLiteral("Invalid PlexResource JSON: connections is not a list"));
    }
    QJsonValue name = json.value(QLatin1StringView("name"));
    // Only a missing or null name falls back to the product; an empty name stays empty.
    if (name.isUndefined() || name.isNull())
        name = json.value(QLatin1StringView("product"));
    r.name = textOf(name);
    r.clientIdentifier = textOf(json.value(QLatin1StringView("clientIdentifier")));
    r.provides = textOf(json.value(QLatin1StringView("provides")));
    if (const std::optional<QString> token = json::optText(json, QLatin1StringView("accessToken"), record))
        r.accessToken = trimText(*token);
    return r;
}

} // namespace tavimo
