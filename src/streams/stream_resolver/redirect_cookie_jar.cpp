/*
 * Carries cookies along a redirect chain. Each response's Set-Cookie text goes through
 * parseSetCookie() and then storeFromResponse(), which checks the domain, works out the expiry and
 * replaces older versions; applyToHeaders() later merges what fits the next address into the
 * caller's own cookie header. Both storing and sending read the time from the same clock, so
 * expiry follows an injected one. The list stays in storing order, which decides both what the cap
 * drops and which value wins when names clash.
 */
#include "streams/stream_resolver/redirect_cookie_jar.h"

#include "core/clock.h"
#include "core/errors.h"

#include <QNetworkCookie>

namespace tavimo {

namespace {

// RFC 6265 reads Max-Age as an optional "-" and digits; anything else is ignored.
std::optional<qint64> maxAgeOf(const QByteArray &line)
{
    // The last readable Max-Age wins: "a=1; Max-Age=60; Max-Age=0" gives 0. Numbers too large for
    // 64 bits fail the conversion and are skipped like other bad values.
    std::optional<qint64> found;
    const QList<QByteArray> parts = line.split(';');
    // Starts at 1 because part 0 is the name=value pair, so a cookie that is itself called max-age
    // is not taken for the attribute.
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const qsizetype eq = parts[i].indexOf('=');
        if (eq < 0 || parts[i].left(eq).trimmed().toLower() != "max-age")
            continue;
        const QByteArray value = parts[i].mid(eq + 1).trimmed();
        bool ok = false;
        // toLongLong() accepts a leading "+", which the grammar does not, hence the extra test
        // below.
        const qint64 seconds = value.toLongLong(&ok);
        if (ok && !value.startsWith('+'))
            found = seconds;
    }
    return found;
}

// Replaces the first cookie header (any case) by a lower-case "cookie".
StreamHeaders setCookieHeaderValue(const StreamHeaders &headers, const QString &value)
{
    StreamHeaders out;
    bool removed = false;
    for (const auto &[name, v] : headers) {
        if (!removed && name.compare(u"cookie", Qt::CaseInsensitive) == 0) {
            removed = true;
            continue;
        }
        out.set(name, v);
    }
    // A second entry spelled exactly "cookie" survives the loop and is overwritten here in its
    // place; otherwise the new header goes to the end.
    out.set(QStringLiteral("cookie"), value);
    return out;
}

} // namespace

RedirectCookieJar::RedirectCookieJar(Clock *clock) : m_clock(clock ? clock : &Clock::system()) {}

QList<RedirectCookieJar::SetCookie> RedirectCookieJar::parseSetCookie(const QByteArray &value)
{
    QList<SetCookie> out;
    for (const QByteArray &line : value.split('\n')) {
        if (line.trimmed().isEmpty())
            continue;
        // Qt reads the grammar and dates; Max-Age is read here so it counts from our clock.
        const QList<QNetworkCookie> parsed = QNetworkCookie::parseCookies(line);
        if (parsed.size() != 1)
            throw FormatError(u"Unreadable Set-Cookie value: " + QString::fromLatin1(line.left(60)));
        const QNetworkCookie &c = parsed.first();
        SetCookie cookie;
        cookie.name = QString::fromUtf8(c.name());
        cookie.value = QString::fromUtf8(c.value());
        cookie.domain = c.domain();
        cookie.path = c.path();
        cookie.secure = c.isSecure();
        cookie.maxAgeSeconds = maxAgeOf(line);
        if (c.expirationDate().isValid())
            cookie.expires = c.expirationDate().toUTC();
        out.append(cookie);
    }
    return out;
}

