/*
 * Turns the JSON a server sends about media sources into the version, audio and subtitle that are
 * in effect, and into the texts that describe them. Streams are first filtered by type, then a
 * choice is looked up by the server's stream index, and the default stream steps in when that
 * finds nothing. The text functions build on the same lookups, so label and selection agree.
 * Nothing is stored between calls. Missing or wrongly typed fields read as empty values and lead
 * to fallbacks instead of errors.
 */
#include "app/pages/detail/media_source_choice.h"

#include "app/pages/network_playback/preferred_media_source.h"
#include "core/sort_by_key.h"

#include <QJsonValue>

#include <algorithm>
#include <cmath>

namespace tavimo::media_source_choice {

namespace {

QString textOf(const QJsonObject &o, QStringView key)
{
    return o.value(key).toString();
}

// The first of the keys that holds a non-empty text.
QString firstText(const QJsonObject &o, std::initializer_list<QStringView> keys)
{
    // The order of the keys is their priority. A value that isn't a string reads as empty, so the
    // search moves on to the next key.
    for (QStringView key : keys) {
        const QString v = textOf(o, key);
        if (!v.isEmpty())
            return v;
    }
    return {};
}

QString jsonText(const QJsonValue &v)
{
    if (v.isString())
        return v.toString();
    if (v.isDouble()) {
        const double d = v.toDouble();
        // Whole numbers go through qint64 because QString::number(double) keeps six significant
        // digits: 1234567 would become "1.23457e+06" and no longer match an id.
        return d == std::trunc(d) ? QString::number(qint64(d)) : QString::number(d);
    }
    if (v.isBool())
        return v.toBool() ? u"true"_qs : u"false"_qs;
    return {};
}

} // namespace

QList<QJsonObject> streamsOfType(const QJsonObject &source, const QString &type)
{
    QList<QJsonObject> out;
    // A missing or non-array "MediaStreams" reads as an empty array, which gives an empty list.
    for (const QJsonValue &v : source.value(u"MediaStreams").toArray()) {
        const QJsonObject s = v.toObject();
        if (s.value(u"Type").toString() == type)
            out.append(s);
    }
    return out;
}

std::optional<QJsonObject> defaultStream(const QList<QJsonObject> &streams)
{
    // Several streams may be marked; the earliest wins. A flag that isn't a boolean counts as
    // unmarked.
    for (const QJsonObject &s : streams)
        if (s.value(u"IsDefault").toBool(false))
            return s;
    if (streams.isEmpty())
        return std::nullopt;
    return streams.first();
}

QString streamLabel(const QJsonObject &stream)
{
    const QString label = firstText(stream, {u"DisplayTitle", u"Title", u"Language"});
    return label.isEmpty() ? u"未知"_qs : label;
}

QString mediaSourceTitle(const QJsonObject &source)
{
    const QString title = firstText(source, {u"Name", u"Container"});
    return title.isEmpty() ? u"默认版本"_qs : title;
}

QString mediaSourceSubtitle(const QJsonObject &source)
{
    QStringList parts;
    const QList<QJsonObject> videos = streamsOfType(source, u"Video"_qs);
    // Only the first video stream is described. Without one, the empty object makes the height and
    // codec lookups below come up empty, so those parts are left out.
    const QJsonObject video = videos.isEmpty() ? QJsonObject{} : videos.first();
    if (const auto height = mediaValueAsInt(video.value(u"Height")))
        parts << QString::number(*height) + u'p';
    // The codec named on the source itself takes precedence over the one on its video stream.
    QString codec = textOf(source, u"VideoCodec");
    if (codec.isEmpty())
        codec = textOf(video, u"Codec");
    if (!codec.isEmpty())
        parts << codec.toUpper();
    // Bytes over 1024³: 4831838208 becomes "4.5 GB". The bitrate below is divided by a plain
    // million, so 8000000 becomes "8.0 Mbps".
    if (source.value(u"Size").isDouble())
        parts << QString::number(source.value(u"Size").toDouble() / 1073741824.0, 'f', 1) + u" GB";
    if (const auto bitrate = mediaValueAsInt(source.value(u"Bitrate")))
        parts << QString::number(double(*bitrate) / 1000000.0, 'f', 1) + u" Mbps";
    return parts.isEmpty() ? u"直连播放"_qs : parts.join(u" / ");
}

QString sourceId(const QJsonObject &source)
{
    return source.value(u"Id").toString();
}

QString sourceIdText(const QJsonObject &source)
{
    return jsonText(source.value(u"Id")).trimmed();
}

std::optional<QJsonObject> findMediaSource(const QJsonArray &sources, const std::optional<QString> &id)
{
    if (sources.isEmpty())
        return std::nullopt;
    // A null, empty or unknown id ends at the first source. The comparison uses sourceId(), so an
    // "Id" sent as a number reads as empty and can't match here.
    if (id && !id->isEmpty()) {
        for (const QJsonValue &v : sources) {
            const QJsonObject s = v.toObject();
            if (sourceId(s) == *id)
                return s;
        }
    }
    return sources.first().toObject();
}

std::optional<QJsonObject> findMediaSource(const std::optional<PlaybackInfoResult> &info,
                                           const std::optional<QString> &id)
{
    if (!info)
        return std::nullopt;
    return findMediaSource(info->mediaSources, id);
}

QList<QJsonObject> sortedByQuality(const QJsonArray &sources)
{
    QList<QJsonObject> out;
    for (const QJsonValue &v : sources)
        out.append(v.toObject());
    // std::greater turns the order round, so the highest quality key comes first.
    sortByKey(out, mediaSourceQualityKey, std::greater<>());
    return out;
}

std::optional<int> sourcePosition(const QJsonArray &sources, const QString &id)
{
    // Both sides are trimmed, and a numeric "Id" of 42 matches "42". Unlike findMediaSource()
    // there is no fallback to the first source: an unknown id gives nullopt.
    const QString wanted = id.trimmed();
    for (int i = 0; i < sources.size(); ++i)
        if (sourceIdText(sources.at(i).toObject()) == wanted)
            return i;
    return std::nullopt;
}

std::optional<int> streamIndex(const QJsonObject &stream)
{
    const auto index = mediaValueAsInt(stream.value(u"Index"));
    if (!index)
        return std::nullopt;
    return int(*index);
}

namespace {

std::optional<QJsonObject> streamWithIndex(const QList<QJsonObject> &streams, int index)
{
    // The index is the server's number, not a position in the list: with audio streams indexed 1
    // and 2, choice 2 finds the second. A stream without an index never matches.
    for (const QJsonObject &s : streams)
        if (streamIndex(s) == index)
            return s;
    return std::nullopt;
}

} // namespace

std::optional<QJsonObject> currentAudioStream(const QJsonObject &source, std::optional<int> choice)
{
    const QList<QJsonObject> audio = streamsOfType(source, u"Audio"_qs);
    // A chosen index that this source doesn't have, for example one picked for another version,
    // falls through to the default stream.
    if (choice)
        if (auto s = streamWithIndex(audio, *choice))
            return s;
    return defaultStream(audio);
}

std::optional<QJsonObject> currentSubtitleStream(const QJsonObject &source, std::optional<int> choice)
{
    // Has to come before the lookup: -1 would normally match no stream there and end at the
    // default one, turning subtitles on again.
    if (choice == subtitlesOff)
        return std::nullopt;
    const QList<QJsonObject> subs = streamsOfType(source, u"Subtitle"_qs);
    if (choice)
        if (auto s = streamWithIndex(subs, *choice))
            return s;
    return defaultStream(subs);
}

QString currentAudioText(const QJsonObject &source, std::optional<int> choice)
{
    const auto stream = currentAudioStream(source, choice);
    if (!stream)
        return u"默认"_qs;
    const auto def = defaultStream(streamsOfType(source, u"Audio"_qs));
    // The objects are compared as well as the indexes, because two streams without an index would
    // otherwise count as the same. The default may also be just the first stream, when none is
    // marked.
    const bool isDefault = def && streamIndex(*def) == streamIndex(*stream) && *def == *stream;
    return streamLabel(*stream) + (isDefault ? u" (默认)"_qs : QString());
}

QString currentSubtitleText(const QJsonObject &source, std::optional<int> choice)
{
    // currentSubtitleStream() returns nullopt both for "off" and for no stream, so "off" is told
    // apart here first.
    if (choice == subtitlesOff)
        return u"关闭"_qs;
    const auto stream = currentSubtitleStream(source, choice);
    if (!stream)
        return streamsOfType(source, u"Subtitle"_qs).isEmpty() ? u"关闭"_qs : u"默认"_qs;
    return streamLabel(*stream);
}

QString plainAudioText(const std::optional<QJsonObject> &source, std::optional<int> choice)
{
    if (!source)
        return u"默认"_qs;
    const auto stream = currentAudioStream(*source, choice);
    return stream ? streamLabel(*stream) : u"默认"_qs;
}

QString plainSubtitleText(const std::optional<QJsonObject> &source, std::optional<int> choice)
{
    // Tested before the source, so a choice of -1 reads "关闭" even while no source is known.
    if (choice == subtitlesOff)
        return u"关闭"_qs;
    if (!source)
        return u"默认"_qs;
    const auto stream = currentSubtitleStream(*source, choice);
    return stream ? streamLabel(*stream) : u"默认"_qs;
}

QString currentVideoText(const std::optional<QJsonObject> &source)
{
    return source ? mediaSourceSubtitle(*source) : u"未知"_qs;
}

} // namespace tavimo::media_source_choice
