/*
 * Reads a sign-in PIN from JSON, strictly for the id and token but leniently for the code and
 * expiry, which are taken in text form.
 */
#include "server_api/services/plex_pin.h"

#include "core/trim_text.h"
#include "server_api/services/json_fields.h"

namespace tavimo {

PlexPin PlexPin::fromJson(const QJsonObject &json)
{
    constexpr QLatin1StringView record("PlexPin");
    PlexPin pin;
    pin.id = static_cast<qint64>(json::optNumber(json, QLatin1StringView("id"), record).value_or(0));
    const QJsonValue code = json.value(QLatin1StringView("code"));
    pin.code = code.isUndefined() || code.isNull() ? QString() : json::textForm(code);
    if (const std::optional<QString> token = json::optText(json, QLatin1StringView("authToken"), record))
        pin.authToken = trimText(*token);
    const QJsonValue expires = json.value(QLatin1StringView("expiresAt"));
    const QString expiresText = expires.isUndefined() || expires.isNull() ? QString() : trimText(json::textForm(expires));
    if (!expiresText.isEmpty()) {
        const QDateTime at = QDateTime::fromString(expiresText, Qt::ISODateWithMs);
        // An expiry that cannot be parsed is left unset and raises no error; PlexPinLogin then
        // falls back on its own waiting time.
        if (at.isValid())
            pin.expiresAt = at;
    }
    return pin;
}

} // namespace tavimo
