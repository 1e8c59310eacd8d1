/*
 * Turns typed addresses and failure messages into server addresses, names, status codes and login
 * details. Paths are edited as lists of segments: split from a parsed URL, shortened from the end,
 * then joined and written back in one uniform spelling. An address recovered from a login failure
 * finally passes through the same base-URL cleaning as a typed one, so both come out in the same
 * form. Only the user-info extraction changes its argument.
 */
#include "state/server_url_rules.h"

#include "core/trim_text.h"

#include <QRegularExpression>
#include <QStringList>
#include <QUrl>

namespace tavimo {

namespace {

// Scheme and host in lower case and no port when it is the scheme's default.
QString writeBack(QUrl url)
{
    url.setScheme(url.scheme().toLower());
    url.setHost(url.host().toLower());
    const QString scheme = url.scheme();
    if ((scheme == u"http" && url.port() == 80) || (scheme == u"https" && url.port() == 443))
        url.setPort(-1);
    return url.toString(QUrl::FullyEncoded);
}

// Path segments as a URI library splits them: no leading empty segment, "" for "/".
QStringList pathSegments(const QUrl &url)
{
    // Splitting the encoded path keeps an escaped slash (%2F) inside its segment. "/a/b/" gives
    // "a", "b" and a last empty segment.
    QString path = url.path(QUrl::FullyEncoded);
    if (path.startsWith(u'/'))
        path.remove(0, 1);
    return path.isEmpty() ? QStringList{} : path.split(u'/');
}

QUrl withSegments(QUrl url, const QStringList &segments)
{
    // The segments are still percent-encoded, so the path is set in a mode that parses escapes; a
    // decoded mode would turn %20 into %2520. No segments means an empty path.
    url.setPath(segments.isEmpty() ? QString() : QString(u'/' + segments.join(u'/')), QUrl::TolerantMode);
    // A null string removes the query together with its "?"; an empty non-null one would leave the
    // "?" behind.
    url.setQuery(QString());
    url.setFragment(QString());
    return url;
}

} // namespace

QString normalizeUrl(QStringView input, QStringView defaultScheme)
{
    const QString trimmed = trimText(input);
    if (trimmed.isEmpty())
        return {};
    const QUrl url(trimmed);
    if (url.isValid() && !url.scheme().isEmpty())
        return trimmed;
    return defaultScheme + u"://" + trimmed;
}

QString normalizeServerBaseUrl(QStringView input)
{
    const QString trimmed = trimText(input);
    if (trimmed.isEmpty())
        return {};
    const QUrl url(trimmed);
    if (!url.isValid() || url.host().isEmpty())
        return trimmed;
    QStringList segments = pathSegments(url);
    // Each pass removes one or two segments or stops: "/emby/web/web/index.html" shrinks to
    // "/emby/web", then "/emby". An "index.html" without "web" before it stays.
    while (!segments.isEmpty()) {
        const qsizetype n = segments.size();
        if (n >= 2 && segments[n - 1].compare(u"index.html", Qt::CaseInsensitive) == 0
            && segments[n - 2].compare(u"web", Qt::CaseInsensitive) == 0) {
            segments.resize(n - 2);
        } else if (segments[n - 1].compare(u"web", Qt::CaseInsensitive) == 0) {
            segments.resize(n - 1);
        } else {
            break;
        }
    }
    return writeBack(withSegments(url, segments));
}

bool isValidHttpUrl(QStringView text)
{
    const QUrl url(text.toString());
    if (!url.isValid())
        return false;
    const QString scheme = url.scheme().toLower();
    return (scheme == u"http" || scheme == u"https") && !url.host().isEmpty();
}

QString suggestServerName(QStringView url)
{
    const QUrl parsed(url.toString());
    if (parsed.isValid() && !parsed.host().isEmpty())
        return parsed.host();
    return url.toString();
}

std::optional<int> extractHttpStatusCode(QStringView text)
{
    const QString trimmed = trimText(text);
    if (trimmed.isEmpty())
        return std::nullopt;
    // Only ASCII brackets and digits count: a status in the full-width brackets of the server
    // clients' Chinese messages is not read.
    static const QRegularExpression patterns[] = {
        QRegularExpression(QStringLiteral("HTTP\\s+([0-9]{3})"), QRegularExpression::CaseInsensitiveOption),
        QRegularExpression(QStringLiteral("[\\(\\[]([0-9]{3})[\\)\\]]")),
    };
    // Only the first hit of each pattern is looked at. If it lies outside 100 to 599, the next
    // pattern gets its turn: "HTTP 999 (404)" yields 404.
    for (const QRegularExpression &pattern : patterns) {
        const QRegularExpressionMatch match = pattern.match(trimmed);
        if (!match.hasMatch())
            continue;
        const int status = match.captured(1).toInt();
        if (status >= 100 && status <= 599)
            return status;
    }
    return std::nullopt;
}

std::optional<QString> tryExtractAuthBaseUrl(QStringView text)
{
    const QString trimmed = trimText(text);
    if (trimmed.isEmpty())
        return std::nullopt;
    static const QRegularExpression reason(QStringLiteral("(https?://[^\\s|]+):\\s*HTTP\\s*(\\d{3})"),
                                           QRegularExpression::CaseInsensitiveOption);
    std::optional<QRegularExpressionMatch> chosen;
    for (auto it = reason.globalMatch(trimmed); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        const QString status = match.captured(2);
        // The first 401 or 403 ends the scan; without one, the first reason of any status stays
        // chosen.
        if (status == u"401" || status == u"403") {
            chosen = match;
            break;
        }
        if (!chosen)
            chosen = match;
    }
    if (!chosen)
        return std::nullopt;
    const QUrl url(chosen->captured(1));
    if (!url.isValid() || url.host().isEmpty())
        return std::nullopt;
    // The reason names the login request; the server's address is what stands before it, also
    // for the prefix-less form that Jellyfin answers.
    QStringList segments = pathSegments(url);
    // Counts from the end, 1 being the last segment. The list is captured by reference, so after a
    // resize this reads the shortened list; check the size before calling.
    const auto lower = [&segments](qsizetype fromEnd) { return segments[segments.size() - fromEnd].toLower(); };
    if (segments.size() >= 2 && lower(2) == u"users" && lower(1) == u"authenticatebyname") {
        segments.resize(segments.size() - 2);
        // The prefix goes only after a login path was cut: "/proxy/emby/Users/AuthenticateByName"
        // becomes "/proxy/emby", then "/proxy".
        if (!segments.isEmpty() && (lower(1) == u"emby" || lower(1) == u"jellyfin"))
            segments.resize(segments.size() - 1);
    }
    return normalizeServerBaseUrl(writeBack(withSegments(url, segments)));
}

AddressUserInfo takeUserInfo(QString &address, QStringView defaultScheme)
{
    AddressUserInfo out;
    const QString trimmed = address.trimmed();
    const qsizetype at = trimmed.indexOf(u'@');
    if (at < 0)
        return out;
    const bool hasScheme = trimmed.contains(u"://");
    // Without a scheme the host and user info would not be recognised, so one is lent for parsing
    // and cut off again below.
    QUrl url(hasScheme ? trimmed : defaultScheme + u"://" + trimmed);
    if (!url.isValid() || url.host().isEmpty() || (url.userName().isEmpty() && url.password().isEmpty()))
        return out;
    out.found = true;
    out.username = url.userName(QUrl::FullyDecoded);
    out.password = url.password(QUrl::FullyDecoded);
    url.setUserInfo(QString());
    QString cleaned = url.toString(QUrl::FullyEncoded);
    if (!hasScheme)
        cleaned = cleaned.mid(defaultScheme.size() + 3);
    address = cleaned;
    return out;
}

} // namespace tavimo
