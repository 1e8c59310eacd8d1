/*
 * Declares the Emby-style implementation of MediaServerAdapter, which the partner adapters extend.
 * An object holds just the server type and the device id; address, token, user, prefix and cancel
 * token arrive with each session. One object can therefore serve several sessions of the same
 * server type, and overlapping calls share no client. A caller logs in through authenticate and
 * passes the resulting session to the other operations.
 */
#pragma once

#include "core/media_server_type.h"
#include "server_adapters/server_adapter.h"

#include <memory>

namespace tavimo {

// A forward declaration is enough to name the pointer type that apiFor returns. Code that calls
// apiFor must include the full header, because destroying the unique_ptr needs the complete type.
class EmbyApi;

// The main adapter: every operation goes to a fresh EmbyApi built from the session.
class TavimoEmbyAdapter : public MediaServerAdapter
{
public:
    // The device id is taken by value and moved into the member.
    TavimoEmbyAdapter(MediaServerType serverType, QString deviceId);

    MediaServerType serverType() const { return m_serverType; }
    // The reference is valid only as long as the adapter; copy the string to keep it longer.
    const QString &deviceId() const { return m_deviceId; }

    QCoro::Task<ServerAuthSession> authenticate(ServerLoginRequest request) override;
    QCoro::Task<std::optional<QString>> fetchServerName(ServerAuthSession session) override;
    QCoro::Task<QList<DomainInfo>> fetchDomains(ServerAuthSession session) override;
    QCoro::Task<QList<LibraryInfo>> fetchLibraries(ServerAuthSession session) override;
    // Default arguments follow the static type of the caller's pointer, not the override that
    // runs. Keep them equal to those in MediaServerAdapter, or the same call would behave
    // differently through the two types. This holds for the other defaulted parameters below too.
    QCoro::Task<PagedResult<MediaItem>> fetchItems(ServerAuthSession session, QString itemTypes, int limit,
                                                   FetchItemsOptions options = {}) override;
    QCoro::Task<LibraryFilterOptions> fetchAvailableFilters(ServerAuthSession session, QString itemTypes,
                                                            QString parentId) override;
    QCoro::Task<MediaItem> fetchItemDetail(ServerAuthSession session, QString itemId) override;
    QCoro::Task<PagedResult<MediaItem>> fetchSeasons(ServerAuthSession session, QString seriesId) override;
    QCoro::Task<PagedResult<MediaItem>> fetchEpisodes(ServerAuthSession session, QString seasonId) override;
    QCoro::Task<PagedResult<MediaItem>> fetchSimilar(ServerAuthSession session, QString itemId, int limit) override;
    QCoro::Task<PlaybackInfoResult> fetchPlaybackInfo(ServerAuthSession session, QString itemId,
                                                      bool exoPlayer = false) override;
    HttpHeaders buildStreamHeaders(const ServerAuthSession &session) const override;
    QString imageUrl(const ServerAuthSession &session, const QString &itemId, int maxWidth,
                     const QString &imageType = QStringLiteral("Primary")) const override;
    QString personImageUrl(const ServerAuthSession &session, int maxWidth, const QString &personId) const override;
    QCoro::Task<QList<ChapterInfo>> fetchChapters(ServerAuthSession session, QString itemId) override;
    QCoro::Task<std::optional<IntroTimestamps>> fetchIntroTimestamps(ServerAuthSession session,
                                                                     QString itemId) override;
    QCoro::Task<void> reportPlaybackStart(ServerAuthSession session, bool paused, QString itemId,
                                          QString mediaSourceId, QString playSessionId,
                                          qint64 positionTicks) override;
    QCoro::Task<void> reportPlaybackProgress(ServerAuthSession session, bool paused, QString itemId,
                                             QString mediaSourceId, QString playSessionId,
                                             qint64 positionTicks) override;
    QCoro::Task<void> reportPlaybackStopped(ServerAuthSession session, QString itemId, QString mediaSourceId,
                                            QString playSessionId, qint64 positionTicks) override;
    QCoro::Task<void> updatePlaybackPosition(ServerAuthSession session, QString itemId, qint64 positionTicks,
                                             std::optional<bool> played = {}) override;

protected:
    // A client for one call; nothing of it outlives the call.
    std::unique_ptr<EmbyApi> apiFor(const ServerAuthSession &session) const;

private:
    // Both fields are set by the constructor and not changed afterwards, so every client an
    // adapter builds carries the same identity. Derived classes read them through the public
    // getters.
    MediaServerType m_serverType;
    QString m_deviceId;
};

} // namespace tavimo
