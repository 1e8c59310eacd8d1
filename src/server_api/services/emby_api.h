#pragma once

#include "core/media_server_type.h"
#include "server_api/network/http_client.h"
#include "server_api/services/auth_result.h"
#include "server_api/services/chapter_info.h"
#include "server_api/services/domain_info.h"
#include "server_api/services/intro_timestamps.h"
#include "server_api/services/item_counts.h"
#include "server_api/services/library_filter_options.h"
#include "server_api/services/library_info.h"
#include "server_api/services/media_item.h"
#include "server_api/services/paged_result.h"
#include "server_api/services/playback_info_result.h"

#include <QCoroTask>
#include <QJsonDocument>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <chrono>
#include <memory>
#include <optional>

namespace tavimo {

// Query of EmbyApi::fetchItems; the parameters go out in the order of the fields.
struct EmbyItemsQuery
{
    QString includeItemTypes; // such as "Series,Movie"; always sent
    int limit = 0;
    QString parentId;
    QString fields; // blank: the default field list
    int startIndex = 0;
    bool recursive = false;
    bool excludeFolders = true;
    QString sortBy;
    QString sortOrder = QStringLiteral("Descending");
    QString searchTerm;
    QStringList genres;
    QList<int> years;
    QStringList personIds;
    std::optional<double> minCommunityRating;
    std::optional<bool> isPlayed;
    std::optional<bool> isFavorite;
    QStringList seriesStatus;
};

struct EmbyApiOptions
{
    QString apiPrefix = QStringLiteral("emby");
    QString deviceId; // blank: a fresh random id
    QString port;     // typed separately during login
    MediaServerType serverType = MediaServerType::Emby;
    // Aborts every request of this instance when it fires.
    CancelToken cancel;
};

// REST client for Emby-like servers (emby, jellyfin, brolt). One instance serves one operation
// or one login; every call takes the base URL and token, so a login can try several addresses.
// The caller keeps the instance alive until its tasks finish.
class EmbyApi
{
public:
    // Largest answer body read from a server; a larger one fails the request instead of
    // filling memory (a page of items is a few MiB at most).
    static constexpr qint64 maxResponseBytes = 64 * 1024 * 1024;

    using Options = EmbyApiOptions;

    EmbyApi(QString baseUrl, QString preferredScheme, Options options = {});
    ~EmbyApi();
    EmbyApi(const EmbyApi &) = delete;
    EmbyApi &operator=(const EmbyApi &) = delete;

    const QString &baseUrl() const { return m_baseUrl; }
    const QString &preferredScheme() const { return m_preferredScheme; }
    const QString &port() const { return m_port; }
    const QString &apiPrefix() const { return m_apiPrefix; }
    MediaServerType serverType() const { return m_serverType; }
    const QString &deviceId() const { return m_deviceId; }
    const QString &clientName() const { return m_clientName; }

    // Process-wide identity. Each setter trims and ignores blank text; product and version
    // re-derive the global user agent.
    static QString appVersion();
    static QString defaultClientName();
    static QString userAgentProduct();
    static void setAppVersion(QStringView version);
    static void setDefaultClientName(QStringView name);
    static void setUserAgentProduct(QStringView product);

    // ---- URL building and headers
    static QString normalizeApiPrefix(QStringView prefix);
    static QString apiUrlWithPrefix(QStringView base, QStringView prefix, QStringView path);
    QString apiUrl(QStringView base, QStringView path) const;
    QUrl apiUri(QStringView base, QStringView path, QStringView token) const;
    QUrl withApiKey(QUrl url, QStringView token) const;
    static QString randomDeviceId();
    static QString deviceName();
    static QString authorizationValue(QStringView deviceId, MediaServerType type, QStringView client = {},
                                      QStringView userId = {}, QStringView version = {});
    static HttpHeaders buildAuthorizationHeaders(QStringView deviceId, MediaServerType type, QStringView client = {},
                                                 QStringView userId = {}, QStringView version = {});
    HttpHeaders jsonHeaders(QStringView token, QStringView deviceId = {}, bool includeContentType = false,
                            QStringView userId = {}) const;
    HttpHeaders authHeader(QStringView deviceId, MediaServerType type) const;
    // Body text by the content type's charset: UTF-8 for bare JSON, Latin-1 without a charset.
    // Throws FormatError on malformed bytes or an unknown charset.
    static QString decodeBody(const HttpResponse &response);
    // Decoded and parsed; throws FormatError.
    static QJsonDocument decodeJson(const HttpResponse &response);

    // ---- login
    QStringList candidates() const;
    static QStringList expandAuthBaseVariants(const QString &base);
    static QUrl normalizeAuthBase(const QUrl &base);
    QCoro::Task<AuthResult> authenticate(QString username, QString password, QString deviceId,
                                         MediaServerType serverType = MediaServerType::Emby);
    QCoro::Task<std::optional<QString>> fetchCurrentUserId(QString baseUrl, QString token,
                                                           std::optional<QString> apiPrefixOverride = {});
    QCoro::Task<std::optional<QString>> fetchServerName(QString baseUrl, QString token);

