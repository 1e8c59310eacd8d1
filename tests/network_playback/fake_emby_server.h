#pragma once

#include "fake_http_server.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

namespace tavimo::test {

// An Emby-shaped server on loopback for one item: playback information, the item's detail with
// its resume position, the static stream of a real clip (with Range), and the report endpoints.
// Every request is recorded by the underlying FakeHttpServer.
class FakeEmbyServer
{
public:
    static constexpr QStringView itemId = u"item1";
    static constexpr QStringView userId = u"u1";
    static constexpr QStringView token = u"tok-secret";
    static constexpr QStringView playSessionId = u"ps-1";
    static constexpr QStringView sourceId = u"ms-1";

    explicit FakeEmbyServer(QByteArray clip);

    FakeHttpServer http;
    QByteArray clip;
    QJsonArray mediaSources;
    qint64 resumeTicks = 0;
    int playbackInfoStatus = 200;

    QString baseUrl() const { return http.baseUrl().toString(); }
    QString streamPath() const { return u"/emby/Videos/" + itemId + u"/stream"; }
    // POST bodies of one report endpoint: "Sessions/Playing", "Sessions/Playing/Progress",
    // "Sessions/Playing/Stopped" or "UserData".
    QList<QJsonObject> bodiesOf(QStringView endpoint) const;
    QList<RecordedRequest> streamRequests() const { return http.requestsTo(streamPath()); }
};

} // namespace tavimo::test
