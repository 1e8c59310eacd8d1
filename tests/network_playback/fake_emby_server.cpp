/*
 * Answers the Emby requests a player makes for a single item, from one wildcard handler plus a
 * media route for the clip. The handler reads the public fields anew for each request, so a test
 * can change the sources, resume position or status between requests. bodiesOf later picks the
 * reports out of the recorded requests.
 */
#include "fake_emby_server.h"

#include "../player/media_route.h"

#include <QJsonDocument>

namespace tavimo::test {

FakeEmbyServer::FakeEmbyServer(QByteArray clipBytes) : clip(std::move(clipBytes))
{
    mediaSources = QJsonArray{QJsonObject{{u"Id"_qs, sourceId.toString()},
                                          {u"Name"_qs, u"clip"_qs},
                                          {u"Container"_qs, u"mkv"_qs},
                                          {u"Size"_qs, clip.size()},
                                          {u"Path"_qs, u"/srv/media/clip.mkv"_qs}}};
    // The handler keeps a pointer to this object, so the server must stay at its address while
    // requests can arrive.
    http.onHandler("*", u"/emby/*"_qs, [this](const RecordedRequest &r) {
        if (r.path.endsWith(u"/PlaybackInfo")) {
            if (playbackInfoStatus != 200)
                return FakeResponse::text(playbackInfoStatus, "no");
            const QJsonObject answer{{u"PlaySessionId"_qs, playSessionId.toString()}, {u"MediaSources"_qs, mediaSources}};
            return FakeResponse::json(200, QJsonDocument(answer).toJson(QJsonDocument::Compact));
        }
        if (r.path.startsWith(u"/emby/Sessions/Playing"))
            return FakeResponse::text(204, "");
        if (r.path.endsWith(u"/UserData"))
            return FakeResponse::json(200, "{}");
        if (r.path == u"/emby/Users/" + userId + u"/Items/" + itemId) {
            const QJsonObject item{{u"Id"_qs, itemId.toString()},
                                   {u"Name"_qs, u"Clip"_qs},
                                   {u"Type"_qs, u"Movie"_qs},
                                   {u"UserData"_qs, QJsonObject{{u"PlaybackPositionTicks"_qs, resumeTicks}}}};
            return FakeResponse::json(200, QJsonDocument(item).toJson(QJsonDocument::Compact));
        }
        return FakeResponse::text(404, "not found");
    });
    // This path also matches the wildcard above, which would answer it with 404, so the media
    // route has to take precedence.
    serveMedia(http, streamPath(), clip);
}

QList<QJsonObject> FakeEmbyServer::bodiesOf(QStringView endpoint) const
{
    QList<QJsonObject> out;
    for (const RecordedRequest &r : http.requests()) {
        if (r.method != "POST")
            continue;
        // UserData is matched by its ending because ids come before it in the path. The others are
        // matched whole, so "Sessions/Playing" does not also collect "Sessions/Playing/Progress".
        const bool match = endpoint == u"UserData" ? r.path.endsWith(u"/UserData") : r.path == u"/emby/" + endpoint;
        if (match)
            out.append(QJsonDocument::fromJson(r.body).object());
    }
    return out;
}

} // namespace tavimo::test
