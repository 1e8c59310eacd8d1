// Playback info, progress reports, played and favourite marks, and the streams and subtitles
// served with byte ranges.
#include "demo_media_server_call.h"

#include <QRegularExpression>

#include <algorithm>

namespace tavimo::test {

using namespace demo_server;

// Handles what a player needs: media sources, chapters, intro times, progress reports, user marks,
// video streams and subtitles. The dispatcher checks path and method, and an empty optional means
// that no route here fits. Reports and marks read an item's user data from the library, change the
// copy and store it back, which is what resume, next-up and filter queries later read. Streams and
// subtitles come from a few files shared by all items and are served whole or as one byte range.
std::optional<FakeResponse> DemoMediaServer::Call::playbackAnswer()
{
    if (is({"sessions", "playing"}) && method == "POST")
        return report(u"start"_qs);
    if (is({"sessions", "playing", "progress"}) && method == "POST")
        return report(u"progress"_qs);
    if (is({"sessions", "playing", "stopped"}) && method == "POST")
        return report(u"stopped"_qs);
    if (is({"items", "{}", "playbackinfo"}) && (method == "GET" || method == "POST"))
        return playbackInfo(original[1]);
    if (is({"items", "{}", "chapters"})) {
        const DemoItem *item = server.m_library.item(original[1]);
        if (!item || !item->isPlayable())
            return errorAnswer(404, u"Item not found"_qs);
        return jsonAnswer(QJsonObject{{u"Items"_qs, chaptersJson()}});
    }
    if (segments.size() == 3 && at(2) == u"introtimestamps") {
        // The first path segment depends on which server is imitated. The other spelling gets a
        // 404 here and does not fall through to further routes.
        const bool servedHere = emby ? at(0) == u"episodes" : at(0) == u"videos";
        const DemoItem *item = server.m_library.item(original[1]);
        if (!servedHere || !item || item->type != u"Episode")
            return errorAnswer(404, u"Not found"_qs);
        return jsonAnswer(QJsonObject{{u"EpisodeId"_qs, item->id}, {u"Valid"_qs, true},
                                      {u"IntroStartPositionTicks"_qs, 1 * ticksPerSecond},
                                      {u"IntroEndPositionTicks"_qs, 6 * ticksPerSecond}});
    }
    if (is({"useritems", "{}", "userdata"}) && method == "POST")
        return updateUserData(original[1]);
    // POST sets the mark and DELETE clears it. The second argument chooses the mark: true for
    // favourite, false for played.
    if (is({"userfavoriteitems", "{}"}) && (method == "POST" || method == "DELETE"))
        return setFlag(original[1], true, method == "POST");
    if (is({"userplayeditems", "{}"}) && (method == "POST" || method == "DELETE"))
        return setFlag(original[1], false, method == "POST");
    if (segments.size() == 3 && at(0) == u"videos" && (at(2) == u"stream" || at(2).startsWith(u"stream."))) {
        const DemoItem *item = server.m_library.item(original[1]);
        if (!item || !item->isPlayable())
            return errorAnswer(404, u"Item not found"_qs);
        // Every playable item streams the same two clips; the ending of the media source id picks
        // the smaller one.
        const bool low = query.value("MediaSourceId").endsWith(u"_720p");
        return fileAnswer(low ? server.m_clip720 : server.m_clip1080, "video/x-matroska");
    }
    // The subtitle index is the fifth segment and the last one has to be the stream name; whatever
    // stands between them is ignored.
    if (segments.size() >= 6 && at(0) == u"videos" && at(3) == u"subtitles" && segments.last().startsWith(u"stream.")) {
        const DemoItem *item = server.m_library.item(original[1]);
        if (!item || !item->isPlayable())
            return errorAnswer(404, u"Item not found"_qs);
        const QString index = at(4);
        if (index == u"4")
            return fileAnswer(server.m_externalSubtitle, "text/plain; charset=utf-8");
        if (index == u"3")
            return fileAnswer(server.m_embeddedSubtitle, "text/plain; charset=utf-8");
        return errorAnswer(404, u"Subtitle not found"_qs);
    }
    return std::nullopt;
}

// Changing the played mark in either direction clears the resume position. Setting it also counts
// a play and updates the time, while clearing it leaves the count and time as they were.
FakeResponse DemoMediaServer::Call::setFlag(const QString &id, bool favorite, bool value)
{
    const DemoItem *item = server.m_library.item(id);
    if (!item)
        return errorAnswer(404, u"Item not found"_qs);
    DemoUserData d = server.m_library.userData(id);
    if (favorite) {
        d.favorite = value;
    } else {
        d.played = value;
        d.positionTicks = 0;
        if (value) {
            ++d.playCount;
            d.lastPlayed = QDateTime::currentDateTimeUtc();
        }
    }
    server.m_library.setUserData(id, d);
    return jsonAnswer(userDataJson(*item));
}

// Changes only the fields present in the body. A body that is not a JSON object reads as empty, so
// nothing changes and the current data is returned.
FakeResponse DemoMediaServer::Call::updateUserData(const QString &id)
{
    const DemoItem *item = server.m_library.item(id);
    if (!item)
        return errorAnswer(404, u"Item not found"_qs);
    const QJsonObject body = QJsonDocument::fromJson(request.body).object();
    DemoUserData d = server.m_library.userData(id);
    if (body.contains(u"PlaybackPositionTicks"))
        d.positionTicks = body.value(u"PlaybackPositionTicks").toInteger();
    if (body.contains(u"Played"))
        d.played = body.value(u"Played").toBool();
    if (body.contains(u"IsFavorite"))
        d.favorite = body.value(u"IsFavorite").toBool();
    server.m_library.setUserData(id, d);
    return jsonAnswer(userDataJson(*item));
}

// Start, progress and stop reports all update lastPlayed, which moves the item to the front of the
// resume list if it can be resumed.
FakeResponse DemoMediaServer::Call::report(const QString &kind)
{
    const QJsonObject body = QJsonDocument::fromJson(request.body).object();
    const QString id = body.value(u"ItemId").toString();
    const DemoItem *item = server.m_library.item(id);
    if (!item)
        return errorAnswer(400, u"Unknown ItemId"_qs);
    DemoUserData d = server.m_library.userData(id);
    const qint64 position = body.value(u"PositionTicks").toInteger();
    d.lastPlayed = QDateTime::currentDateTimeUtc();
    // Multiplying both sides keeps the percentage test in whole numbers. An item without a run
    // time is never marked as played here; its position is stored instead.
    if (kind == u"stopped" && item->runTimeTicks > 0 && position * 100 >= item->runTimeTicks * playedThresholdPercent) {
        d.played = true;
        ++d.playCount;
        d.positionTicks = 0;
    } else if (kind != u"start" || position > 0) {
        // A start report at position 0 does not get here, so it leaves an earlier resume point
        // alone. Progress and early stop reports store their position, even 0.
        d.positionTicks = position;
    }
    server.m_library.setUserData(id, d);
    return noContent();
}

FakeResponse DemoMediaServer::Call::playbackInfo(const QString &id)
{
    const DemoItem *item = server.m_library.item(id);
    if (!item || !item->isPlayable())
        return errorAnswer(404, u"Item not found"_qs);
    // The counter goes up with each answer, so every call gets a new session id, padded to six
    // digits: 7 becomes ps000007.
    return jsonAnswer(QJsonObject{{u"MediaSources"_qs, mediaSourcesJson(*item)},
                                  {u"PlaySessionId"_qs, QStringLiteral("ps%1").arg(++server.m_playSessionCounter, 6, 10, QLatin1Char('0'))}});
}

FakeResponse DemoMediaServer::Call::fileAnswer(const QString &path, const QByteArray &contentType)
{
    if (path.isEmpty())
        return errorAnswer(404, u"File not found"_qs);
    // Each file is read once and then served from memory, so later changes on disk do not show.
    if (!server.m_fileCache.contains(path))
        server.m_fileCache.insert(path, readFile(path));
    const QByteArray &bytes = server.m_fileCache[path];
    FakeResponse r;
    r.headers = {{"Content-Type", contentType}, {"Accept-Ranges", "bytes"}};
    static const QRegularExpression rangePattern(QStringLiteral("^bytes=(\\d*)-(\\d*)$"));
    const QString rangeText = QString::fromLatin1(request.header("Range")).trimmed();
    const auto m = rangePattern.match(rangeText);
    // Without a Range header, or with one that is not a single byte range, such as a list of
    // ranges, the whole file is sent.
    if (rangeText.isEmpty() || !m.hasMatch() || (m.captured(1).isEmpty() && m.captured(2).isEmpty())) {
        r.body = bytes;
        return r;
    }
    const qint64 size = bytes.size();
    qint64 start = 0;
    qint64 end = size - 1;
    // A range without a start asks for the last bytes: "bytes=-500" of 2000 gives 1500 to 1999.
    // Asking for more than the file holds starts at 0.
    if (m.captured(1).isEmpty()) {
        start = std::max<qint64>(0, size - m.captured(2).toLongLong());
    } else {
        start = m.captured(1).toLongLong();
        // An end beyond the file is cut to its last byte, and an open end keeps that byte as set
        // above.
        if (!m.captured(2).isEmpty())
            end = std::min(end, m.captured(2).toLongLong());
    }
    // A start at or after the end of the file cannot be served: "bytes=2000-" of 2000 bytes gets a
    // 416 with the real size.
    if (start >= size || start > end) {
        r.status = 416;
        r.headers.append({"Content-Range", "bytes */" + QByteArray::number(size)});
        return r;
    }
    r.status = 206;
    // The end is inclusive, hence the extra one: 0 to 99 is 100 bytes.
    r.body = bytes.mid(start, end - start + 1);
    r.headers.append({"Content-Range", "bytes " + QByteArray::number(start) + '-' + QByteArray::number(end) + '/'
                                           + QByteArray::number(size)});
    return r;
}
} // namespace tavimo::test
