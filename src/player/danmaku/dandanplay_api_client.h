#pragma once

#include "player/danmaku/dandanplay_api_models.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QUrl>

#include <chrono>
#include <memory>
#include <optional>

namespace tavimo {

class HttpClient;
struct HttpResponse;

// Application credentials of the danmaku API; requests are signed only when both are set.
struct DandanplayCredentials
{
    QString appId;
    QString appSecret;
};

// Speaks to one danmaku API (the public one, a relay standing in for it, or a self-hosted
// compatible server). One client per base URL and loading run; the owner closes it.
class DandanplayApiClient
{
public:
    static constexpr std::chrono::milliseconds attemptTimeout{12000};
    // Largest answer read; the comments of a busy episode are a few MiB.
    static constexpr qint64 maxResponseBytes = 32 * 1024 * 1024;
    static constexpr qsizetype detailsLimit = 160;

    explicit DandanplayApiClient(QString baseUrl, DandanplayCredentials credentials = {});
    ~DandanplayApiClient();
    DandanplayApiClient(const DandanplayApiClient &) = delete;
    DandanplayApiClient &operator=(const DandanplayApiClient &) = delete;

    const QString &baseUrl() const { return m_baseUrl; }

    // matchMode is "hashAndFileName" or "fileNameOnly".
    QCoro::Task<DandanplayMatchResponse> match(QString fileName, std::optional<QString> fileHash, qint64 fileSize,
                                               qint64 videoDuration, QString matchMode);
    QCoro::Task<QList<DandanplaySearchEpisodeResult>> searchEpisodes(QString anime, std::optional<qint64> episode = {});
    // chConvert: 0 none, 1 to simplified, 2 to traditional Chinese.
    QCoro::Task<DandanplayCommentResponse> getComments(qint64 episodeId, bool withRelated, int chConvert);

    void close();

private:
    enum class TimestampUnit { Seconds, Milliseconds };
    enum class SignatureEncoding { Base64, Hex };
    struct SigningVariant
    {
        TimestampUnit unit;
        SignatureEncoding encoding;
        bool includeQuery;
    };
    using Query = QList<std::pair<QString, QString>>;

    bool hasAuth() const;
    QUrl buildUri(QStringView path, const Query &query) const;
    QCoro::Task<HttpResponse> sendPlain(QByteArray method, QUrl uri, QByteArray body, bool followRedirects);
    QCoro::Task<HttpResponse> sendSigned(QByteArray method, QUrl uri, QByteArray body, bool followRedirects);
    QCoro::Task<HttpResponse> sendOnce(QByteArray method, QUrl uri, QByteArray body,
                                       QList<std::pair<QByteArray, QByteArray>> extraHeaders, bool followRedirects);
    QList<std::pair<QByteArray, QByteArray>> signatureHeaders(const QUrl &uri, SigningVariant variant) const;
    QString errorText(QStringView prefix, const HttpResponse &response, const QUrl &uri) const;
    QString hintFor(const HttpResponse &response) const;

    QString m_baseUrl;
    QString m_appId;
    QString m_appSecret;
    std::unique_ptr<HttpClient> m_client;
};

// Trims, drops trailing slashes and one trailing "/api/v2" from the path, and the fragment.
QString normalizeDanmakuApiBaseUrl(QStringView url);
// True when the URL's host is the public API's.
bool isOfficialDandanplayUrl(QStringView url);
// The relay fixed at build time (normalised), empty when the build sets none.
QString builtInDandanplayProxyUrl();
bool hasBuiltInDandanplayProxy();
bool shouldUseBuiltInProxyForOfficialUrl(QStringView url);

// Replaces the build's relay for this process (tests, diagnostics); nullopt restores it.
void overrideBuiltInDandanplayProxyUrl(std::optional<QString> url);

// Host name of the public API.
inline constexpr QLatin1StringView officialDandanplayHost{"api.dandanplay.net"};

} // namespace tavimo
