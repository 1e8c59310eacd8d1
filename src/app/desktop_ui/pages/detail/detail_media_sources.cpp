/*
 * Turns the server's playback information and the page's track choice into one state ready for
 * display: the source, audio and subtitle in use, the option lists and their labels.
 * resolveTrackSelection drives the work: it lists the sources, picks one, splits that source's
 * streams by type, matches the chosen indexes and has the label functions write the texts. Nothing
 * is kept between calls. Absent or oddly typed JSON fields end as empty texts or nullopt, not as
 * errors, so a poor server answer still gives a usable state.
 */
#include "app/desktop_ui/pages/detail/detail_media_sources.h"

#include "app/desktop_ui/panels/media_labels.h"
#include "core/json_integer.h"

#include <QJsonArray>
#include <QRegularExpression>

#include <cmath>

namespace tavimo::detail_media {

std::optional<qint64> asInt(const QJsonValue &value)
{
    return jsonInteger(value);
}

QString textOf(const QJsonValue &value)
{
    if (value.isString())
        return value.toString();
    if (value.isDouble()) {
        const double d = value.toDouble();
        // 9e15 lies just under 2^53, up to which a double holds each integer exactly, so the cast
        // loses nothing: 6.0 becomes "6".
        if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 9e15)
            return QString::number(qint64(d));
        // Fifteen significant digits hide binary rounding noise, so 23.976 prints as "23.976".
        return QString::number(d, 'g', 15);
    }
    if (value.isBool())
        return value.toBool() ? u"true"_qs : u"false"_qs;
    // Null, undefined, arrays and objects all give an empty text, which lets callers read a key
    // without first testing that it exists.
    return {};
}

QString coalesceNonEmpty(const QStringList &texts, const QString &separator)
{
    // Blank pieces go before the join, so the separator never leads, trails or doubles: "1080p",
    // "", "Movie" joined by a space give "1080p Movie".
    QStringList kept;
    for (const QString &t : texts)
        if (const QString trimmed = t.trimmed(); !trimmed.isEmpty())
            kept.append(trimmed);
    return kept.join(separator);
}

QList<QJsonObject> playbackSources(const std::optional<PlaybackInfoResult> &info)
{
    QList<QJsonObject> out;
    if (!info)
        return out;
    // Entries that are not objects are dropped here, so the positions used by sourceOptionValue
    // count within this filtered list, not within the server's array.
    for (const QJsonValue &v : info->mediaSources)
        if (v.isObject())
            out.append(v.toObject());
    return out;
}

QString sourceOptionValue(const QJsonObject &source, qsizetype position)
{
    // A source without a usable Id is named by its position, such as "source-0". That name holds
    // only while the order of the sources stays the same.
    const QString id = textOf(source.value(u"Id")).trimmed();
    return id.isEmpty() ? QString(u"source-"_qs + QString::number(position)) : id;
}

std::optional<qsizetype> resolveSourceFromSelection(const std::optional<QString> &chosen,
                                                    const QList<QJsonObject> &sources)
{
    if (sources.isEmpty())
        return std::nullopt;
    // No choice and a blank choice count alike. Trimming matches the trimmed values of
    // sourceOptionValue; an unknown value falls through to the first source, and among equal
    // values the earliest wins.
    const QString wanted = chosen.value_or(QString()).trimmed();
    if (!wanted.isEmpty())
        for (qsizetype i = 0; i < sources.size(); ++i)
            if (sourceOptionValue(sources[i], i) == wanted)
                return i;
    return 0;
}

QList<QJsonObject> mediaStreamsByType(const std::optional<QJsonObject> &source, const QString &type)
{
    QList<QJsonObject> out;
    if (!source)
        return out;
    // A missing MediaStreams key reads as an empty array. The server's order is kept, which is
    // what makes "the first audio" meaningful to callers.
    for (const QJsonValue &v : source->value(u"MediaStreams").toArray())
        if (v.isObject() && textOf(v.toObject().value(u"Type")).toLower() == type.toLower())
            out.append(v.toObject());
    return out;
}

std::optional<QJsonObject> findStreamByIndex(const QList<QJsonObject> &streams, std::optional<qint64> index)
{
    // Without this test an absent index would equal the nullopt that asInt gives for an unreadable
    // Index, and such a stream would be returned as a match.
    if (!index)
        return std::nullopt;
    for (const QJsonObject &s : streams)
        if (asInt(s.value(u"Index")) == index)
            return s;
    return std::nullopt;
}

QString normalizeMediaSourceName(const QString &name)
{
    // Splits at runs of the three marks, spaced or not, but at a hyphen only with blanks on both
    // sides, so "WEB-DL" stays whole. "WEB-DL / web-dl - HDR" ends as "WEB-DL · HDR".
    static const QRegularExpression separators(u"\\s*[·|/]+\\s*|\\s+-\\s+"_qs);
    QStringList kept, keptUpper;
    for (const QString &part : name.split(separators)) {
        const QString trimmed = part.trimmed();
        // Repeats are found regardless of case, and the first spelling is the one kept.
        if (trimmed.isEmpty() || keptUpper.contains(trimmed.toUpper()))
            continue;
        kept.append(trimmed);
        keptUpper.append(trimmed.toUpper());
    }
    if (kept.isEmpty())
        return {};
    return kept.size() == 1 ? keptUpper.first() : kept.join(u" · "_qs);
}

