#pragma once

#include "streams/stream_resolver/stream_headers.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

namespace tavimo {

class Clock;

// The cookies one redirect probe gathers from hop to hop: domain and host-only matching, path
// prefixes, Secure, Max-Age before Expires. Lives for one probe.
class RedirectCookieJar
{
public:
    static constexpr int maxCookies = 256;

    // What a response asked to store.
    struct SetCookie
    {
        QString name;
        QString value;
        QString domain; // the Domain attribute as given, empty when missing
        QString path;
        bool secure = false;
        std::optional<qint64> maxAgeSeconds;
        std::optional<QDateTime> expires;
    };

    struct StoredCookie
    {
        QString name;
        QString value;
        QString originHost;
        QString domain;
        bool hostOnly = true;
        QString path;
        bool secure = false;
        std::optional<QDateTime> expiry; // none: lasts as long as the jar

        bool isExpired(const QDateTime &now) const { return expiry && *expiry <= now; }
    };

    explicit RedirectCookieJar(Clock *clock);

    // The cookies of one Set-Cookie header value (several may come joined by line feeds).
    // Throws FormatError for a value the cookie grammar cannot read.
    static QList<SetCookie> parseSetCookie(const QByteArray &value);

    void storeFromResponse(const QUrl &uri, const QList<SetCookie> &cookies);
    // The caller's cookie pairs overlaid with the jar's cookies for `uri`; none when empty.
    std::optional<QString> cookieHeaderFor(const QUrl &uri, const std::optional<QString> &given) const;
    // `headers` with its cookie header replaced by cookieHeaderFor(uri, ...) when that is not blank.
    StreamHeaders applyToHeaders(const QUrl &uri, const StreamHeaders &headers) const;

    const QList<StoredCookie> &cookies() const { return m_cookies; }

    static bool hostMatchesDomain(QStringView host, QStringView domain);
    static QList<std::pair<QString, QString>> parseCookieHeader(const std::optional<QString> &text);

private:
    Clock *m_clock;
    QList<StoredCookie> m_cookies; // oldest first
};

} // namespace tavimo
