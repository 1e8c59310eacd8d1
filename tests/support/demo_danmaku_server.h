#pragma once

#include "demo_library.h"
#include "fake_http_server.h"

#include <QJsonArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include <optional>

namespace tavimo::test {

// One episode the fake danmaku API knows, with its comments.
struct DemoDanmakuEpisode
{
    qint64 episodeId = 0;
    qint64 animeId = 0;
    QString animeTitle;   // "Harbor Detectives Season 1", or a movie's name
    QString episodeTitle; // "第2话 Fog Signals", or the movie's name
    int episodeNumber = 0;
    QString itemId;       // the demo library's item
    QJsonArray comments;  // {"cid", "p": "seconds,mode,colour,user", "m"}
};

// A fake dandanplay-compatible danmaku API on 127.0.0.1, with comments for every playable
// item of the demo library (about 40 each, spread over the 30 s of the clips).
//
//     DemoDanmakuServer danmaku;
//     danmaku.baseUrl();   // http://127.0.0.1:PORT — configure it as a danmaku API URL
//
// It answers POST /api/v2/match (a file name that contains a demo title, or an episode's
// "S01E02" with its series' name, matches), GET /api/v2/search/episodes?anime=…[&episode=…] in
// the public API's nesting (animes with their episodes), and GET /api/v2/comment/{episodeId}.
// Paths may sit under a token segment ("/40917236/api/v2/…"), as self-hosted servers use.
// Faults and the request log work like DemoMediaServer's: setFault("/api/v2/comment/*",
// {.status = 500}); patterns are matched against the path after the token segment.
class DemoDanmakuServer : public QObject
{
    Q_OBJECT
public:
    struct Fault
    {
        std::optional<int> status;
        int delayMs = 0;
        bool malformedBody = false;
        int times = -1;
    };

    explicit DemoDanmakuServer(QObject *parent = nullptr);

    QUrl baseUrl() const { return m_http.baseUrl(); }
    const QList<DemoDanmakuEpisode> &episodes() const { return m_episodes; }
    const DemoDanmakuEpisode *episodeForItem(const QString &itemId) const;

    void setFault(const QString &pathPattern, Fault fault);
    void clearFaults() { m_faults.clear(); }
    const QList<RecordedRequest> &requests() const { return m_http.requests(); }
    void clearRequests() { m_http.clearRequests(); }

private:
    FakeResponse handle(const RecordedRequest &request);
    FakeResponse route(const RecordedRequest &request, const QString &path);

    FakeHttpServer m_http;
    DemoLibrary m_library;
    QList<DemoDanmakuEpisode> m_episodes;
    QList<std::pair<QString, Fault>> m_faults;
};

} // namespace tavimo::test