    // ---- libraries, items, filters
    QCoro::Task<QList<DomainInfo>> fetchDomains(QString baseUrl, QString token);
    QCoro::Task<QList<LibraryInfo>> fetchLibraries(QString baseUrl, QString token, QString userId);
    static QString itemsQueryString(const EmbyItemsQuery &query);
    QCoro::Task<PagedResult<MediaItem>> fetchItems(QString baseUrl, QString token, QString userId,
                                                   EmbyItemsQuery query);
    QCoro::Task<MediaItem> fetchItemDetail(QString baseUrl, QString token, QString userId, QString itemId);
    QCoro::Task<PagedResult<MediaItem>> fetchSimilar(QString baseUrl, QString token, QString userId,
                                                     QString itemId, int limit);
    QCoro::Task<PagedResult<MediaItem>> fetchNextUp(QString baseUrl, QString token, QString userId, int limit,
                                                    std::optional<QString> seriesId = {});
    QCoro::Task<PagedResult<MediaItem>> fetchContinueWatching(QString baseUrl, QString token, QString userId);
    QCoro::Task<PagedResult<MediaItem>> fetchSeasons(QString baseUrl, QString token, QString userId,
                                                     QString seriesId);
    QCoro::Task<PagedResult<MediaItem>> fetchEpisodes(QString baseUrl, QString token, QString userId,
                                                      QString seasonId);
    QCoro::Task<ItemCounts> fetchItemCounts(QString baseUrl, QString token, QString userId);
    QCoro::Task<LibraryFilterOptions> fetchAvailableFilters(QString baseUrl, QString token, QString userId,
                                                            QString includeItemTypes, QString parentId);
    // Image URLs carry the token as api_key so that other components (cover cache, player) can
    // fetch them; never log or store them as they are.
    static QString imageUrl(QStringView baseUrl, QStringView apiPrefix, QStringView token, QStringView itemId,
                            QStringView imageType, int maxWidth);
    static QString personImageUrl(QStringView baseUrl, QStringView apiPrefix, QStringView token,
                                  QStringView personId, int maxWidth);
    // An Items answer: "Items" read as media items, "TotalRecordCount" or the number of items.
    static PagedResult<MediaItem> itemsPageFromJson(const QJsonObject &json);
    // The same, read from the reply's bytes; throws FormatError as decodeJson and
    // itemsPageFromJson would.
    static PagedResult<MediaItem> itemsPageFromReply(const HttpResponse &response);
    // Year lists as texts, numbers or {"Name": ...} objects: positive, unique, newest first.
    static QList<int> normalizeIntList(const QJsonValue &value);

    // ---- playback
    // JSON text with the keys in the order servers document them.
    QByteArray deviceProfile(QStringView deviceId, bool exoPlayer) const;
    QCoro::Task<PlaybackInfoResult> fetchPlaybackInfo(QString baseUrl, QString token, QString userId,
                                                      QString itemId, QString deviceId, bool exoPlayer = false);
    QCoro::Task<void> reportPlaybackStart(QString baseUrl, QString token, QString userId, QString deviceId,
                                          QString itemId, QString mediaSourceId, QString playSessionId,
                                          qint64 positionTicks, bool isPaused);
    QCoro::Task<void> reportPlaybackProgress(QString baseUrl, QString token, QString userId, QString deviceId,
                                             QString itemId, QString mediaSourceId, QString playSessionId,
                                             qint64 positionTicks, bool isPaused);
    QCoro::Task<void> reportPlaybackStopped(QString baseUrl, QString token, QString userId, QString deviceId,
                                            QString itemId, QString mediaSourceId, QString playSessionId,
                                            qint64 positionTicks);
    QCoro::Task<void> updatePlaybackPosition(QString baseUrl, QString token, QString userId, QString itemId,
                                             qint64 positionTicks, std::optional<bool> played = {});
    QCoro::Task<QList<ChapterInfo>> fetchChapters(QString baseUrl, QString token, QString userId, QString itemId);
    QCoro::Task<std::optional<IntroTimestamps>> fetchIntroTimestamps(QString baseUrl, QString token,
                                                                     QString userId, QString itemId);

private:
    static void syncUserAgent();
    bool shouldAppendApiKey(QStringView token) const;
    // One exchange. Redirects are followed here, and only within the request's own origin, so
    // that the token and the password never reach another host.
    QCoro::Task<HttpResponse> send(QByteArray method, QUrl url, HttpHeaders headers, QByteArray body = {},
                                   std::chrono::milliseconds timeout = std::chrono::milliseconds(0));
    QCoro::Task<HttpResponse> get(QUrl url, HttpHeaders headers);
    QCoro::Task<PagedResult<MediaItem>> readItemsAnswer(QUrl url, HttpHeaders headers, QString failure,
                                                        QString close);
    QCoro::Task<void> postPlaybackEvent(QString baseUrl, QString token, QString userId, QString deviceId,
                                        QString path, QByteArray body);

    QString m_baseUrl;
    QString m_preferredScheme;
    QString m_port;
    QString m_apiPrefix;
    MediaServerType m_serverType;
    QString m_deviceId;
    QString m_clientName;
    CancelToken m_cancel;
    std::unique_ptr<HttpClient> m_client;
};

} // namespace tavimo