QString mediaSourceLabel(const QJsonObject &source, const QString &fallback)
{
    if (const QString name = normalizeMediaSourceName(textOf(source.value(u"Name"))); !name.isEmpty())
        return name;
    const QList<QJsonObject> videos = mediaStreamsByType(source, u"video"_qs);
    // The empty object makes the reads below come back as absent, so a source without video is
    // labelled by the fallback alone.
    const QJsonObject video = videos.isEmpty() ? QJsonObject() : videos.first();
    const std::optional<qint64> width = asInt(video.value(u"Width")), height = asInt(video.value(u"Height"));
    const QString codec = textOf(video.value(u"Codec")).trimmed().toUpper();
    // Both sides must be positive, though only the height is shown: 1920 by 800 in hevc gives
    // "800p HEVC" and then the fallback.
    if (width && height && *width >= 1 && *height >= 1)
        return coalesceNonEmpty({QString::number(*height) + u'p', codec, fallback}, u" "_qs);
    return coalesceNonEmpty({codec, fallback}, u" "_qs);
}

QString audioStreamLabel(const QJsonObject &stream)
{
    if (const QString title = textOf(stream.value(u"DisplayTitle")).trimmed(); !title.isEmpty())
        return title;
    // The channel count stands in for an absent or null layout: "eng", "aac" and 6 channels give
    // "eng AAC 6".
    const QJsonValue layout = stream.contains(u"ChannelLayout") && !stream.value(u"ChannelLayout").isNull()
        ? stream.value(u"ChannelLayout")
        : stream.value(u"Channels");
    return coalesceNonEmpty({textOf(stream.value(u"Language")).trimmed(),
                             textOf(stream.value(u"Codec")).trimmed().toUpper(), textOf(layout).trimmed()},
                            u" "_qs);
}

QString subtitleStreamLabel(const QJsonObject &stream)
{
    if (const QString title = textOf(stream.value(u"DisplayTitle")).trimmed(); !title.isEmpty())
        return title;
    return coalesceNonEmpty(
        {textOf(stream.value(u"Language")).trimmed(), textOf(stream.value(u"Codec")).trimmed().toUpper()}, u" "_qs);
}

QString fallbackVideoLabel(const MediaItem &item)
{
    const QString runtime = mediaRuntimeLabel(item);
    return mediaTypeLabel(item) + (runtime.isEmpty() ? u" · 1080p"_qs : QString(u" · "_qs + runtime));
}

TrackSelectionState resolveTrackSelection(const MediaItem &detail, const std::optional<PlaybackInfoResult> &info,
                                          const TrackChoice &choice, DesktopUiLanguage language)
{
    const auto t = [language](const char16_t *en, const char16_t *zh) {
        return DesktopUiLanguageX::pick(language, QString::fromUtf16(en), QString::fromUtf16(zh));
    };
    TrackSelectionState r;
    const QString fallback = fallbackVideoLabel(detail);
    const QList<QJsonObject> sources = playbackSources(info);
    // Off is added before the early return, so the subtitle chooser has an entry even without
    // sources.
    r.subtitleOptions.append({u"off"_qs, t(u"Off", u"关闭")});
    if (sources.isEmpty()) {
        r.subtitleValue = u"off"_qs;
        r.videoLabel = fallback;
        r.audioLabel = t(u"Default audio", u"默认音频");
        r.subtitleLabel = t(u"Off", u"关闭");
        return r;
    }
    const qsizetype chosen = resolveSourceFromSelection(choice.sourceId, sources).value_or(0);
    r.source = sources[chosen];
    r.sourceValue = sourceOptionValue(*r.source, chosen);
    for (qsizetype i = 0; i < sources.size(); ++i)
        r.sourceOptions.append({sourceOptionValue(sources[i], i), mediaSourceLabel(sources[i], fallback)});

    const QList<QJsonObject> audios = mediaStreamsByType(r.source, u"audio"_qs);
    r.subtitleStreams = mediaStreamsByType(r.source, u"subtitle"_qs);
    // An index that this source lacks, perhaps chosen under another source, finds nothing and
    // falls back to the first audio below.
    r.audio = choice.audioIndex ? findStreamByIndex(audios, choice.audioIndex) : std::nullopt;
    if (!r.audio && !audios.isEmpty())
        r.audio = audios.first();
    if (r.audio)
        if (const std::optional<qint64> index = asInt(r.audio->value(u"Index")))
            r.audioValue = QString::number(*index);
    for (const QJsonObject &a : audios)
        r.audioOptions.append({QString::number(asInt(a.value(u"Index")).value_or(-1)), audioStreamLabel(a)});
    for (const QJsonObject &s : r.subtitleStreams)
        r.subtitleOptions.append({QString::number(asInt(s.value(u"Index")).value_or(-1)), subtitleStreamLabel(s)});

    // Off holds until a stream is really found, so subtitleValue and subtitle agree: index 7 in a
    // source without it stays "off".
    r.subtitleValue = u"off"_qs;
    if (choice.subtitleIndex >= 0) {
        r.subtitle = findStreamByIndex(r.subtitleStreams, choice.subtitleIndex);
        if (r.subtitle)
            r.subtitleValue = QString::number(choice.subtitleIndex);
    }
    r.videoLabel = mediaSourceLabel(*r.source, fallback);
    r.audioLabel = r.audio ? audioStreamLabel(*r.audio) : t(u"Default audio", u"默认音频");
    r.subtitleLabel = r.subtitle ? subtitleStreamLabel(*r.subtitle) : t(u"Off", u"关闭");
    return r;
}

} // namespace tavimo::detail_media
