/*
 * Takes a detail item to a running mpv: handOff picks the item to play, asks the server for its
 * playback info, settles on a media source and a URL, and passes that to the launcher. The
 * source's own address wins over the URL built from ids. The token and the stream headers are each
 * tied to the same origin test, so a stream on another host gets neither from here. Each way to
 * stop early has its own Outcome, while exceptions and non-web URLs share one.
 */
#include "app/desktop_ui/pages/detail/external_mpv_handoff.h"

#include "core/url_origin.h"
#include "player/external_player/external_mpv_launcher.h"

#include <QUrlQuery>

#include <exception>

namespace tavimo::external_mpv {

namespace {

bool isWebUrl(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == u"http" || scheme == u"https") && !url.host().isEmpty();
}

} // namespace

// Base "B//", prefix "/p/" and path "/x" give "B/p/x". Just one leading slash is taken off the
// path, while base and prefix lose all their outer ones.
QString apiUrlWithPrefix(const QString &apiPrefix, const QString &baseUrl, const QString &path)
{
    QString base = baseUrl.trimmed();
    while (base.endsWith(u'/'))
        base.chop(1);
    QString prefix = apiPrefix.trimmed();
    while (prefix.startsWith(u'/'))
        prefix.remove(0, 1);
    while (prefix.endsWith(u'/'))
        prefix.chop(1);
    const QString rest = path.startsWith(u'/') ? path.mid(1) : path;
    return prefix.isEmpty() ? QString(base + u'/' + rest) : QString(base + u'/' + prefix + u'/' + rest);
}

QUrl buildDirectStreamUrl(const ServerAuthSession &session, const QString &deviceId, const QString &itemId,
                          const QString &mediaSourceId, const QString &playSessionId)
{
    QUrl url(apiUrlWithPrefix(session.apiPrefix, session.baseUrl, u"Videos/"_qs + itemId + u"/stream"_qs));
    QUrlQuery query;
    query.addQueryItem(u"static"_qs, u"true"_qs);
    query.addQueryItem(u"MediaSourceId"_qs, mediaSourceId);
    // Blank session, user and device ids are left out instead of being sent as empty parameters.
    if (!playSessionId.trimmed().isEmpty())
        query.addQueryItem(u"PlaySessionId"_qs, playSessionId);
    if (const QString user = session.userId.trimmed(); !user.isEmpty())
        query.addQueryItem(u"UserId"_qs, user);
    if (const QString device = deviceId.trimmed(); !device.isEmpty())
        query.addQueryItem(u"DeviceId"_qs, device);
    query.addQueryItem(u"api_key"_qs, session.token);
    url.setQuery(query);
    return url;
}

bool sameServerOrigin(const QUrl &url, const QString &baseUrl)
{
    const QUrl base(baseUrl.trimmed());
    // A missing host on either side gives false, so a blank base address means no credentials are
    // attached.
    return url.isValid() && base.isValid() && !url.host().isEmpty() && !base.host().isEmpty() && sameOrigin(url, base);
}

std::optional<QUrl> resolvePlaybackDirectStreamUrl(const ServerAuthSession &session,
                                                   const std::optional<QJsonObject> &source)
{
    if (!source)
        return std::nullopt;
    const QJsonValue directValue = source->value(u"DirectStreamUrl"), pathValue = source->value(u"Path");
    QString direct = directValue.isString() ? directValue.toString().trimmed() : QString();
    if (direct.isEmpty()) {
        const QString path = pathValue.isString() ? pathValue.toString().trimmed() : QString();
        const QUrl asUrl(path, QUrl::StrictMode);
        if (path.isEmpty() || !asUrl.isValid() || asUrl.scheme().isEmpty() || asUrl.host().isEmpty())
            return std::nullopt;
        direct = path;
    }
    // A relative address is completed from the base URL; an absolute one replaces it and may lead
    // to another host, hence the origin test that follows.
    const QUrl resolved = QUrl(session.baseUrl.trimmed()).resolved(QUrl(direct));
    // Credentials go only to the server's own origin; a host that cannot be told keeps none.
    if (!sameServerOrigin(resolved, session.baseUrl))
        return resolved;
    QUrlQuery query(resolved);
    // An api_key already in the address is kept, so the parameter is not doubled.
    if (!query.hasQueryItem(u"api_key"_qs))
        query.addQueryItem(u"api_key"_qs, session.token);
    QUrl out = resolved;
    out.setQuery(query);
    return out;
}

