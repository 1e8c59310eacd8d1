#pragma once

#include "server_adapters/server_auth_session.h"
#include "server_api/network/http_client.h"
#include "server_api/services/chapter_info.h"
#include "server_api/services/domain_info.h"
#include "server_api/services/intro_timestamps.h"
#include "server_api/services/library_filter_options.h"
#include "server_api/services/library_info.h"
#include "server_api/services/media_item.h"
#include "server_api/services/paged_result.h"
#include "server_api/services/playback_info_result.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace tavimo {

// What the user typed to log in; port may be absent when the host carries it.
struct ServerLoginRequest
{
    QString host;
    QString username;
    QString password;
    std::optional<QString> port;
    QString scheme; // "http" or "https"
};

// The named arguments of MediaServerAdapter::fetchItems; blank texts are left out of the query.
struct FetchItemsOptions
{
    bool excludeFolders = true;
    QString fields;
    QString parentId;
    QStringList personIds;
    QString searchTerm;
    QString sortBy;
    QString sortOrder = QStringLiteral("Descending");
    int startIndex = 0;
};

// How pages, the player and the application state talk to an Emby-like server. Implementations
// keep nothing between calls; each call works on the session it is given. The caller keeps the
// adapter alive until the tasks it started have finished.
class MediaServerAdapter
{
public:
    virtual ~MediaServerAdapter() = default;

    virtual QCoro::Task<ServerAuthSession> authenticate(ServerLoginRequest request) = 0;
    virtual QCoro::Task<std::optional<QString>> fetchServerName(ServerAuthSession session) = 0;
    virtual QCoro::Task<QList<DomainInfo>> fetchDomains(ServerAuthSession session) = 0;
    virtual QCoro::Task<QList<LibraryInfo>> fetchLibraries(ServerAuthSession session) = 0;
    // itemTypes is comma-separated, such as "Series,Movie"; listings are always recursive.
    virtual QCoro::Task<PagedResult<MediaItem>> fetchItems(ServerAuthSession session, QString itemTypes, int limit,
                                                           FetchItemsOptions options = {}) = 0;
    virtual QCoro::Task<LibraryFilterOptions> fetchAvailableFilters(ServerAuthSession session, QString itemTypes,
                                                                    QString parentId) = 0;
    virtual QCoro::Task<MediaItem> fetchItemDetail(ServerAuthSession session, QString itemId) = 0;
    virtual QCoro::Task<PagedResult<MediaItem>> fetchSeasons(ServerAuthSession session, QString seriesId) = 0;
    virtual QCoro::Task<PagedResult<MediaItem>> fetchEpisodes(ServerAuthSession session, QString seasonId) = 0;
    virtual QCoro::Task<PagedResult<MediaItem>> fetchSimilar(ServerAuthSession session, QString itemId,
                                                             int limit) = 0;
    virtual QCoro::Task<PlaybackInfoResult> fetchPlaybackInfo(ServerAuthSession session, QString itemId,
                                                              bool exoPlayer = false) = 0;
    // Headers the player sends with stream requests to the server's own origin, in sending order.
    virtual HttpHeaders buildStreamHeaders(const ServerAuthSession &session) const = 0;
    // No request is made and nothing fails.
    virtual QString imageUrl(const ServerAuthSession &session, const QString &itemId, int maxWidth,
                             const QString &imageType = QStringLiteral("Primary")) const = 0;
    virtual QString personImageUrl(const ServerAuthSession &session, int maxWidth,
                                   const QString &personId) const = 0;
    virtual QCoro::Task<QList<ChapterInfo>> fetchChapters(ServerAuthSession session, QString itemId) = 0;
    virtual QCoro::Task<std::optional<IntroTimestamps>> fetchIntroTimestamps(ServerAuthSession session,
                                                                             QString itemId) = 0;
    // Positions are ticks of 100 ns.
    virtual QCoro::Task<void> reportPlaybackStart(ServerAuthSession session, bool paused, QString itemId,
                                                  QString mediaSourceId, QString playSessionId,
                                                  qint64 positionTicks) = 0;
    virtual QCoro::Task<void> reportPlaybackProgress(ServerAuthSession session, bool paused, QString itemId,
                                                     QString mediaSourceId, QString playSessionId,
                                                     qint64 positionTicks) = 0;
    virtual QCoro::Task<void> reportPlaybackStopped(ServerAuthSession session, QString itemId,
                                                    QString mediaSourceId, QString playSessionId,
                                                    qint64 positionTicks) = 0;
    // Without played the server's played mark stays as it is.
    virtual QCoro::Task<void> updatePlaybackPosition(ServerAuthSession session, QString itemId,
                                                     qint64 positionTicks, std::optional<bool> played = {}) = 0;
};

} // namespace tavimo
