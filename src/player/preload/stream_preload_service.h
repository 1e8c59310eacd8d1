#pragma once

#include "core/clock.h"
#include "player/preload/stream_preload_request.h"
#include "player/preload/stream_preload_result.h"
#include "player/preload/stream_preload_server.h"
#include "player/shared_pending.h"
#include "server_api/network/tavimo_http_client_config.h"

#include <QByteArray>
#include <QCoroTask>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QSet>
#include <QUrl>

#include <chrono>
#include <optional>

namespace tavimo {

class HttpClient;

// Warms a media server before playback: resolves the stream an item would play and fetches
// its first seconds (or the seconds at a resume position), then throws the data away. After
// one run has failed three attempts the service stays off for the rest of the process.
class StreamPreloadService
{
public:
    static constexpr QStringView userAgent = u"preload-tavimo";
    static constexpr std::chrono::milliseconds clientTimeout{8000};
    static constexpr int maxConnectionsPerHost = 4;
    static constexpr std::chrono::milliseconds headTimeout{10000};
    static constexpr std::chrono::milliseconds bodyGapTimeout{10000};
    static constexpr qint64 minTargetBytes = 262144;    // 256 KiB
    static constexpr qint64 maxTargetBytes = 25165824;  // 24 MiB
    static constexpr qint64 firstRangeBytes = 524288;   // 512 KiB, also what the first GET keeps
    static constexpr qint64 variantKeepBytes = 1048576; // 1 MiB of a variant playlist
    static constexpr int maxAttempts = 3;
    static constexpr int maxHlsSegments = 3;
    static constexpr qint64 hlsBudgetMs = 3000;

    static StreamPreloadService &instance();
    explicit StreamPreloadService(Clock &clock = Clock::system());

    bool disabled() const { return m_disabled; }

    // Never throws: failures end as FailedDisabled with the last error.
    QCoro::Task<StreamPreloadResult> preloadFirst3Seconds(StreamPreloadServer server, StreamPreloadRequest request);

    // ---- the steps of a run
    static QString keyFor(const QString &baseUrl, const QString &itemId, std::chrono::microseconds startPosition);
    static std::optional<QString> resolveMediaSourceId(VideoVersionPreference preference,
                                                       const std::optional<QString> &selectedMediaSourceId,
                                                       const QJsonArray &sources);
    static std::optional<QJsonObject> findMediaSource(const QJsonArray &sources, const std::optional<QString> &id);
    static QString buildStreamUrl(const StreamPreloadServer &server, const StreamPreloadRequest &request,
                                  const PlaybackInfoResult &info, const QJsonObject &source);
    static std::optional<qint64> estimateBitrateBitsPerSecond(const QJsonObject &source);
    static qint64 targetByteCount(std::optional<qint64> bitrate);
    static qint64 estimateRangeStartBytes(std::optional<qint64> bitrate, qint64 length, std::optional<qint64> size,
                                          std::chrono::microseconds startPosition);
    // Same scheme, host and effective port.
    static bool isSameOrigin(const QUrl &a, const QUrl &b);
    // A copy of the global configuration for preloading; a SOCKS5 proxy URL is used as SOCKS5,
    // a SOCKS4 one is refused with an AppError (the HTTP stack has no SOCKS4).
    static TavimoHttpClientConfig overrideConfig(const std::optional<QString> &httpProxyUrl);
    // An integer; any other number truncated; a decimal or "0x" hexadecimal text; else none.
    static std::optional<qint64> asInt(const QJsonValue &value);

private:
    struct GetResult
    {
        bool ok = false;
        qint64 received = 0;
        QByteArray kept;
        QString mimeType;
        QUrl finalUri;
    };

    QCoro::Task<StreamPreloadResult> run(StreamPreloadServer server, StreamPreloadRequest request, QString key,
                                         SharedPending<StreamPreloadResult> self);
    QCoro::Task<bool> attempt(StreamPreloadServer server, StreamPreloadRequest request);
    // `origin` is the item's server: the only origin that the credentials among `headers` reach.
    static QCoro::Task<bool> prefetch(QString streamUrl, QUrl origin, HttpHeaders headers, qint64 target,
                                      std::optional<qint64> size, std::optional<qint64> bitrate,
                                      std::chrono::microseconds startPosition, std::optional<QString> httpProxyUrl);
    static QCoro::Task<bool> prefetchHls(HttpClient &client, QUrl origin, HttpHeaders headers, QString playlist,
                                         QUrl base, std::chrono::microseconds startPosition);
    static QCoro::Task<GetResult> get(qint64 keep, HttpClient &client, QUrl origin, HttpHeaders headers,
                                      std::optional<qint64> rangeLength, qint64 rangeStart, QUrl uri);
    static std::optional<QString> asHlsPlaylistText(const GetResult &result);

    Clock &m_clock;
    bool m_disabled = false;
    QSet<QString> m_doneKeys;
    QHash<QString, SharedPending<StreamPreloadResult>> m_inFlight;
};

} // namespace tavimo
