#pragma once

#include "server_adapters/tavimo_emby_adapter.h"

namespace tavimo {

// Serves servers of the partner type: the Emby-style REST API through the main adapter, but
// images and video files by the partner's own layout. Partner item ids are ULIDs, optionally
// with a kind letter ("e" episode, "m" movie) in front.
class BroltEmbyLikeAdapter : public TavimoEmbyAdapter
{
public:
    explicit BroltEmbyLikeAdapter(QString deviceId);

    QCoro::Task<PagedResult<MediaItem>> fetchItems(ServerAuthSession session, QString itemTypes, int limit,
                                                   FetchItemsOptions options = {}) override;
    QCoro::Task<MediaItem> fetchItemDetail(ServerAuthSession session, QString itemId) override;
    QCoro::Task<PagedResult<MediaItem>> fetchSeasons(ServerAuthSession session, QString seriesId) override;
    QCoro::Task<PagedResult<MediaItem>> fetchEpisodes(ServerAuthSession session, QString seasonId) override;
    QCoro::Task<PagedResult<MediaItem>> fetchSimilar(ServerAuthSession session, QString itemId, int limit) override;
    // Never fails for a server without the endpoint: it then gives one source streaming the
    // stored file. A refused token (401/403) still fails.
    QCoro::Task<PlaybackInfoResult> fetchPlaybackInfo(ServerAuthSession session, QString itemId,
                                                      bool exoPlayer = false) override;
    QString imageUrl(const ServerAuthSession &session, const QString &itemId, int maxWidth,
                     const QString &imageType = QStringLiteral("Primary")) const override;
    QString personImageUrl(const ServerAuthSession &session, int maxWidth, const QString &personId) const override;

    static QString buildOriginalStreamUrl(const ServerAuthSession &session, const QString &container,
                                          const QString &videoId);

    // The text routines of the partner layout.
    static bool looksLikeUlid(QStringView text);
    static bool looksLikeBroltItemId(QStringView id);
    static QString normalizeImageId(QStringView id);
    static QString broltImageKind(QStringView imageType);
    static QString computeVideoId(QStringView itemId, QStringView type);
    static QString normalizeContainer(QStringView container);
    static QString urlJoin(QStringView base, QStringView tail);
    static QString urlWithPrefix(QStringView base, QStringView prefix, QStringView path);
    static QString effectiveAssetBaseUrl(const ServerAuthSession &session);
    static QString effectiveStreamApiPrefix(const ServerAuthSession &session);
    static MediaItem maybeForceHasImage(MediaItem item);
};

} // namespace tavimo