std::optional<MediaItem> resolvePlayableItem(const QList<MediaItem> &episodes, const MediaItem &item)
{
    const QString type = item.type.trimmed().toLower();
    if (type != u"series" && type != u"season")
        return item;
    if (episodes.isEmpty())
        return std::nullopt;
    // List order decides, not the size of the position: positions 0, 500, 900 give the second
    // episode.
    for (const MediaItem &e : episodes)
        if (e.playbackPositionTicks > 0)
            return e;
    return episodes.first();
}

// Both parameters are taken by value because the coroutine frame must own them across the awaits;
// references could dangle once the caller moves on.
QCoro::Task<Outcome> handOff(Request request, Launcher launcher)
{
    if (!request.access)
        co_return Outcome::noAccess;
    const std::optional<MediaItem> playable = resolvePlayableItem(request.episodes, request.item);
    if (!playable || playable->id.trimmed().isEmpty())
        co_return Outcome::noPlayableItem;
    const ServerAccess access = *request.access;
    try {
        QCoro::Task<PlaybackInfoResult> fetching = access.adapter->fetchPlaybackInfo(access.session, playable->id);
        const PlaybackInfoResult info = co_await std::move(fetching);
        const QList<QJsonObject> sources = detail_media::playbackSources(info);
        std::optional<QString> chosen;
        // The selected source belongs to the item on the page. When an episode stands in for a
        // series or season, that choice does not apply and none is passed.
        if (playable->id == request.item.id)
            chosen = request.selectedSourceValue;
        const std::optional<qsizetype> index = detail_media::resolveSourceFromSelection(chosen, sources);
        const std::optional<QJsonObject> source = index ? std::optional(sources[*index]) : std::nullopt;
        QString mediaSourceId = source ? detail_media::textOf(source->value(u"Id")).trimmed() : QString();
        // The id of the playback info stands in for a source without one. With both blank the
        // hand-off ends here, even if the source has a direct address.
        if (mediaSourceId.isEmpty())
            mediaSourceId = info.id.trimmed();
        if (mediaSourceId.isEmpty())
            co_return Outcome::noMediaSource;
        const QUrl built =
            buildDirectStreamUrl(access.session, request.deviceId, playable->id, mediaSourceId, info.playSessionId);
        const QUrl url = resolvePlaybackDirectStreamUrl(access.session, source).value_or(built);
        // mpv also opens local files and its own protocols; a server answer must not reach those.
        if (!isWebUrl(url))
            co_return Outcome::failed;
        // Stays nullopt for another origin, which the launcher can tell from an empty list.
        std::optional<PlayerHeaders> headers;
        if (sameServerOrigin(url, access.session.baseUrl)) {
            PlayerHeaders list;
            for (const auto &[name, value] : access.adapter->buildStreamHeaders(access.session))
                list.append({QString::fromUtf8(name), QString::fromUtf8(value)});
            headers = list;
        }
        QCoro::Task<bool> launching = launcher(request.mpvPath, headers, url.toString(QUrl::FullyEncoded));
        const bool started = co_await std::move(launching);
        co_return started ? Outcome::launched : Outcome::launchFailed;
    } catch (const std::exception &) {
        co_return Outcome::failed;
    }
}

Launcher standardLauncher()
{
    return [](std::optional<QString> mpvPath, std::optional<PlayerHeaders> headers, QString url) {
        return launchExternalMpv(std::move(mpvPath), std::move(headers), std::move(url));
    };
}

} // namespace tavimo::external_mpv
