/*
 * Translates between the server's JSON description of subtitle streams and the tracks the player
 * reports. One direction filters a media source's streams, picks a format and builds the URL the
 * player loads; the other scores a player track against the server's streams to find its index.
 * The remaining helpers turn player tracks into page tracks and into the texts shown for them. The
 * functions keep no state between calls, and missing or mistyped JSON mostly ends as an empty text
 * or no value.
 */
#include "app/pages/network_playback/subtitle_streams.h"

#include "app/pages/network_playback/network_stream_url.h"
#include "core/json_integer.h"

#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>

#include <cmath>

namespace tavimo {

namespace {

// Turns an empty text into none, so that callers can fall back by testing for presence alone, as
// audioTrackTitle() does.
std::optional<QString> optionalText(const QString &value)
{
    return value.isEmpty() ? std::nullopt : std::optional(value);
}

// A raw value as text: absent as none, numbers and bools written out.
std::optional<QString> subtitleTextOf(const QJsonValue &value)
{
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    if (value.isString())
        return value.toString();
    if (value.isDouble()) {
        const double d = value.toDouble();
        // Whole numbers are written as integers, because QString::number(double) keeps six
        // significant digits: 1234567 would become "1.23457e+06". The bound keeps the cast within
        // the range of qint64.
        return d == std::floor(d) && std::abs(d) < 1e15 ? QString::number(qint64(d)) : QString::number(d);
    }
    if (value.isBool())
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    // Arrays and objects have no text form here and count as absent.
    return std::nullopt;
}

// Absent, null and blank values all come out as an empty text, so callers need one test only.
QString trimmedText(const QJsonObject &o, QStringView key)
{
    return subtitleTextOf(o.value(key)).value_or(QString()).trimmed();
}

// The first of the keys that is present, even when empty.
std::optional<QString> firstPresent(const QJsonObject &o, std::initializer_list<QStringView> keys)
{
    for (QStringView key : keys)
        if (const auto t = subtitleTextOf(o.value(key)))
            return t;
    return std::nullopt;
}

} // namespace

// externalFile keeps its default of false, as the id is a player track number here.
PageTrack PageTrack::fromPlayer(const PlayerTrack &track)
{
    PageTrack t;
    t.id = QString::number(track.id);
    t.title = optionalText(track.title);
    t.language = optionalText(track.lang);
    t.codec = optionalText(track.codec);
    return t;
}

PageTracks PageTracks::fromPlayer(const QList<PlayerTrack> &tracks)
{
    // A default PageTracks already holds "auto" and "no" in each list, so the player's tracks
    // follow those two in their own order. Tracks of a type not tested below are dropped.
    PageTracks out;
    for (const PlayerTrack &t : tracks) {
        if (t.type == u"video")
            out.video.append(PageTrack::fromPlayer(t));
        else if (t.type == u"audio")
            out.audio.append(PageTrack::fromPlayer(t));
        else if (t.type == u"sub")
            out.subtitle.append(PageTrack::fromPlayer(t));
    }
    return out;
}

namespace SubtitleStreams {

// The type is compared exactly, including case. A source without a MediaStreams array gives an
// empty list, and entries that are not objects are passed over because they have no Type.
QList<QJsonObject> streamsOfType(const QJsonObject &mediaSource, QStringView type)
{
    QList<QJsonObject> out;
    const QJsonArray streams = mediaSource.value(u"MediaStreams").toArray();
    for (const QJsonValue &v : streams) {
        const QJsonObject s = v.toObject();
        if (s.value(u"Type").isString() && s.value(u"Type").toString() == type)
            out.append(s);
    }
    return out;
}

bool isExternal(const QJsonObject &stream)
{
    // Either sign is enough. An IsExternal that is not a JSON bool reads as false and leaves the
    // decision to DeliveryMethod.
    if (stream.value(u"IsExternal").toBool(false))
        return true;
    return trimmedText(stream, u"DeliveryMethod").toLower() == u"external";
}

bool isSupportedByPlayer(const QJsonObject &stream)
{
    static const QStringList supported{u"srt"_qs,      u"subrip"_qs,  u"ass"_qs,  u"ssa"_qs,
                                       u"vtt"_qs,      u"webvtt"_qs,  u"pgs"_qs,  u"sup"_qs,
                                       u"hdmv_pgs_subtitle"_qs, u"vobsub"_qs, u"dvd_subtitle"_qs,
                                       u"dvb_subtitle"_qs, u"xsub"_qs};
    const QString codec = trimmedText(stream, u"Codec").toLower();
    // A stream without a codec counts as supported; a named codec must equal a list entry after
    // trimming and lowercasing.
    return codec.isEmpty() || supported.contains(codec);
}

std::optional<qint64> streamIndex(const QJsonValue &value)
{
    return jsonInteger(value);
}

// Maps a codec name to a file extension by substring, the first hit winning: "webvtt" gives "vtt"
// and "hdmv_pgs_subtitle" gives "sup". There is a result for every input, with "srt" for an empty
// one.
QString preferredFormat(QStringView codecIn)
{
    const QString c = codecIn.trimmed().toString().toLower();
    if (c.isEmpty())
        return u"srt"_qs;
    if (c.contains(u"ass"))
        return u"ass"_qs;
    if (c.contains(u"ssa"))
        return u"ssa"_qs;
    if (c.contains(u"vtt"))
        return u"vtt"_qs;
    if (c.contains(u"subrip") || c == u"srt")
        return u"srt"_qs;
    if (c.contains(u"pgs") || c.contains(u"sup") || c.contains(u"hdmv"))
        return u"sup"_qs;
    if (c.contains(u"vobsub") || c.contains(u"dvd_subtitle") || c.contains(u"dvb"))
        return u"sub"_qs;
    // Other short names pass as they are if they hold only letters and digits, which keeps slashes
    // and dots out of a URL path. "ttml" stays, while "mov_text" fails on the underscore and
    // becomes "srt".
    static const QRegularExpression plain(QStringLiteral("^[a-z0-9]{1,8}$"));
    if (plain.match(c).hasMatch())
        return c;
    return u"srt"_qs;
}

// Brings the spellings of player and server to one name for comparison, so "subrip" and "srt"
// match. Unlike preferredFormat(), it leaves an empty codec empty, so that an unknown codec earns
// no score, and it keeps "dvb" apart from "sub".
QString normalizeCodec(QStringView codecIn)
{
    const QString c = codecIn.trimmed().toString().toLower();
    if (c.isEmpty())
        return {};
    if (c.contains(u"subrip") || c == u"srt")
        return u"srt"_qs;
    if (c.contains(u"webvtt") || c.contains(u"vtt"))
        return u"vtt"_qs;
    if (c.contains(u"ass"))
        return u"ass"_qs;
    if (c.contains(u"ssa"))
        return u"ssa"_qs;
    if (c.contains(u"pgs") || c.contains(u"sup") || c.contains(u"hdmv"))
        return u"sup"_qs;
    if (c.contains(u"vobsub") || c.contains(u"dvd_subtitle"))
        return u"sub"_qs;
    if (c.contains(u"dvb"))
        return u"dvb"_qs;
    return c;
}

QString apiUrlWithPrefix(const QString &baseUrl, const QString &apiPrefix, const QString &path)
{
    // Slashes are cut from the end of the base and added in front of prefix and path, so the parts
    // join with a single slash whether or not the caller supplied one. An empty prefix adds
    // nothing.
    QString base = baseUrl.trimmed();
    while (base.endsWith(u'/'))
        base.chop(1);
    QString prefix = NetworkStreamUrl::normalizeApiPrefix(apiPrefix);
    if (!prefix.isEmpty())
        prefix.prepend(u'/');
    QString p = path.trimmed();
    if (!p.startsWith(u'/'))
        p.prepend(u'/');
    return base + prefix + p;
}

// Returns the URL unchanged when the token is blank, the URL is invalid or an api_key is already
// there, whatever its value.
QString appendApiKeyIfMissing(const QString &url, const QString &tokenIn)
{
    const QString token = tokenIn.trimmed();
    QUrl u(url, QUrl::StrictMode);
    if (token.isEmpty() || !u.isValid())
        return url;
    QUrlQuery query(u);
    if (query.hasQueryItem(u"api_key"_qs))
        return url;
    // One value per key, as the server reads them.
    QMap<QString, QString> params;
    // For a repeated key the last value wins, so "a=1&a=2" keeps a=2; the map also sorts the
    // parameters by key.
    for (const auto &[key, value] : query.queryItems(QUrl::FullyDecoded))
        params.insert(key, value);
    params.insert(u"api_key"_qs, token);
    QUrlQuery rebuilt;
    // The items were decoded above and must be encoded again: a value that decodes to the text
    // "%41" would otherwise be read back as "A".
    for (auto it = params.cbegin(); it != params.cend(); ++it)
        rebuilt.addQueryItem(QString(QUrl::toPercentEncoding(it.key())), QString(QUrl::toPercentEncoding(it.value())));
    u.setQuery(rebuilt.query(QUrl::FullyEncoded), QUrl::StrictMode);
    return u.toString(QUrl::FullyEncoded);
}

std::optional<QString> buildStreamUrl(const SubtitleUrlSession &session, const std::optional<QString> &deliveryUrl,
                                      const QString &formatIn, const QString &itemIdIn, const QString &mediaSourceIdIn,
                                      qint64 index)
{
    // The delivery URL is tried first, and a path built from the ids is used if that is blank or
    // cannot be parsed. Both ids are required in either case.
    const QString itemId = itemIdIn.trimmed();
    const QString mediaSourceId = mediaSourceIdIn.trimmed();
    if (itemId.isEmpty() || mediaSourceId.isEmpty())
        return std::nullopt;
    const QUrl base(session.baseUrl.trimmed(), QUrl::StrictMode);
    const auto isHttp = [](const QUrl &u) {
        const QString scheme = u.scheme().toLower();
        return (scheme == u"http" || scheme == u"https") && !u.host().isEmpty();
    };
    const QString delivery = deliveryUrl.value_or(QString()).trimmed();
    if (!delivery.isEmpty()) {
        const QUrl reference(delivery, QUrl::StrictMode);
        if (reference.isValid() && base.isValid()) {
            // A relative reference takes scheme and host from the base, an absolute one replaces
            // them. A result that is not http(s) ends in none and does not fall through to the
            // built path.
            const QUrl resolved = base.resolved(reference);
            // The server only suggests where the file is: the player gets http(s) only, and the
            // token stays on the server's own origin.
            if (!isHttp(resolved))
                return std::nullopt;
            const QString text = resolved.toString(QUrl::FullyEncoded);
            if (!NetworkStreamUrl::sameOrigin(resolved, base))
                return text;
            return appendApiKeyIfMissing(text, session.token);
        }
    }
    QString format = formatIn.trimmed();
    if (format.isEmpty())
        format = u"srt"_qs;
    const QString path = u"Videos/" + itemId + u'/' + mediaSourceId + u"/Subtitles/" + QString::number(index)
        + u"/Stream." + format;
    const QString url = apiUrlWithPrefix(session.baseUrl, session.apiPrefix, path);
    // This also catches a base URL without a scheme or host, which the built path would inherit.
    if (!isHttp(QUrl(url, QUrl::StrictMode)))
        return std::nullopt;
    return appendApiKeyIfMissing(url, session.token);
}

// With fallBackToFirst unset, a miss gives none. An empty id matches a source that has no Id, so
// mapTrackToStreamIndex() rejects a blank id beforehand.
std::optional<QJsonObject> sourceById(const QJsonArray &sources, const QString &idIn, bool fallBackToFirst)
{
    const QString id = idIn.trimmed();
    for (const QJsonValue &v : sources) {
        const QJsonObject s = v.toObject();
        if (trimmedText(s, u"Id") == id)
            return s;
    }
    if (fallBackToFirst && !sources.isEmpty())
        return sources.first().toObject();
    return std::nullopt;
}

std::optional<int> mapTrackToStreamIndex(const PageTrack &track, const QJsonArray &mediaSources,
                                         const QString &wantedSourceId)
{
    const QString wanted = wantedSourceId.trimmed();
    if (mediaSources.isEmpty() || wanted.isEmpty())
        return std::nullopt;
    const std::optional<QJsonObject> source = sourceById(mediaSources, wanted, false);
    if (!source)
        return std::nullopt;
    const QList<QJsonObject> streams = streamsOfType(*source, u"Subtitle");
    if (streams.isEmpty())
        return std::nullopt;
    const QString title = track.title.value_or(QString()).trimmed();
    const QString language = track.language.value_or(QString()).trimmed();
    const QString codec = normalizeCodec(track.codec.value_or(QString()));
    // With neither title nor language only the codec could match, for a score of 1, so no stream
    // could qualify.
    if (title.isEmpty() && language.isEmpty())
        return std::nullopt;
    int bestScore = -1;
    std::optional<int> best;
    for (const QJsonObject &s : streams) {
        const std::optional<qint64> index = streamIndex(s.value(u"Index"));
        if (!index || *index < 0)
            continue;
        const QString name = firstPresent(s, {u"DisplayTitle", u"Title", u"Language"}).value_or(QString()).trimmed();
        const QString streamLanguage = trimmedText(s, u"Language");
        const QString streamCodec = normalizeCodec(trimmedText(s, u"Codec"));
        // Title counts 3, language 2 and codec 1. Title plus codec reaches the needed 4, but a
        // title alone, or language plus codec, stops at 3 and maps to nothing. This keeps two
        // streams of equal language and codec from being confused.
        int score = 0;
        if (!title.isEmpty() && title == name)
            score += 3;
        if (!language.isEmpty() && language == streamLanguage)
            score += 2;
        if (!codec.isEmpty() && codec == streamCodec)
            score += 1;
        // The strict comparison keeps the first of equally scored streams.
        if (score > bestScore) {
            bestScore = score;
            best = int(*index);
        }
    }
    return bestScore >= 4 ? best : std::nullopt;
}

QString trimmedTrackTitle(const PageTrack &track, QStringView fallbackPrefix)
{
    const QString title = track.title.value_or(QString()).trimmed();
    if (!title.isEmpty())
        return title;
    const QString language = track.language.value_or(QString()).trimmed();
    if (!language.isEmpty())
        return language;
    return fallbackPrefix + track.id;
}

QString trackTitle(const PageTrack &track)
{
    return trimmedTrackTitle(track, u"字幕 ");
}

// Joins language and codec with two spaces, as in "eng  subrip"; the codec is shown as reported,
// not normalized. The text is empty when both are missing.
QString trackSubtitle(const PageTrack &track)
{
    QStringList parts;
    for (const QString &p : {track.language.value_or(QString()).trimmed(), track.codec.value_or(QString()).trimmed()})
        if (!p.isEmpty())
            parts.append(p);
    return parts.join(u"  "_qs);
}

// Tests presence only and does not trim, unlike trimmedTrackTitle(). Empty player texts are
// already none after PageTrack::fromPlayer(), so they still fall through to the language or the
// id.
QString audioTrackTitle(const PageTrack &track)
{
    if (track.title)
        return *track.title;
    if (track.language)
        return *track.language;
    return u"音轨 " + track.id;
}

} // namespace SubtitleStreams

} // namespace tavimo
