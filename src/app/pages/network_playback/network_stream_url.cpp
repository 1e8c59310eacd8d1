/*
 * Turns playback information, or just the login data, into the URL the player opens. The
 * constructor checks and tidies the server data that the other methods rely on. fromPlaybackInfo
 * picks a source, then tries its direct URL, its path and last a static URL built from the item
 * id. URLs on the server's origin go through withServerParams, which adds the token and stream
 * indexes; URLs elsewhere go out without them.
 */
#include "app/pages/network_playback/network_stream_url.h"

#include "app/pages/network_playback/preferred_media_source.h"
#include "core/errors.h"
#include "core/json_integer.h"

#include <QJsonObject>

namespace tavimo {

namespace {

// An explicit port wins, else 443 for https and 80 for the rest, so an https URL with ":443" and
// one without a port count as the same origin.
int effectivePort(const QUrl &url)
{
    return url.port(url.scheme().compare(u"https", Qt::CaseInsensitive) == 0 ? 443 : 80);
}

bool isHttpScheme(const QString &scheme)
{
    return scheme.compare(u"http", Qt::CaseInsensitive) == 0 || scheme.compare(u"https", Qt::CaseInsensitive) == 0;
}

QString encodeValue(const QString &value)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

QString nameOf(const QString &part)
{
    // Decoded before it is compared, so "api%5Fkey=x" is found as "api_key". A part without "=" is
    // a name as a whole.
    return QUrl::fromPercentEncoding(part.section(u'=', 0, 0).toUtf8());
}

// The encoded query with one parameter set where it stands, else appended.
void setQueryValue(QStringList &parts, const QString &name, const QString &value)
{
    // Only the value is encoded; callers pass names that need no escaping.
    const QString encoded = name + u'=' + encodeValue(value);
    for (QString &part : parts) {
        if (nameOf(part) == name) {
            part = encoded;
            return;
        }
    }
    parts.append(encoded);
}

bool hasQueryName(const QStringList &parts, const QString &name)
{
    return std::any_of(parts.begin(), parts.end(), [&](const QString &part) { return nameOf(part) == name; });
}

} // namespace

NetworkStreamUrl::NetworkStreamUrl(Server server) : m_server(std::move(server))
{
    m_server.baseUrl = m_server.baseUrl.trimmed();
    if (m_server.baseUrl.isEmpty() || m_server.token.isEmpty() || m_server.userId.isEmpty())
        throw AppError(QStringLiteral("Not logged in"));
    // Parsed before the trailing slashes are cut, because a relative stream URL is resolved
    // against it: from the path "/a/" the reference "v.mkv" becomes "/a/v.mkv", from "/a" it would
    // become "/v.mkv".
    m_origin = QUrl(m_server.baseUrl, QUrl::TolerantMode);
    if (!m_origin.isValid() || !isHttpScheme(m_origin.scheme()) || m_origin.host().isEmpty())
        throw AppError(u"Invalid server address: " + m_server.baseUrl);
    // The tails appended later begin with a slash, so one left here would be doubled.
    while (m_server.baseUrl.endsWith(u'/'))
        m_server.baseUrl.chop(1);
}

bool NetworkStreamUrl::sameOrigin(const QUrl &a, const QUrl &b)
{
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0
        && a.host().compare(b.host(), Qt::CaseInsensitive) == 0 && effectivePort(a) == effectivePort(b);
}

bool NetworkStreamUrl::liesOnServer(const QUrl &uri) const
{
    // Fail closed: a host that cannot be compared is someone else's.
    if (m_origin.host().isEmpty() || uri.host().isEmpty())
        return false;
    return sameOrigin(m_origin, uri);
}

QString NetworkStreamUrl::withServerParams(const QUrl &uri) const
{
    if (!liesOnServer(uri))
        return uri.toString(QUrl::FullyEncoded);
    const QString query = uri.query(QUrl::FullyEncoded);
    QStringList parts = query.isEmpty() ? QStringList() : query.split(u'&');
    // A token already in the URL stays as the server wrote it, while the stream indexes below
    // replace what stands there, since they carry the page's choice.
    if (!hasQueryName(parts, u"api_key"_qs))
        setQueryValue(parts, u"api_key"_qs, m_server.token);
    if (m_server.audioStreamIndex)
        setQueryValue(parts, u"AudioStreamIndex"_qs, QString::number(*m_server.audioStreamIndex));
    // A negative index means subtitles are off (the tracks controller stores -1 for that) and is
    // not sent.
    if (m_server.subtitleStreamIndex && *m_server.subtitleStreamIndex >= 0)
        setQueryValue(parts, u"SubtitleStreamIndex"_qs, QString::number(*m_server.subtitleStreamIndex));
    QUrl out = uri;
    // The parts are still percent-encoded here; strict mode takes them as they are instead of
    // repairing them.
    out.setQuery(parts.join(u'&'), QUrl::StrictMode);
    return out.toString(QUrl::FullyEncoded);
}

QString NetworkStreamUrl::wantedSourceId(const QJsonArray &sources, const std::optional<QString> &selected,
                                         std::optional<int> seriesIndex, VideoVersionPreference preference)
{
    QString wanted = selected.value_or(QString()).trimmed();
    // Reached only when the caller's choice is missing or blank. The index may come from another
    // item's list, so it is checked against this one: index 2 with two sources falls through to
    // the version preference.
    if (wanted.isEmpty() && seriesIndex && *seriesIndex >= 0 && *seriesIndex < sources.size())
        wanted = jsonIdText(sources.at(*seriesIndex).toObject().value(u"Id")).trimmed();
    if (wanted.isEmpty())
        wanted = pickPreferredMediaSourceId(sources, preference).value_or(QString()).trimmed();
    return wanted;
}

std::optional<QUrl> NetworkStreamUrl::serverNamedHttpUrl(const QUrl &uri)
{
    if (!uri.isValid() || !isHttpScheme(uri.scheme()) || uri.host().isEmpty())
        return std::nullopt;
    return uri;
}

NetworkStreamTarget NetworkStreamUrl::fromPlaybackInfo(const PlaybackInfoResult &info, const QString &wantedId) const
{
    NetworkStreamTarget target;
    target.mediaSources = info.mediaSources;

    QJsonObject chosen;
    if (!info.mediaSources.isEmpty()) {
        // The first source stands unless the wanted id is found, so an outdated id still leads to
        // something playable.
        chosen = info.mediaSources.first().toObject();
        if (!wantedId.isEmpty()) {
            for (const QJsonValue &s : info.mediaSources) {
                if (jsonIdText(s.toObject().value(u"Id")) == wantedId) {
                    chosen = s.toObject();
                    break;
                }
            }
        }
        target.sourceChosen = true;
        const QString id = jsonIdText(chosen.value(u"Id")).trimmed();
        if (!id.isEmpty())
            target.selectedMediaSourceId = id;
    }

    if (!info.playSessionId.isEmpty())
        target.playSessionId = info.playSessionId;
    // The id for reports falls back to the one of the playback information, and is none when both
    // are empty. selectedMediaSourceId above has no such fallback: it stays unset when the source
    // has no id.
    const QString sourceId = jsonIdText(chosen.value(u"Id"));
    target.mediaSourceId = sourceId.isEmpty() ? info.id : sourceId;
    if (target.mediaSourceId->isEmpty())
        target.mediaSourceId.reset();
    const std::optional<qint64> size = mediaValueAsInt(chosen.value(u"Size"));

    const QString direct = chosen.value(u"DirectStreamUrl").toString().trimmed();
    const QString path = chosen.value(u"Path").toString().trimmed();

    // What the server names is opened only over http(s); anything else (a file path, a device or
    // filter of the player) falls through to the server's own stream of the item.
    std::optional<QUrl> named;
    // The direct URL may be relative and is resolved against the server. The path is not:
    // "/media/a.mkv" has no scheme and is turned down by serverNamedHttpUrl.
    if (!direct.isEmpty())
        named = serverNamedHttpUrl(m_origin.resolved(QUrl(direct, QUrl::TolerantMode)));
    if (!named && !path.isEmpty())
        named = serverNamedHttpUrl(QUrl(path, QUrl::StrictMode));

    if (named) {
        target.isExternalStream = !liesOnServer(*named);
        target.url = target.isExternalStream ? named->toString(QUrl::FullyEncoded) : withServerParams(*named);
        // The listed size is kept only for a stream on the server itself; for an external one it
        // is left unknown.
        target.streamSizeBytes = target.isExternalStream ? std::nullopt : size;
        return target;
    }
    target.url = staticUrl(target.mediaSourceId.value_or(QString()), info.playSessionId);
    target.streamSizeBytes = size;
    return target;
}

NetworkStreamTarget NetworkStreamUrl::fallback() const
{
    NetworkStreamTarget target;
    // The token is already in this tail, so withServerParams adds only the stream indexes. Ids are
    // encoded because a "&" or "/" in them would change the structure of the URL.
    const QString tail = u"/emby/Videos/" + encodeValue(m_server.itemId) + u"/stream?static=true&UserId="
        + encodeValue(m_server.userId) + u"&DeviceId=" + encodeValue(m_server.deviceId) + u"&api_key="
        + encodeValue(m_server.token);
    target.url = withServerParams(QUrl(m_server.baseUrl + tail, QUrl::StrictMode));
    return target;
}

QString NetworkStreamUrl::staticUrl(const QString &mediaSourceId, const QString &playSessionId) const
{
    // Always under "/emby/", whatever the server's API prefix: every Emby-like server answers there.
    const QString tail = u"/emby/Videos/" + encodeValue(m_server.itemId) + u"/stream?static=true&MediaSourceId="
        + encodeValue(mediaSourceId) + u"&PlaySessionId=" + encodeValue(playSessionId) + u"&UserId="
        + encodeValue(m_server.userId) + u"&DeviceId=" + encodeValue(m_server.deviceId) + u"&api_key="
        + encodeValue(m_server.token);
    return withServerParams(QUrl(m_server.baseUrl + tail, QUrl::StrictMode));
}

QString NetworkStreamUrl::normalizeApiPrefix(QStringView prefix)
{
    // Strips blanks, then slashes at both ends: " /emby/ " becomes "emby", and "/" becomes an
    // empty string. Slashes in the middle stay.
    QStringView p = prefix.trimmed();
    while (p.startsWith(u'/'))
        p = p.mid(1);
    while (p.endsWith(u'/'))
        p.chop(1);
    return p.toString();
}

} // namespace tavimo
