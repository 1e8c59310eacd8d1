/*
 * Warms up a stream before playback by fetching its first bytes, or a few HLS segments, and
 * dropping the data. A call starts or joins a run, which repeats attempt until one succeeds or the
 * tries are used up. An attempt asks the server for playback info, picks a source, builds its
 * address and hands it to prefetch, which passes playlists on to prefetchHls; both read through
 * get. Calls with the same key share one run through m_inFlight, and keys that succeeded are kept
 * in m_doneKeys. A run without any success sets m_disabled, which makes later calls return at
 * once.
 */
#include "player/preload/stream_preload_service.h"

#include "core/credential_headers.h"
#include "core/errors.h"
#include "core/failure_message.h"
#include "core/url_origin.h"
#include "core/json_integer.h"
#include "core/sort_by_key.h"
#include "player/preload/hls_playlist.h"
#include "server_api/network/reply_body_reader.h"
#include "server_api/network/tavimo_http_client_factory.h"
#include "server_api/services/emby_api.h"

#include <QJsonValue>
#include <QNetworkReply>
#include <QPointer>

#include <algorithm>
#include <cmath>

namespace tavimo {

namespace {

using namespace std::chrono_literals;

// Stands in for a missing bitrate where the lowest wins, so a source that gives none loses to one
// that states a smaller figure.
constexpr qint64 unknownBitrate = 1073741824;
constexpr qint64 readPieceBytes = 65536;

// The figures by which versions are compared; 0 means that the source gave no usable number.
struct SourceMeasures
{
    qint64 height = 0;
    qint64 bitrate = 0;
    qint64 size = 0;
    QString codec;
};

// Without a video stream the result is an empty object, from which height and codec simply read as
// 0 and empty.
QJsonObject firstVideoStream(const QJsonObject &source)
{
    for (const QJsonValue &stream : source.value(u"MediaStreams").toArray()) {
        const QJsonObject s = stream.toObject();
        if (s.value(u"Type").toString() == u"Video")
            return s;
    }
    return {};
}

SourceMeasures measuresOf(const QJsonObject &source)
{
    const QJsonObject video = firstVideoStream(source);
    SourceMeasures m;
    m.height = StreamPreloadService::asInt(video.value(u"Height")).value_or(0);
    m.bitrate = StreamPreloadService::asInt(source.value(u"Bitrate")).value_or(0);
    m.size = StreamPreloadService::asInt(source.value(u"Size")).value_or(0);
    QString codec = source.value(u"VideoCodec").toString().trimmed();
    if (codec.isEmpty())
        codec = video.value(u"Codec").toString().trimmed();
    // Lower case is needed because withCodec looks for lower-case marks with a case-sensitive
    // search.
    m.codec = codec.toLower();
    return m;
}

// Starts with the first source; a later one wins only when strictly better.
QJsonObject pickBest(const QList<QJsonObject> &sources, qint64 (*primary)(const SourceMeasures &),
                     qint64 (*secondary)(const SourceMeasures &), bool higherIsBetter)
{
    // The list must not be empty. resolveMediaSourceId returns before this point when there are no
    // sources, and withCodec never empties a list that had entries.
    QJsonObject best = sources.first();
    SourceMeasures bestM = measuresOf(best);
    for (qsizetype i = 1; i < sources.size(); ++i) {
        const SourceMeasures m = measuresOf(sources[i]);
        const qint64 p = primary(m), bp = primary(bestM);
        const qint64 s = secondary(m), bs = secondary(bestM);
        // The second figure follows the same direction as the first. With the highest height
        // wanted, 1080 at 12 Mbit/s beats 1080 at 8 Mbit/s; with the lowest bitrate wanted, height
        // 720 beats 1080 at the same rate.
        const bool better = higherIsBetter ? (p > bp || (p == bp && s > bs)) : (p < bp || (p == bp && s < bs));
        if (better) {
            best = sources[i];
            bestM = m;
        }
    }
    return best;
}

qint64 heightOf(const SourceMeasures &m) { return m.height; }
qint64 bitrateOf(const SourceMeasures &m) { return m.bitrate; }
qint64 bitrateOrUnknown(const SourceMeasures &m) { return m.bitrate > 0 ? m.bitrate : unknownBitrate; }

QList<QJsonObject> withCodec(const QList<QJsonObject> &sources, std::initializer_list<QStringView> marks)
{
    QList<QJsonObject> out;
    for (const QJsonObject &s : sources) {
        const QString codec = measuresOf(s).codec;
        if (std::any_of(marks.begin(), marks.end(), [&](QStringView mark) { return codec.contains(mark); }))
            out.append(s);
    }
    // A codec preference is only a wish: when no source matches, all of them stay in the running.
    return out.isEmpty() ? sources : out;
}

// A port that is not given counts as the default, so an https address with 443 written out equals
// one without it. Schemes other than https count as 80.
int effectivePort(const QUrl &url)
{
    return url.port(url.scheme().compare(u"https", Qt::CaseInsensitive) == 0 ? 443 : 80);
}

// The encoded query with one parameter set: replaced where it stands, else appended.
QString withQueryValue(const QString &query, const QString &name, const QString &value)
{
    QStringList parts = query.isEmpty() ? QStringList() : query.split(u'&');
    // The value is escaped, so an ampersand or equals sign inside it cannot begin another
    // parameter.
    const QString encoded = name + u'=' + QString::fromLatin1(QUrl::toPercentEncoding(value));
    for (QString &part : parts) {
        // Names are decoded only for the comparison: api%5Fkey matches api_key, while the parts
        // that are not replaced keep their exact encoding.
        const QString key = QUrl::fromPercentEncoding(part.section(u'=', 0, 0).toUtf8());
        if (key == name) {
            part = encoded;
            return parts.join(u'&');
        }
    }
    parts.append(encoded);
    return parts.join(u'&');
}

// A name without a value counts as present too.
bool hasQueryName(const QString &query, const QString &name)
{
    for (const QString &part : query.split(u'&', Qt::SkipEmptyParts))
        if (QUrl::fromPercentEncoding(part.section(u'=', 0, 0).toUtf8()) == name)
            return true;
    return false;
}

} // namespace

// Built on the first call and kept until the program ends, so all users of this object share its
// finished keys, its running preloads and the disabled flag.
StreamPreloadService &StreamPreloadService::instance()
{
    static StreamPreloadService service;
    return service;
}

StreamPreloadService::StreamPreloadService(Clock &clock) : m_clock(clock) {}

// Start positions within the same whole second share a key: 12,100,000 and 12,900,000 microseconds
// both give 12. Tracks, version choice and proxy are not part of it, so requests that differ only
// in those count as the same preload.
QString StreamPreloadService::keyFor(const QString &baseUrl, const QString &itemId,
                                     std::chrono::microseconds startPosition)
{
    const qint64 seconds = startPosition.count() > 0 ? startPosition.count() / 1000000 : 0;
    return baseUrl.trimmed().toLower() + u'|' + itemId.trimmed() + u'|' + QString::number(seconds);
}

std::optional<qint64> StreamPreloadService::asInt(const QJsonValue &value)
{
    return jsonInteger(value, IntegerText::SignedDecimalOrHex);
}

std::optional<QString> StreamPreloadService::resolveMediaSourceId(VideoVersionPreference preference,
                                                                  const std::optional<QString> &selectedMediaSourceId,
                                                                  const QJsonArray &sources)
{
    // An explicit choice goes back without a check against the list; findMediaSource deals with an
    // id that is not there.
    const QString selected = selectedMediaSourceId.value_or(QString()).trimmed();
    if (!selected.isEmpty())
        return selected;
    QList<QJsonObject> all;
    for (const QJsonValue &s : sources)
        all.append(s.toObject());
    if (all.isEmpty())
        return std::nullopt;

    QJsonObject chosen;
    switch (preference) {
    case VideoVersionPreference::DefaultVersion: {
        QList<QJsonObject> sorted = all;
        // Sorts downwards by height, then bitrate, then size: 2160 at 20 Mbit/s comes before 1080
        // at 40 Mbit/s, and size matters only when the other two are equal.
        sortByKey(sorted, [](const QJsonObject &s) {
            const SourceMeasures m = measuresOf(s);
            return std::tuple(m.height, m.bitrate, m.size);
        }, std::greater<>());
        chosen = sorted.first();
        break;
    }
    case VideoVersionPreference::HighestResolution:
        chosen = pickBest(all, heightOf, bitrateOf, true);
        break;
    case VideoVersionPreference::LowestBitrate:
        chosen = pickBest(all, bitrateOrUnknown, heightOf, false);
        break;
    case VideoVersionPreference::PreferHevc:
        chosen = pickBest(withCodec(all, {u"hevc", u"h265", u"h.265", u"x265"}), heightOf, bitrateOf, true);
        break;
    case VideoVersionPreference::PreferAvc:
        chosen = pickBest(withCodec(all, {u"avc", u"h264", u"h.264", u"x264"}), heightOf, bitrateOf, true);
        break;
    }
    const QString id = jsonIdText(chosen.value(u"Id")).trimmed();
    // A source without an id cannot be named to the caller, and findMediaSource then takes the
    // first in the list.
    if (id.isEmpty())
        return std::nullopt;
    return id;
}

// An id that is absent or matches nothing leads to the first source, so the result is empty only
// for an empty list.
std::optional<QJsonObject> StreamPreloadService::findMediaSource(const QJsonArray &sources,
                                                                 const std::optional<QString> &id)
{
    if (sources.isEmpty())
        return std::nullopt;
    const QString wanted = id.value_or(QString());
    if (!wanted.isEmpty()) {
        for (const QJsonValue &s : sources)
            if (jsonIdText(s.toObject().value(u"Id")).trimmed() == wanted)
                return s.toObject();
    }
    return sources.first().toObject();
}

bool StreamPreloadService::isSameOrigin(const QUrl &a, const QUrl &b)
{
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0
        && a.host().compare(b.host(), Qt::CaseInsensitive) == 0 && effectivePort(a) == effectivePort(b);
}

// Tries the addresses in a fixed order: the direct stream, the transcoding one if the request asks
// for it, a path that is itself a network address, and last a stream address built from the ids.
QString StreamPreloadService::buildStreamUrl(const StreamPreloadServer &server, const StreamPreloadRequest &request,
                                             const PlaybackInfoResult &info, const QJsonObject &source)
{
    const QUrl base(server.baseUrl.trimmed());
    const QString token = server.token.trimmed();
    // The token and track choice go only to addresses on the server's own origin; a source on
    // another host is left as it was given. If either address lacks a host there is nothing to
    // compare, and the address counts as the server's.
    auto shouldApplyServerParams = [&](const QUrl &uri) {
        if (!base.host().isEmpty() && !uri.host().isEmpty())
            return isSameOrigin(uri, base);
        return true;
    };
    auto applyQueryPrefs = [&](const QString &text) -> QString {
        QUrl url(text);
        if (!shouldApplyServerParams(url))
            return text;
        QString query = url.query(QUrl::FullyEncoded);
        // A token already in the address is kept, whereas the track numbers below replace the ones
        // they find.
        if (!hasQueryName(query, u"api_key"_qs) && !token.isEmpty())
            query = withQueryValue(query, u"api_key"_qs, token);
        if (request.audioStreamIndex)
            query = withQueryValue(query, u"AudioStreamIndex"_qs, QString::number(*request.audioStreamIndex));
        // A negative subtitle index is not sent, so a value already in the address stays.
        if (request.subtitleStreamIndex && *request.subtitleStreamIndex >= 0)
            query = withQueryValue(query, u"SubtitleStreamIndex"_qs, QString::number(*request.subtitleStreamIndex));
        url.setQuery(query, QUrl::TolerantMode);
        return url.toString(QUrl::FullyEncoded);
    };

    const QString direct = source.value(u"DirectStreamUrl").toString().trimmed();
    // The server may give a relative address, which is resolved against the base; an absolute one
    // keeps its own host and is then subject to the origin check.
    if (!direct.isEmpty())
        return applyQueryPrefs(base.resolved(QUrl(direct)).toString(QUrl::FullyEncoded));
    if (request.exoPlayer) {
        const QString transcoding = source.value(u"TranscodingUrl").toString().trimmed();
        if (!transcoding.isEmpty())
            return applyQueryPrefs(base.resolved(QUrl(transcoding)).toString(QUrl::FullyEncoded));
    }
    const QString path = source.value(u"Path").toString().trimmed();
    const QUrl pathUri(path);
    // A file path on the server, such as /media/film.mkv, has neither scheme nor host and falls
    // through to the built address below.
    if (!path.isEmpty() && pathUri.isValid() && !pathUri.scheme().isEmpty() && !pathUri.host().isEmpty()) {
        const QString scheme = pathUri.scheme().toLower();
        if (scheme != u"http" && scheme != u"https")
            return path;
        return shouldApplyServerParams(pathUri) ? applyQueryPrefs(path) : path;
    }

    auto enc = [](const QString &v) { return QString::fromLatin1(QUrl::toPercentEncoding(v)); };
    const QString sourceIdText = jsonIdText(source.value(u"Id")).trimmed();
    // With no sources in the playback info the source is an empty object, and the id of the info
    // itself fills the gap.
    const QString mediaSourceId = sourceIdText.isEmpty() ? info.id : sourceIdText;
    QString tail = u"Videos/" + request.itemId + u"/stream?static=true&MediaSourceId=" + mediaSourceId
        + u"&PlaySessionId=" + enc(info.playSessionId) + u"&UserId=" + enc(server.userId) + u"&DeviceId="
        + enc(server.deviceId);
    if (!token.isEmpty())
        tail += u"&api_key=" + enc(token);
    // The token is already in the query here, so this pass only has the track numbers left to add.
    return applyQueryPrefs(EmbyApi::apiUrlWithPrefix(server.baseUrl, server.apiPrefix, tail));
}

// Prefers the stated bitrate, else derives one from size and running time. With 10,000,000 ticks
// to a second, 900,000,000 bytes over 18,000,000,000 ticks are 1800 s and give 4,000,000 bit/s.
std::optional<qint64> StreamPreloadService::estimateBitrateBitsPerSecond(const QJsonObject &source)
{
    const std::optional<qint64> bitrate = asInt(source.value(u"Bitrate"));
    if (bitrate && *bitrate >= 1)
        return bitrate;
    const std::optional<qint64> size = asInt(source.value(u"Size"));
    const std::optional<qint64> ticks = asInt(source.value(u"RunTimeTicks"));
    if (size && ticks && *size > 0 && *ticks > 0) {
        const double seconds = static_cast<double>(*ticks) / 10000000.0;
        // Dividing by a very short running time would inflate the rate, so half a second or less
        // gives no estimate.
        if (seconds > 0.5) {
            const qint64 estimate = std::llround(static_cast<double>(*size) * 8 / seconds);
            if (estimate >= 1)
                return estimate;
        }
    }
    // This is either empty or below 1; targetByteCount and estimateRangeStartBytes treat both as
    // unknown.
    return bitrate;
}

qint64 StreamPreloadService::targetByteCount(std::optional<qint64> bitrate)
{
    if (!bitrate || *bitrate <= 0)
        return minTargetBytes;
    // Three seconds of data, kept within the two bounds: 8,000,000 bit/s is 1,000,000 bytes a
    // second and so 3,000,000 bytes before clamping.
    return std::clamp<qint64>(std::llround(static_cast<double>(*bitrate) / 8 * 3), minTargetBytes, maxTargetBytes);
}

qint64 StreamPreloadService::estimateRangeStartBytes(std::optional<qint64> bitrate, qint64 length,
                                                     std::optional<qint64> size, std::chrono::microseconds startPosition)
{
    if (!bitrate || *bitrate <= 0 || startPosition < 1ms)
        return 0;
    const qint64 startMs = std::chrono::duration_cast<std::chrono::milliseconds>(startPosition).count();
    // Assumes an even bitrate, so the offset is approximate: 60 s into a stream of 8,000,000 bit/s
    // is byte 60,000,000.
    qint64 start = std::max<qint64>(0, std::llround(static_cast<double>(*bitrate) / 8 * (startMs / 1000.0)));
    if (size && *size > 0 && length > 0)
        start = std::min(start, std::clamp<qint64>(*size - length, 0, *size));
    return start;
}

// Starts from the global configuration and replaces the user agent, timeouts and connection limit,
// plus the proxy when a usable one is given.
TavimoHttpClientConfig StreamPreloadService::overrideConfig(const std::optional<QString> &httpProxyUrl)
{
    TavimoHttpClientConfig::Changes changes;
    changes.userAgent = userAgent.toString();
    changes.connectionTimeout = clientTimeout;
    changes.idleTimeout = clientTimeout;
    changes.maxConnectionsPerHost = maxConnectionsPerHost;

    const QUrl proxy(httpProxyUrl.value_or(QString()).trimmed());
    const QString scheme = proxy.scheme().toLower();
    const bool socks = scheme.startsWith(u"socks");
    const int port = proxy.port(scheme == u"https" ? 443 : socks ? 1080 : 80);
    // Without a host or with a port out of range the resolver stays unset, and the global proxy
    // choice remains in force.
    if (!proxy.host().isEmpty() && port >= 1 && port <= 65535) {
        // The error is thrown inside an attempt, so run catches it and can report its text in the
        // result.
        if (socks && !scheme.startsWith(u"socks5") && scheme != u"socks")
            throw AppError(u"Preloading cannot use a " + scheme + u" proxy; choose a SOCKS5 or HTTP proxy"_qs);
        // QUrl gives an IPv6 host without brackets, and the port could not be told apart from it:
        // ::1 with port 1080 must become [::1]:1080.
        const QString host = proxy.host().contains(u':') ? u'[' + proxy.host() + u']' : proxy.host();
        const QString directive = (socks ? u"SOCKS "_qs : u"PROXY "_qs) + host + u':' + QString::number(port);
        // The text is captured by value because the resolver is used after this function has
        // returned.
        changes.proxyResolver = [directive](const QUrl &) { return directive; };
    }
    return TavimoHttpClientFactory::config().copyWith(changes);
}

QCoro::Task<StreamPreloadResult> StreamPreloadService::preloadFirst3Seconds(StreamPreloadServer server,
                                                                            StreamPreloadRequest request)
{
    if (request.startPosition.count() < 0)
        request.startPosition = std::chrono::microseconds(0);
    const QString key = keyFor(server.baseUrl, request.itemId, request.startPosition);
    // The flag comes first, so once it is set even a key that succeeded before reports
    // SkippedDisabled.
    if (m_disabled)
        co_return StreamPreloadResult{StreamPreloadStatus::SkippedDisabled, std::nullopt};
    if (m_doneKeys.contains(key))
        co_return StreamPreloadResult{StreamPreloadStatus::SkippedAlreadyDone, std::nullopt};

    SharedPending<StreamPreloadResult> pending;
    if (const auto it = m_inFlight.constFind(key); it != m_inFlight.cend()) {
        pending = *it;
    } else {
        // The entry must be in the map before run is called: a QCoro task starts at once, and a
        // run that finished without suspending would otherwise find nothing to remove and leave a
        // stale entry behind.
        m_inFlight.insert(key, pending);
        pending.run(run(std::move(server), std::move(request), key, pending));
    }
    StreamPreloadResult result = co_await pending.wait();
    co_return result;
}

QCoro::Task<StreamPreloadResult> StreamPreloadService::run(StreamPreloadServer server, StreamPreloadRequest request,
                                                           QString key, SharedPending<StreamPreloadResult> self)
{
    auto leave = [&] {
        const auto it = m_inFlight.constFind(key);
        // Removes only the entry that belongs to this run; a different one under the same key
        // stays.
        if (it != m_inFlight.cend() && *it == self)
            m_inFlight.remove(key);
    };
    std::optional<QString> lastError;
    for (int attemptIndex = 0; attemptIndex < maxAttempts; ++attemptIndex) {
        bool ok = false;
        try {
            QCoro::Task<bool> attempting = attempt(server, request);
            ok = co_await std::move(attempting);
        } catch (...) {
            // An attempt that merely returns false sets no text, so after a failed run the error
            // may be missing or come from an earlier attempt.
            lastError = failureText();
        }
        if (ok) {
            // Nothing suspends between this line and the removal, so a caller on the same thread
            // finds the key either finished or still running, never neither.
            m_doneKeys.insert(key);
            leave();
            co_return StreamPreloadResult{StreamPreloadStatus::Success, std::nullopt};
        }
        // Waits 180 ms after the first failure and 320 ms after the second; any further one goes
        // on without a pause.
        if (attemptIndex == 0)
            co_await m_clock.sleep(180ms);
        else if (attemptIndex == 1)
            co_await m_clock.sleep(320ms);
    }
    // One run without success turns preloading off for every key, not just its own. Runs already
    // under way do not look at the flag and can still succeed.
    m_disabled = true;
    leave();
    co_return StreamPreloadResult{StreamPreloadStatus::FailedDisabled, lastError};
}

QCoro::Task<bool> StreamPreloadService::attempt(StreamPreloadServer server, StreamPreloadRequest request)
{
    QCoro::Task<PlaybackInfoResult> fetching = server.fetchPlaybackInfo(request.itemId, request.exoPlayer);
    const PlaybackInfoResult info = co_await std::move(fetching);
    const std::optional<QString> sourceId =
        resolveMediaSourceId(request.preference, request.selectedMediaSourceId, info.mediaSources);
    // With no sources the empty object flows on: the address is built from the info's id, and the
    // unknown bitrate gives the smallest target.
    const QJsonObject source = findMediaSource(info.mediaSources, sourceId).value_or(QJsonObject());

    const QString streamUrl = buildStreamUrl(server, request, info, source);
    const std::optional<qint64> bitrate = estimateBitrateBitsPerSecond(source);
    const qint64 target = targetByteCount(bitrate);

    const QUrl streamUri(streamUrl);
    const QUrl baseUri(server.baseUrl.trimmed());
    // Both hosts must be present, because two empty ones would compare as equal and the server's
    // headers would be added for no known host.
    const bool sameOrigin = streamUri.isValid() && baseUri.isValid() && !streamUri.host().isEmpty()
        && !baseUri.host().isEmpty() && isSameOrigin(streamUri, baseUri);
    HttpHeaders headers;
    if (sameOrigin && server.buildStreamHeaders)
        headers = server.buildStreamHeaders();
    // The server's own user agent has to go first, or the request would carry the field twice.
    headers.removeIf([](const auto &h) { return h.first.compare("User-Agent", Qt::CaseInsensitive) == 0; });
    headers.emplaceBack("User-Agent", userAgent.toUtf8());
    // On another origin the size is left out, so the start of the range is then not limited by it.
    const std::optional<qint64> size = sameOrigin ? asInt(source.value(u"Size")) : std::nullopt;

    QCoro::Task<bool> fetchingData =
        prefetch(streamUrl, baseUri, headers, target, size, bitrate, request.startPosition, request.httpProxyUrl);
    const bool ok = co_await std::move(fetchingData);
    co_return ok;
}

QCoro::Task<bool> StreamPreloadService::prefetch(QString streamUrl, QUrl origin, HttpHeaders headers, qint64 target,
                                                 std::optional<qint64> size, std::optional<qint64> bitrate,
                                                 std::chrono::microseconds startPosition,
                                                 std::optional<QString> httpProxyUrl)
{
    const QUrl uri(streamUrl);
    if (!uri.isValid() || uri.scheme().isEmpty())
        co_return false;
    // One client per prefetch; closing it drops its connections, also on failure.
    std::unique_ptr<HttpClient> client = TavimoHttpClientFactory::createHttpClient(overrideConfig(httpProxyUrl));

    // With a start position the first request only reads the head, to find the final address and
    // to tell a playlist from a media file. Without one it already fetches the full target.
    const bool hasStart = startPosition.count() > 0;
    QCoro::Task<GetResult> firstGet =
        get(firstRangeBytes, *client, origin, headers, hasStart ? firstRangeBytes : target, 0, uri);
    const GetResult first = co_await std::move(firstGet);
    if (!first.ok)
        co_return false;
    if (const std::optional<QString> playlist = asHlsPlaylistText(first)) {
        // Relative addresses in a playlist count from where it was finally found, so the address
        // after redirects is the base.
        QCoro::Task<bool> hls = prefetchHls(*client, origin, headers, *playlist, first.finalUri, startPosition);
        const bool ok = co_await std::move(hls);
        co_return ok;
    }
    if (!hasStart)
        co_return first.received > 0;
    const qint64 rangeStart = estimateRangeStartBytes(bitrate, target, size, startPosition);
    // No offset could be worked out, or it lies at the very beginning, so the head already read is
    // enough.
    if (rangeStart < 1)
        co_return first.received > 0;
    // Goes straight to the address the first request ended at, which saves following the redirects
    // again, and keeps none of the data.
    QCoro::Task<GetResult> secondGet = get(0, *client, origin, headers, target, rangeStart, first.finalUri);
    const GetResult second = co_await std::move(secondGet);
    co_return second.ok && second.received >= 1;
}

QCoro::Task<bool> StreamPreloadService::prefetchHls(HttpClient &client, QUrl origin, HttpHeaders headers,
                                                    QString playlist, QUrl base, std::chrono::microseconds startPosition)
{
    HlsPlaylist parsed = HlsPlaylist::parse(playlist, base);
    // A master playlist only leads to the chosen variant, whose segments and initialisation
    // segment replace its own. One level is followed: a variant named inside that second playlist
    // is ignored.
    if (parsed.variantUri) {
        const QUrl variantUri = *parsed.variantUri;
        QCoro::Task<GetResult> variantGet = get(variantKeepBytes, client, origin, headers, firstRangeBytes, 0, variantUri);
        const GetResult variant = co_await std::move(variantGet);
        if (!variant.ok)
            co_return false;
        const std::optional<QString> variantText = asHlsPlaylistText(variant);
        if (!variantText)
            co_return false;
        const HlsPlaylist media = HlsPlaylist::parse(*variantText, variant.finalUri);
        parsed.segments = media.segments;
        parsed.mapUri = media.mapUri;
    }
    if (parsed.mapUri) {
        const QUrl mapUri = *parsed.mapUri;
        // The initialisation segment is fetched whole and ahead of the media segments; if that
        // fails, the attempt fails.
        QCoro::Task<GetResult> mapGet = get(0, client, origin, headers, std::nullopt, 0, mapUri);
        const GetResult map = co_await std::move(mapGet);
        if (!map.ok)
            co_return false;
    }

    // A segment without a duration counts as the whole time budget, so fetching one ends the loop
    // further down.
    const auto spanOf = [](const HlsPlaylist::Segment &s) { return s.durationMs > 0 ? s.durationMs : hlsBudgetMs; };
    qsizetype index = 0;
    if (startPosition.count() > 0 && !parsed.segments.isEmpty()) {
        const qint64 positionMs = startPosition.count() / 1000;
        qint64 reached = 0;
        // Stays on the last segment when the position lies beyond the end of the playlist.
        index = parsed.segments.size() - 1;
        for (qsizetype i = 0; i < parsed.segments.size(); ++i) {
            reached += spanOf(parsed.segments[i]);
            // With segments of 6000 ms and a position of 13,000 ms the sums are 6000, 12,000 and
            // 18,000, so index 2 is taken. A position of exactly 12,000 also belongs to index 2,
            // as the comparison is strict.
            if (positionMs < reached) {
                index = i;
                break;
            }
        }
    }
    int fetched = 0;
    qint64 fetchedMs = 0;
    // The budget is checked before each fetch, so the last segment may run past it.
    for (qsizetype i = index; i < parsed.segments.size() && fetched < maxHlsSegments && fetchedMs < hlsBudgetMs; ++i) {
        const HlsPlaylist::Segment segment = parsed.segments[i];
        QCoro::Task<GetResult> segmentGet = get(0, client, origin, headers, std::nullopt, 0, segment.uri);
        const GetResult result = co_await std::move(segmentGet);
        if (!result.ok)
            co_return false;
        ++fetched;
        fetchedMs += spanOf(segment);
    }
    // A playlist without segments fetches nothing and counts as a failure.
    co_return fetched > 0;
}

// The content type alone is enough. Otherwise the text must open with the HLS header tag, after
// optional white space, which finds playlists sent under a general type. Only the bytes that get
// was told to keep are looked at.
std::optional<QString> StreamPreloadService::asHlsPlaylistText(const GetResult &result)
{
    const QString text = QString::fromUtf8(result.kept);
    const QString mime = result.mimeType.toLower();
    const bool listed = mime.contains(u"mpegurl") || mime.contains(u"m3u8");
    qsizetype firstVisible = 0;
    while (firstVisible < text.size() && text.at(firstVisible).isSpace())
        ++firstVisible;
    if (listed || QStringView(text).mid(firstVisible).startsWith(u"#EXTM3U"))
        return text;
    return std::nullopt;
}

QCoro::Task<StreamPreloadService::GetResult> StreamPreloadService::get(qint64 keep, HttpClient &client,
                                                                       QUrl origin, HttpHeaders headers,
                                                                       std::optional<qint64> rangeLength,
                                                                       qint64 rangeStart, QUrl uri)
{
    // A playlist may name, or a redirect may lead to, another origin: the server's credentials
    // stay with the server. The client drops them on a redirect hop the same way.
    if (!sameOrigin(uri, origin))
        headers.removeIf([](const auto &h) { return isCredentialHeaderName(QByteArrayView(h.first)); });
    HttpRequest request;
    request.url = uri;
    request.headers = headers;
    request.followRedirects = true;
    request.stallTimeout = bodyGapTimeout;
    if (rangeLength && *rangeLength > 0) {
        const qint64 start = std::max<qint64>(0, rangeStart);
        // The end of a byte range is inclusive, hence the minus one: start 0 and length 100 ask
        // for bytes 0-99.
        request.headers.emplaceBack("range", "bytes=" + QByteArray::number(start) + '-'
                                                 + QByteArray::number(start + *rangeLength - 1));
    }
    request.readBufferBytes = bodyReadBufferBytes;
    QCoro::Task<ReplyPtr> starting = client.start(request);
    ReplyPtr reply = co_await std::move(starting);
    QNetworkReply *r = reply.get();

    if (!co_await waitForReplyHead(r, headTimeout))
        throw NetworkError(QStringLiteral("No response head within 10 s"), NetworkError::Kind::Timeout);
    const QVariant statusAttribute = r->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!statusAttribute.isValid()) {
        // Throws the precise transport error if there is one; the next line covers a reply that
        // ended without status or error.
        HttpClient::throwIfTransportError(r);
        throw NetworkError(QStringLiteral("No response"), NetworkError::Kind::Other);
    }

    GetResult result;
    const int status = statusAttribute.toInt();
    // A plain 200 is accepted because a server may ignore the range. Other statuses do not throw
    // but come back as not ok, which the callers turn into a failed attempt.
    result.ok = status == 200 || status == 206;
    result.mimeType = QString::fromLatin1(r->rawHeader("Content-Type")).section(u';', 0, 0).trimmed();

    // Counted and dropped as it arrives; a server that ignores the range is read only up to its length.
    co_await readReplyBody(r, readPieceBytes, [&](const QByteArray &piece) {
        result.received += piece.size();
        // Only the first `keep` bytes are stored, while `received` counts everything: with `keep`
        // at 100,000 and full pieces of 65,536 bytes, the second piece adds 34,464.
        if (result.kept.size() < keep)
            result.kept.append(piece.left(keep - result.kept.size()));
        return !(rangeLength && *rangeLength >= 1 && status != 206 && result.received >= *rangeLength);
    });
    result.finalUri = r->url();
    co_return result;
}

} // namespace tavimo
