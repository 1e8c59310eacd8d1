#pragma once

#include "prefs/preferences.h"
#include "server_api/services/playback_info_result.h"

#include <QJsonArray>
#include <QString>
#include <QUrl>

#include <optional>

namespace tavimo {

// What the page opens and what its reports name: the outcome of turning playback information
// into a stream URL.
struct NetworkStreamTarget
{
    QString url;
    std::optional<QString> playSessionId;
    std::optional<QString> mediaSourceId;
    QJsonArray mediaSources;
    // Set when a source was chosen; an empty source list leaves the page's choice as it was.
    bool sourceChosen = false;
    std::optional<QString> selectedMediaSourceId;
    std::optional<qint64> streamSizeBytes;
    bool isExternalStream = false;
};

// Builds the playback page's stream URL for one item of an Emby-like server. The server only
// suggests where the stream is: what it names plays only over http or https, and the token and
// the server's headers go only to the server's own origin.
class NetworkStreamUrl
{
public:
    struct Server
    {
        QString baseUrl;
        QString token;
        QString userId;
        QString deviceId;
        QString itemId;
        std::optional<int> audioStreamIndex;
        std::optional<int> subtitleStreamIndex;
    };

    // Throws AppError when the base URL, the token or the user id is missing, or the base URL is
    // no http(s) address with a host.
    explicit NetworkStreamUrl(Server server);

    // Same scheme (ignoring case), same host (ignoring case), same effective port.
    static bool sameOrigin(const QUrl &a, const QUrl &b);
    // A URL without a host is never taken for the server's own.
    bool liesOnServer(const QUrl &uri) const;
    // The server's query parameters (token, stream indexes), only on the server's own origin.
    QString withServerParams(const QUrl &uri) const;

    // The source the page should ask for: the caller's choice, else the series memory's index, else
    // the version preference; empty when none applies.
    static QString wantedSourceId(const QJsonArray &sources, const std::optional<QString> &selected,
                                  std::optional<int> seriesIndex, VideoVersionPreference preference);
    // Chooses the source with the wanted id, else the first one, and turns it into the URL.
    NetworkStreamTarget fromPlaybackInfo(const PlaybackInfoResult &info, const QString &wantedId) const;
    // When the playback information could not be had: the static stream of the item, with no
    // source or play session, so nothing is reported for it.
    NetworkStreamTarget fallback() const;

    static QString normalizeApiPrefix(QStringView prefix);

private:
    QString staticUrl(const QString &mediaSourceId, const QString &playSessionId) const;
    // An absolute http(s) URL named by the server, or none when it names anything else.
    static std::optional<QUrl> serverNamedHttpUrl(const QUrl &uri);

    Server m_server;
    QUrl m_origin;
};

} // namespace tavimo