void RedirectCookieJar::storeFromResponse(const QUrl &uri, const QList<SetCookie> &cookies)
{
    const QString host = uri.host().trimmed().toLower();
    if (host.isEmpty() || cookies.isEmpty())
        return;
    const QDateTime now = m_clock->now().toUTC();

    for (const SetCookie &received : cookies) {
        StoredCookie cookie;
        cookie.name = received.name.trimmed();
        if (cookie.name.isEmpty())
            continue;
        cookie.value = received.value;
        cookie.originHost = host;
        // A leading dot carries no meaning: ".example.com" and "example.com" are stored alike.
        // With no Domain attribute the cookie belongs to this exact host.
        QString domain = received.domain.trimmed().toLower();
        if (domain.startsWith(u'.'))
            domain.remove(0, 1);
        cookie.hostOnly = domain.isEmpty();
        cookie.domain = cookie.hostOnly ? host : domain;
        // A host may set cookies only for itself or a parent domain: a.example.com can set one for
        // example.com, but one for b.example.com is skipped.
        if (!cookie.hostOnly && !hostMatchesDomain(host, domain))
            continue;
        cookie.path = received.path.trimmed();
        if (cookie.path.isEmpty())
            cookie.path = QStringLiteral("/");
        cookie.secure = received.secure;
        // Max-Age takes precedence over Expires. Received at 12:00:00, a Max-Age of 60 expires at
        // 12:01:00, while 0 or less is dated 11:59:59 and so is already expired.
        if (received.maxAgeSeconds)
            cookie.expiry = *received.maxAgeSeconds > 0 ? now.addSecs(*received.maxAgeSeconds) : now.addSecs(-1);
        else if (received.expires)
            cookie.expiry = received.expires->toUTC();

        // The old version goes even when the new one is already expired, which is how a server
        // deletes a cookie. A replacement is appended, so it counts as the newest. As originHost
        // is part of the identity, equal cookies from two hosts are kept side by side.
        m_cookies.removeIf([&cookie](const StoredCookie &c) {
            return c.name == cookie.name && c.domain == cookie.domain && c.hostOnly == cookie.hostOnly
                && c.path == cookie.path && c.originHost == cookie.originHost;
        });
        // A Max-Age of 0 or less, or a past Expires date, only deletes.
        if (!cookie.isExpired(now))
            m_cookies.append(cookie);
    }

    m_cookies.removeIf([&now](const StoredCookie &c) { return c.isExpired(now); });
    // Runs after the expired cookies are gone, so they do not push out live ones. With 258 left,
    // the 2 at the front are dropped.
    if (m_cookies.size() > maxCookies)
        m_cookies.remove(0, m_cookies.size() - maxCookies);
}

std::optional<QString> RedirectCookieJar::cookieHeaderFor(const QUrl &uri, const std::optional<QString> &given) const
{
    const QDateTime now = m_clock->now().toUTC();
    const QString host = uri.host().trimmed().toLower();
    if (host.isEmpty())
        return given;
    QString path = uri.path().trimmed();
    if (path.isEmpty())
        path = QStringLiteral("/");
    const bool https = uri.scheme().toLower() == u"https";

    QList<std::pair<QString, QString>> pairs = parseCookieHeader(given);
    for (const StoredCookie &c : m_cookies) {
        // Time may have passed since the last store, and this const method cannot purge, so
        // expired cookies are skipped here as well.
        if (c.isExpired(now) || (c.secure && !https))
            continue;
        if (c.hostOnly ? host != c.domain : !hostMatchesDomain(host, c.domain))
            continue;
        if (!path.startsWith(c.path))
            continue;
        // A jar value replaces the caller's in its place: "a=1; b=2" with a stored a=3 becomes
        // "a=3; b=2". Among stored cookies of one name, the one stored last wins.
        auto existing = std::find_if(pairs.begin(), pairs.end(), [&c](const auto &p) { return p.first == c.name; });
        if (existing != pairs.end())
            existing->second = c.value;
        else
            pairs.append({c.name, c.value});
    }

    QStringList joined;
    for (const auto &[name, value] : std::as_const(pairs))
        if (!name.trimmed().isEmpty())
            joined.append(name.trimmed() + u'=' + value);
    if (joined.isEmpty())
        return std::nullopt;
    return joined.join(u"; ");
}

StreamHeaders RedirectCookieJar::applyToHeaders(const QUrl &uri, const StreamHeaders &headers) const
{
    const std::optional<QString> value = cookieHeaderFor(uri, headers.value(u"cookie"));
    // Without a usable value the headers go back untouched, including the spelling of their own
    // cookie header.
    if (value && !value->trimmed().isEmpty())
        return setCookieHeaderValue(headers, *value);
    return headers;
}

bool RedirectCookieJar::hostMatchesDomain(QStringView hostText, QStringView domainText)
{
    const QString host = hostText.trimmed().toString().toLower();
    const QString domain = domainText.trimmed().toString().toLower();
    if (host.isEmpty() || domain.isEmpty())
        return false;
    // The added dot makes the match stop at a label border: a.example.com matches example.com,
    // notexample.com does not.
    return host == domain || host.endsWith(u'.' + domain);
}

QList<std::pair<QString, QString>> RedirectCookieJar::parseCookieHeader(const std::optional<QString> &text)
{
    QList<std::pair<QString, QString>> pairs;
    if (!text || text->trimmed().isEmpty())
        return pairs;
    for (QStringView part : QStringView(*text).split(u';')) {
        part = part.trimmed();
        // Only the first "=" splits, so "t=a=b" gives t the value "a=b". Parts with no "=" or no
        // name are dropped, and a repeated name keeps its first place with the last value.
        const qsizetype eq = part.indexOf(u'=');
        if (part.isEmpty() || eq <= 0)
            continue;
        const QString name = part.left(eq).trimmed().toString();
        const QString value = part.mid(eq + 1).trimmed().toString();
        if (name.isEmpty())
            continue;
        auto existing = std::find_if(pairs.begin(), pairs.end(), [&name](const auto &p) { return p.first == name; });
        if (existing != pairs.end())
            existing->second = value;
        else
            pairs.append({name, value});
    }
    return pairs;
}

} // namespace tavimo
