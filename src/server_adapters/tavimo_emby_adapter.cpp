/*
 * Turns each adapter operation into a call on EmbyApi and passes the outcome on; only authenticate
 * reshapes it, into a session. The network methods are coroutines that take their arguments by
 * value, build a client and await its task while that client still lives in the coroutine frame.
 * The session from authenticate supplies the address, token, user id and prefix that the other
 * calls need. Stream headers and image addresses are built at once by static functions, without a
 * client. An exception from an awaited task reaches whoever awaits the adapter's task.
 */
#include "server_adapters/tavimo_emby_adapter.h"

#include "server_api/network/tavimo_http_client_factory.h"
#include "server_api/services/emby_api.h"

namespace tavimo {

TavimoEmbyAdapter::TavimoEmbyAdapter(MediaServerType serverType, QString deviceId)
    : m_serverType(serverType), m_deviceId(std::move(deviceId))
{
}

// The session's cancel token goes into the client here, which is how firing it reaches requests
// started by methods that never mention it. A method that built its client in another way would
// have to pass the token itself.
std::unique_ptr<EmbyApi> TavimoEmbyAdapter::apiFor(const ServerAuthSession &session) const
{
    return std::make_unique<EmbyApi>(session.baseUrl, session.scheme,
                                     EmbyApiOptions{.apiPrefix = session.apiPrefix, .deviceId = m_deviceId,
                                                    .serverType = m_serverType, .cancel = session.cancel});
}

QCoro::Task<ServerAuthSession> TavimoEmbyAdapter::authenticate(ServerLoginRequest request)
{
    // Copied into the coroutine frame, so the login's arguments stay valid across the suspension
    // without going back to the adapter's members.
    const QString deviceId = m_deviceId;
    const MediaServerType type = m_serverType;
    // There is no session yet, so the client starts from the typed host, with neither a prefix nor
    // a cancel token. The prefix comes back in the result. An absent port becomes an empty string,
    // as when the host text already carries it.
    EmbyApi api(request.host, request.scheme,
                EmbyApiOptions{.deviceId = deviceId, .port = request.port.value_or(QString()), .serverType = type});
    auto task = api.authenticate(request.username, request.password, deviceId, type);
    const AuthResult result = co_await std::move(task);
    // The chosen scheme stays on the session even when the login answered over the other one.
    co_return ServerAuthSession{result.token, result.baseUrl, result.userId, result.apiPrefix, request.scheme};
}

QCoro::Task<std::optional<QString>> TavimoEmbyAdapter::fetchServerName(ServerAuthSession session)
{
    const auto api = apiFor(session);
    auto task = api->fetchServerName(session.baseUrl, session.token);
    // Awaiting here, instead of returning the client's task, keeps api alive until the request has
    // ended. Returned directly, the task would outlive its client, because api is destroyed on
    // leaving the method. The other network methods follow the same pattern.
    co_return co_await std::move(task);
}

QCoro::Task<QList<DomainInfo>> TavimoEmbyAdapter::fetchDomains(ServerAuthSession session)
{
    const auto api = apiFor(session);
    auto task = api->fetchDomains(session.baseUrl, session.token);
    co_return co_await std::move(task);
}

QCoro::Task<QList<LibraryInfo>> TavimoEmbyAdapter::fetchLibraries(ServerAuthSession session)
{
    const auto api = apiFor(session);
    auto task = api->fetchLibraries(session.baseUrl, session.token, session.userId);
    co_return co_await std::move(task);
}

// Spreads the named options over the client's query. For paging, the caller keeps limit and moves
// startIndex: with limit 50, the values 0, 50 and 100 ask for the first three pages.
QCoro::Task<PagedResult<MediaItem>> TavimoEmbyAdapter::fetchItems(ServerAuthSession session, QString itemTypes,
                                                                  int limit, FetchItemsOptions options)
{
    const auto api = apiFor(session);
    EmbyItemsQuery query;
    query.includeItemTypes = itemTypes;
    query.limit = limit;
    query.parentId = options.parentId;
    query.fields = options.fields;
    query.startIndex = options.startIndex;
    // Fixed here and missing from FetchItemsOptions, because the interface promises recursive
    // listings.
    query.recursive = true;
    query.excludeFolders = options.excludeFolders;
    query.sortBy = options.sortBy;
    query.sortOrder = options.sortOrder;
    query.searchTerm = options.searchTerm;
    query.personIds = options.personIds;
    auto task = api->fetchItems(session.baseUrl, session.token, session.userId, query);
    co_return co_await std::move(task);
}

QCoro::Task<LibraryFilterOptions> TavimoEmbyAdapter::fetchAvailableFilters(ServerAuthSession session,
                                                                           QString itemTypes, QString parentId)
{
    const auto api = apiFor(session);
    auto task = api->fetchAvailableFilters(session.baseUrl, session.token, session.userId, itemTypes, parentId);
    co_return co_await std::move(task);
}

QCoro::Task<MediaItem> TavimoEmbyAdapter::fetchItemDetail(ServerAuthSession session, QString itemId)
{
    const auto api = apiFor(session);
    auto task = api->fetchItemDetail(session.baseUrl, session.token, session.userId, itemId);
    co_return co_await std::move(task);
}

QCoro::Task<PagedResult<MediaItem>> TavimoEmbyAdapter::fetchSeasons(ServerAuthSession session, QString seriesId)
{
    const auto api = apiFor(session);
    auto task = api->fetchSeasons(session.baseUrl, session.token, session.userId, seriesId);
    co_return co_await std::move(task);
}

// The season id is enough to find the episodes; callers need not know the series.
QCoro::Task<PagedResult<MediaItem>> TavimoEmbyAdapter::fetchEpisodes(ServerAuthSession session, QString seasonId)
{
    const auto api = apiFor(session);
    auto task = api->fetchEpisodes(session.baseUrl, session.token, session.userId, seasonId);
    co_return co_await std::move(task);
}

QCoro::Task<PagedResult<MediaItem>> TavimoEmbyAdapter::fetchSimilar(ServerAuthSession session, QString itemId,
                                                                    int limit)
{
    const auto api = apiFor(session);
    auto task = api->fetchSimilar(session.baseUrl, session.token, session.userId, itemId, limit);
    co_return co_await std::move(task);
}

QCoro::Task<PlaybackInfoResult> TavimoEmbyAdapter::fetchPlaybackInfo(ServerAuthSession session, QString itemId,
                                                                     bool exoPlayer)
{
    const auto api = apiFor(session);
    // The device id is passed as an argument although the client already got it in its options;
    // both come from m_deviceId, so they agree.
    auto task = api->fetchPlaybackInfo(session.baseUrl, session.token, session.userId, itemId, m_deviceId, exoPlayer);
    co_return co_await std::move(task);
}

// Makes no request. The list order is the sending order, so the authorization headers are appended
// after the user agent and the token. The user agent is read on each call, so a later change to it
// shows in the next headers.
HttpHeaders TavimoEmbyAdapter::buildStreamHeaders(const ServerAuthSession &session) const
{
    HttpHeaders headers;
    headers.emplaceBack("User-Agent", TavimoHttpClientFactory::userAgent().toUtf8());
    headers.emplaceBack("X-Emby-Token", session.token.toUtf8());
    headers.append(EmbyApi::buildAuthorizationHeaders(m_deviceId, m_serverType, {}, session.userId));
    return headers;
}

// The prefix and token must be passed along, since the static function has no client to take them
// from. Note the order: the image type comes before the width there, after it here.
QString TavimoEmbyAdapter::imageUrl(const ServerAuthSession &session, const QString &itemId, int maxWidth,
                                    const QString &imageType) const
{
    return EmbyApi::imageUrl(session.baseUrl, session.apiPrefix, session.token, itemId, imageType, maxWidth);
}

// The width and the person id change places between this signature and the client's.
QString TavimoEmbyAdapter::personImageUrl(const ServerAuthSession &session, int maxWidth,
                                          const QString &personId) const
{
    return EmbyApi::personImageUrl(session.baseUrl, session.apiPrefix, session.token, personId, maxWidth);
}

QCoro::Task<QList<ChapterInfo>> TavimoEmbyAdapter::fetchChapters(ServerAuthSession session, QString itemId)
{
    const auto api = apiFor(session);
    auto task = api->fetchChapters(session.baseUrl, session.token, session.userId, itemId);
    co_return co_await std::move(task);
}

QCoro::Task<std::optional<IntroTimestamps>> TavimoEmbyAdapter::fetchIntroTimestamps(ServerAuthSession session,
                                                                                    QString itemId)
{
    const auto api = apiFor(session);
    auto task = api->fetchIntroTimestamps(session.baseUrl, session.token, session.userId, itemId);
    co_return co_await std::move(task);
}

QCoro::Task<void> TavimoEmbyAdapter::reportPlaybackStart(ServerAuthSession session, bool paused, QString itemId,
                                                         QString mediaSourceId, QString playSessionId,
                                                         qint64 positionTicks)
{
    const auto api = apiFor(session);
    // The client takes paused last, while this method takes it second. Keep the order with care:
    // bool and qint64 convert silently into each other, and the three ids are all QString, so a
    // swap would still compile. A position of 90 seconds arrives as 900000000 ticks.
    auto task = api->reportPlaybackStart(session.baseUrl, session.token, session.userId, m_deviceId, itemId,
                                         mediaSourceId, playSessionId, positionTicks, paused);
    co_await std::move(task);
}

QCoro::Task<void> TavimoEmbyAdapter::reportPlaybackProgress(ServerAuthSession session, bool paused, QString itemId,
                                                            QString mediaSourceId, QString playSessionId,
                                                            qint64 positionTicks)
{
    const auto api = apiFor(session);
    // Same argument order as the start report, with paused moved to the end.
    auto task = api->reportPlaybackProgress(session.baseUrl, session.token, session.userId, m_deviceId, itemId,
                                            mediaSourceId, playSessionId, positionTicks, paused);
    co_await std::move(task);
}

// Takes no paused flag, unlike the other two reports, as playback has ended.
QCoro::Task<void> TavimoEmbyAdapter::reportPlaybackStopped(ServerAuthSession session, QString itemId,
                                                           QString mediaSourceId, QString playSessionId,
                                                           qint64 positionTicks)
{
    const auto api = apiFor(session);
    auto task = api->reportPlaybackStopped(session.baseUrl, session.token, session.userId, m_deviceId, itemId,
                                           mediaSourceId, playSessionId, positionTicks);
    co_await std::move(task);
}

QCoro::Task<void> TavimoEmbyAdapter::updatePlaybackPosition(ServerAuthSession session, QString itemId,
                                                            qint64 positionTicks, std::optional<bool> played)
{
    const auto api = apiFor(session);
    // played is handed on as an optional, so the client can tell "leave the mark" (no value) from
    // an explicit false. Replacing it with value_or(false) would lose that difference.
    auto task = api->updatePlaybackPosition(session.baseUrl, session.token, session.userId, itemId, positionTicks,
                                            played);
    co_await std::move(task);
}

} // namespace tavimo
