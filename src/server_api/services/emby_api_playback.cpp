// Playback: the device profile, playback information, progress reports and intro markers.
#include "server_api/services/emby_api.h"

#include "core/errors.h"
#include "core/trim_text.h"
#include "server_api/services/emby_request_parts.h"
#include "server_api/services/json_fields.h"

#include <QJsonArray>
#include <QJsonObject>

namespace tavimo {

using namespace emby_parts;
using L1 = QLatin1StringView;

namespace {

// Obtains a playback session from the server and then reports on it. fetchPlaybackInfo returns a
// session id and a media source id, which the caller keeps and hands back to the start, progress
// and stop reports; nothing is stored in members here. Those reports build their bodies from the
// same pairs and go through one sender, which throws on failure. Saved positions, chapters and
// intro markers are separate requests that need no session.
constexpr qint64 maxStreamingBitrate = 120000000;

} // namespace

// Describes to the server what the player can take, as finished JSON that fetchPlaybackInfo embeds
// in its POST body.
QByteArray EmbyApi::deviceProfile(QStringView deviceId, bool exoPlayer) const
{
    using json::encode;
    using json::orderedObject;
    // Encodes each value as a JSON string, so it suits only text fields. Numbers and nested arrays
    // go straight to orderedObject.
    auto object = [](const QList<std::pair<QString, QString>> &pairs) {
        QList<std::pair<QString, QByteArray>> encoded;
        for (const auto &[k, v] : pairs)
            encoded.append({k, encode(v)});
        return orderedObject(encoded);
    };
    QByteArray directPlay;
    QByteArray transcoding;
    QString name = m_clientName;
    if (!exoPlayer) {
        directPlay = '[' + object({{QStringLiteral("Container"), QStringLiteral("mp4,mkv,mov,avi,ts,flv,webm")},
                                   {QStringLiteral("Type"), QStringLiteral("Video")}})
            + ',' + object({{QStringLiteral("Container"), QStringLiteral("mp3,aac,flac,wav,ogg")},
                            {QStringLiteral("Type"), QStringLiteral("Audio")}}) + ']';
        // No transcoding target is offered here, and direct play names no audio codecs, so a file
        // matches on its container alone.
        transcoding = "[]";
    } else {
        // This player lists only aac and mp3 audio. An mkv with another audio codec falls outside
        // direct play, and the HLS profile below gives the server something to convert it to.
        name += u"-Exo";
        directPlay = '[' + object({{QStringLiteral("Container"), QStringLiteral("mp4,mkv,mov,avi,ts,flv,webm")},
                                   {QStringLiteral("Type"), QStringLiteral("Video")},
                                   {QStringLiteral("AudioCodec"), QStringLiteral("aac,mp3")}})
            + ',' + object({{QStringLiteral("Container"), QStringLiteral("mp3,aac,m4a")},
                            {QStringLiteral("Type"), QStringLiteral("Audio")},
                            {QStringLiteral("AudioCodec"), QStringLiteral("aac,mp3")}}) + ']';
        transcoding = '[' + object({{QStringLiteral("Container"), QStringLiteral("ts")},
                                    {QStringLiteral("Type"), QStringLiteral("Video")},
                                    {QStringLiteral("Protocol"), QStringLiteral("hls")},
                                    {QStringLiteral("VideoCodec"), QStringLiteral("h264")},
                                    {QStringLiteral("AudioCodec"), QStringLiteral("aac")},
                                    {QStringLiteral("Context"), QStringLiteral("Streaming")}}) + ']';
    }
    // directPlay and transcoding are inserted unencoded because they already are JSON arrays;
    // encoding them again would turn them into strings.
    return orderedObject({{QStringLiteral("Name"), encode(name)},
                          {QStringLiteral("MaxStreamingBitrate"), encode(maxStreamingBitrate)},
                          {QStringLiteral("DirectPlayProfiles"), directPlay},
                          {QStringLiteral("TranscodingProfiles"), transcoding},
                          {QStringLiteral("DeviceId"), encode(deviceId.toString())}});
}

namespace {
// Either field may be empty after a 200 answer; fetchPlaybackInfo checks both before using them.
struct PlaybackAnswer
{
    QString playSessionId;
    QJsonArray mediaSources;
};

// A missing MediaSources is read as an empty list, so the caller handles both cases with one test.
PlaybackAnswer readPlaybackAnswer(const HttpResponse &response)
{
    const QJsonObject json = expectObject(EmbyApi::decodeJson(response));
    constexpr QLatin1StringView record("PlaybackInfo");
    return PlaybackAnswer{json::text(json, L1("PlaySessionId"), record),
                          json::optList(json, L1("MediaSources"), record).value_or(QJsonArray())};
}
} // namespace

// Combines GET and POST until one gives a complete answer. In the longest case for exoPlayer, a
// POST fails, the GET returns 503, a second POST returns 200 without sources, and a last POST
// follows: four requests. Without exoPlayer there are at most three.
QCoro::Task<PlaybackInfoResult> EmbyApi::fetchPlaybackInfo(QString baseUrl, QString token, QString userId,
                                                           QString itemId, QString deviceId, bool exoPlayer)
{
    const QString itemPath = u"Items/" + segment(itemId) + u"/PlaybackInfo";
    const QUrl getUrl =
        apiUri(baseUrl, QString(itemPath + u"?UserId=" + component(userId) + u"&DeviceId=" + component(deviceId)), token);
    const QUrl postUrl = apiUri(baseUrl, itemPath, token);
    const HttpHeaders getHeaders = jsonHeaders(token, deviceId, false, userId);
    const HttpHeaders postHeaders = jsonHeaders(token, deviceId, true, userId);
    const QByteArray postBody = json::orderedObject(
        {{QStringLiteral("UserId"), json::encode(userId)}, {QStringLiteral("DeviceProfile"), deviceProfile(deviceId, exoPlayer)}});
    const QByteArray postMethod("POST");
    // Each call starts a new request. The captured references stay valid because the locals live
    // in this coroutine's frame while the task is awaited.
    auto post = [&]() { return send(postMethod, postUrl, postHeaders, postBody); };
    // 404 and 500 upwards suggest that the other method may work. A 400, 401 or 403 is final, as
    // repeating the request would not change it.
    auto needsPost = [](int status) { return status == 404 || status > 499; };

    HttpResponse response;
    if (!exoPlayer) {
        response = co_await get(getUrl, getHeaders);
        if (needsPost(response.status))
            response = co_await post();
    } else {
        // POST goes first because only its body carries the device profile with the codec limits;
        // the GET sends just the ids.
        response = co_await post();
        if (response.status != 200) {
            // The GET's answer replaces that of the failed POST, so a 401 here is the status that
            // gets reported below.
            response = co_await get(getUrl, getHeaders);
            if (needsPost(response.status))
                response = co_await post();
        }
    }
    if (response.status != 200)
        throw ApiError(statusFailure(u"获取播放信息失败(", response.status, u")"), response.status);

    PlaybackAnswer answer = readPlaybackAnswer(response);
    // A 200 can still lack the session id or the sources. One more POST is made even if the answer
    // already came from a POST.
    if (answer.playSessionId.isEmpty() || answer.mediaSources.isEmpty()) {
        const HttpResponse retry = co_await post();
        // A failed retry is ignored and the incomplete answer kept, so the check below throws with
        // status 200, the status of the answer that was incomplete.
        if (retry.status == 200)
            answer = readPlaybackAnswer(retry);
    }
    if (answer.playSessionId.isEmpty() || answer.mediaSources.isEmpty())
        throw ApiError(QStringLiteral("播放信息缺失"), 200);

    // Only the first source is checked and used for the id; the list is returned whole. first()
    // needs a non-empty array, which the check above ensures.
    const QJsonValue first = answer.mediaSources.first();
    if (!first.isObject())
        throw FormatError(QStringLiteral("Invalid PlaybackInfo JSON: a media source is not an object"));
    // A source without an Id is addressed by the item's own id.
    const std::optional<QString> sourceId = json::optText(first.toObject(), L1("Id"), L1("MediaSource"));
    co_return PlaybackInfoResult{answer.playSessionId, sourceId.value_or(itemId), answer.mediaSources};
}

// Shared sender for the three session reports. It accepts 200 and 204, ignores the response body,
// and throws an ApiError naming the path for any other status.
QCoro::Task<void> EmbyApi::postPlaybackEvent(QString baseUrl, QString token, QString userId, QString deviceId,
                                             QString path, QByteArray body)
{
    const QUrl url = apiUri(baseUrl, path, token);
    const HttpHeaders headers = jsonHeaders(token, deviceId, true, userId);
    const QByteArray method("POST");
    const HttpResponse response = co_await send(method, url, headers, body);
    if (response.status != 200 && response.status != 204)
        throw ApiError(u"PlaybackEvent failed (" + path + u", " + QString::number(response.status) + u')',
                       response.status);
}

namespace {
// Fields common to the three reports. The position is passed through in ticks of 100 nanoseconds,
// so 90 seconds must arrive here as 900000000.
QList<std::pair<QString, QByteArray>> reportPairs(const QString &userId, const QString &itemId,
                                                  const QString &mediaSourceId, const QString &playSessionId,
                                                  qint64 positionTicks)
{
    QList<std::pair<QString, QByteArray>> pairs;
    // Only UserId is dropped when empty; the other ids are sent even as empty strings.
    if (!userId.isEmpty())
        pairs.append({QStringLiteral("UserId"), json::encode(userId)});
    pairs.append({QStringLiteral("ItemId"), json::encode(itemId)});
    pairs.append({QStringLiteral("MediaSourceId"), json::encode(mediaSourceId)});
    pairs.append({QStringLiteral("PlaySessionId"), json::encode(playSessionId)});
    pairs.append({QStringLiteral("PositionTicks"), json::encode(positionTicks)});
    return pairs;
}
} // namespace

// Should be sent before progress reports, with the session and source ids from fetchPlaybackInfo,
// so that the server can link them. Failures reach the caller as exceptions.
QCoro::Task<void> EmbyApi::reportPlaybackStart(QString baseUrl, QString token, QString userId, QString deviceId,
                                               QString itemId, QString mediaSourceId, QString playSessionId,
                                               qint64 positionTicks, bool isPaused)
{
    auto pairs = reportPairs(userId, itemId, mediaSourceId, playSessionId, positionTicks);
    pairs.append({QStringLiteral("IsPaused"), json::encode(isPaused)});
    pairs.append({QStringLiteral("CanSeek"), json::encode(true)});
    const QByteArray body = json::orderedObject(pairs);
    const QString path = QStringLiteral("Sessions/Playing");
    co_await postPlaybackEvent(baseUrl, token, userId, deviceId, path, body);
}

QCoro::Task<void> EmbyApi::reportPlaybackProgress(QString baseUrl, QString token, QString userId, QString deviceId,
                                                  QString itemId, QString mediaSourceId, QString playSessionId,
                                                  qint64 positionTicks, bool isPaused)
{
    auto pairs = reportPairs(userId, itemId, mediaSourceId, playSessionId, positionTicks);
    pairs.append({QStringLiteral("IsPaused"), json::encode(isPaused)});
    pairs.append({QStringLiteral("CanSeek"), json::encode(true)});
    // The event name is fixed, so a pause or resume shows up only through IsPaused.
    pairs.append({QStringLiteral("EventName"), json::encode(QStringLiteral("TimeUpdate"))});
    const QByteArray body = json::orderedObject(pairs);
    const QString path = QStringLiteral("Sessions/Playing/Progress");
    co_await postPlaybackEvent(baseUrl, token, userId, deviceId, path, body);
}

// Sends the final position without the pause and seek fields, which describe a running session.
QCoro::Task<void> EmbyApi::reportPlaybackStopped(QString baseUrl, QString token, QString userId, QString deviceId,
                                                 QString itemId, QString mediaSourceId, QString playSessionId,
                                                 qint64 positionTicks)
{
    const QByteArray body = json::orderedObject(reportPairs(userId, itemId, mediaSourceId, playSessionId, positionTicks));
    const QString path = QStringLiteral("Sessions/Playing/Stopped");
    co_await postPlaybackEvent(baseUrl, token, userId, deviceId, path, body);
}

// Writes the position into the user's stored data for the item, without a session id. Both userId
// and itemId form part of the path.
QCoro::Task<void> EmbyApi::updatePlaybackPosition(QString baseUrl, QString token, QString userId, QString itemId,
                                                  qint64 positionTicks, std::optional<bool> played)
{
    QList<std::pair<QString, QByteArray>> pairs{{QStringLiteral("PlaybackPositionTicks"), json::encode(positionTicks)}};
    // Leaving played unset omits the field, which differs from sending false: the request then
    // says nothing about the watched state.
    if (played)
        pairs.append({QStringLiteral("Played"), json::encode(*played)});
    const QByteArray body = json::orderedObject(pairs);
    const QUrl url = apiUri(baseUrl, QString(u"Users/" + segment(userId) + u"/Items/" + segment(itemId) + u"/UserData"), token);
    const HttpHeaders headers = jsonHeaders(token, {}, true, userId);
    const QByteArray method("POST");
    const HttpResponse response = co_await send(method, url, headers, body);
    if (response.status != 200 && response.status != 204)
        throw ApiError(statusFailure(u"UpdateUserData failed (", response.status, u")"), response.status);
}

QCoro::Task<QList<ChapterInfo>> EmbyApi::fetchChapters(QString baseUrl, QString token, QString userId, QString itemId)
{
    const QUrl url = apiUri(baseUrl, QString(u"Items/" + segment(itemId) + u"/Chapters"), token);
    const HttpHeaders userHeaders = jsonHeaders(token, {}, false, userId);
    const HttpResponse response = co_await get(url, userHeaders);
    QList<ChapterInfo> out;
    // 404 counts as an item without chapters and gives an empty list; other statuses except 200
    // throw.
    if (response.status == 404)
        co_return out;
    if (response.status != 200)
        throw ApiError(statusFailure(u"获取章节失败(", response.status, u")"), response.status);
    const QJsonObject json = expectObject(decodeJson(response));
    for (const QJsonObject &o : json::objectList(json, L1("Items"), L1("chapters answer")))
        out.append(ChapterInfo::fromJson(o));
    co_return out;
}

// Tries three routes for the same item and moves on only after a 404. Any other answer settles the
// matter: 200 is parsed, 204 means no markers, and the rest throw.
QCoro::Task<std::optional<IntroTimestamps>> EmbyApi::fetchIntroTimestamps(QString baseUrl, QString token,
                                                                          QString userId, QString itemId)
{
    const HttpHeaders headers = jsonHeaders(token, {}, false, userId);
    userId = trimText(userId);
    for (const QString kind : {QStringLiteral("Episodes/"), QStringLiteral("Items/"), QStringLiteral("Videos/")}) {
        QUrl url = apiUri(baseUrl, QString(kind + segment(itemId) + u"/IntroTimestamps"), token);
        if (!userId.isEmpty()) {
            // Splitting the encoded form keeps an escaped %26 inside a value from being taken for
            // a separator.
            QStringList params = url.query(QUrl::FullyEncoded).split(u'&', Qt::SkipEmptyParts);
            // Removes an existing UserId so that it is not sent twice: api_key=k&UserId=1 becomes
            // api_key=k&UserId=2 for user 2. The "=" in the test spares longer names that merely
            // begin the same way.
            params.removeIf([](const QString &p) { return p == u"UserId" || p.startsWith(u"UserId="); });
            params.append(u"UserId=" + component(userId));
            url.setQuery(params.join(u'&'), QUrl::TolerantMode);
        }
        const HttpResponse response = co_await get(url, headers);
        if (response.status == 404)
            continue;
        if (response.status == 204)
            co_return std::nullopt;
        if (response.status != 200)
            throw ApiError(statusFailure(u"获取片头信息失败(", response.status, u")"), response.status);
        const QJsonDocument doc = decodeJson(response);
        // A body that is not an object also counts as no markers, and the remaining routes are not
        // asked.
        if (!doc.isObject())
            co_return std::nullopt;
        co_return IntroTimestamps::tryParse(doc.object());
    }
    // Reached only when the three routes have each answered 404.
    co_return std::nullopt;
}

} // namespace tavimo
