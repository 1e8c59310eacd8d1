/*
 * Chooses one entry from a JSON list of media sources and yields its id, and supplies the key that
 * orders sources by quality. Small readers turn raw fields into numbers or text, with 0 or an
 * empty text standing for a missing value. The choice runs in stages: an optional codec filter,
 * then a scan or a sort over those values, then the reading of the winner's id. Nothing is kept
 * between calls.
 */
#include "app/pages/network_playback/preferred_media_source.h"

#include "core/json_integer.h"
#include "core/sort_by_key.h"

#include <QList>

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace tavimo {

namespace {

// A source without a bit rate counts as very high when the lowest bit rate is wanted.
constexpr qint64 unknownBitrate = 1073741824;

// The first stream of type "Video" counts. Without one the empty object makes later lookups find
// nothing, so the height reads as 0 and the codec as empty.
QJsonObject videoStreamOf(const QJsonObject &source)
{
    for (const QJsonValue &stream : source.value(u"MediaStreams").toArray()) {
        const QJsonObject s = stream.toObject();
        if (s.value(u"Type").toString() == u"Video")
            return s;
    }
    return {};
}

qint64 heightOf(const QJsonObject &source)
{
    return mediaValueAsInt(videoStreamOf(source).value(u"Height")).value_or(0);
}

qint64 bitrateOf(const QJsonObject &source)
{
    return mediaValueAsInt(source.value(u"Bitrate")).value_or(0);
}

qint64 bitrateOrUnknown(const QJsonObject &source)
{
    // A missing rate reads as 0 and would otherwise win as the lowest. With rates 0 and 8000000
    // the comparison sees 1073741824 against 8000000, so the known one wins.
    const qint64 bitrate = bitrateOf(source);
    return bitrate == 0 ? unknownBitrate : bitrate;
}

// Only a decimal text counts here, unlike the general integer reading.
qint64 sizeOf(const QJsonObject &source)
{
    return jsonInteger(source.value(u"Size")).value_or(0);
}

QString videoCodecOf(const QJsonObject &source)
{
    QString codec = source.value(u"VideoCodec").toString().trimmed();
    if (codec.isEmpty())
        codec = videoStreamOf(source).value(u"Codec").toString().trimmed();
    // Lower case is needed because the codec marks are lower case and are matched
    // case-sensitively.
    return codec.toLower();
}

QString sourceIdOf(const QJsonObject &source)
{
    const QJsonValue id = source.value(u"Id");
    if (id.isString())
        return id.toString();
    // Fixed notation without decimals keeps a numeric id whole: 1234567 stays "1234567", where the
    // default format would give "1.23457e+06".
    if (id.isDouble())
        return QString::number(id.toDouble(), 'f', 0);
    return {};
}

using Key = qint64 (*)(const QJsonObject &);

// The first source is the best so far; a later one replaces it only when strictly better.
QJsonObject pickBest(const QList<QJsonObject> &sources, Key primary, Key secondary, bool higherIsBetter)
{
    // Needs a non-empty list. The caller returns early on an empty one, and the codec filter never
    // empties a list that had entries.
    QJsonObject best = sources.first();
    for (qsizetype i = 1; i < sources.size(); ++i) {
        const qint64 p = primary(sources[i]), bp = primary(best);
        const qint64 s = secondary(sources[i]), bs = secondary(best);
        const bool better = higherIsBetter ? (p > bp || (p == bp && s > bs)) : (p < bp || (p == bp && s < bs));
        if (better)
            best = sources[i];
    }
    return best;
}

QList<QJsonObject> withCodecOr(const QList<QJsonObject> &sources, std::initializer_list<QStringView> marks)
{
    QList<QJsonObject> out;
    for (const QJsonObject &s : sources) {
        const QString codec = videoCodecOf(s);
        if (std::any_of(marks.begin(), marks.end(), [&](QStringView mark) { return codec.contains(mark); }))
            out.append(s);
    }
    // When no source matches, the full list comes back, so a codec preference falls back to the
    // highest resolution overall.
    return out.isEmpty() ? sources : out;
}

} // namespace

std::optional<qint64> mediaValueAsInt(const QJsonValue &value)
{
    return jsonInteger(value, IntegerText::SignedDecimalOrHex);
}

std::tuple<qint64, qint64, qint64> mediaSourceQualityKey(const QJsonObject &source)
{
    return {heightOf(source), bitrateOf(source), sizeOf(source)};
}

int compareMediaSourcesByQuality(const QJsonObject &a, const QJsonObject &b)
{
    const auto ka = mediaSourceQualityKey(a), kb = mediaSourceQualityKey(b);
    // Tuples compare field by field, so the bit rate matters only at equal height and the size
    // only when both are equal. The larger key gives -1 to come first.
    return ka > kb ? -1 : (kb > ka ? 1 : 0);
}

std::optional<QString> pickPreferredMediaSourceId(const QJsonArray &sources, VideoVersionPreference preference)
{
    if (sources.isEmpty())
        return std::nullopt;
    QList<QJsonObject> all;
    for (const QJsonValue &s : sources)
        all.append(s.toObject());

    QJsonObject winner;
    switch (preference) {
    case VideoVersionPreference::DefaultVersion: {
        QList<QJsonObject> sorted = all;
        // Unlike the highest-resolution choice, this order also lets the file size break a tie in
        // height and bit rate.
        sortByKey(sorted, mediaSourceQualityKey, std::greater<>());
        winner = sorted.first();
        break;
    }
    case VideoVersionPreference::HighestResolution:
        winner = pickBest(all, heightOf, bitrateOf, true);
        break;
    case VideoVersionPreference::LowestBitrate:
        winner = pickBest(all, bitrateOrUnknown, heightOf, false);
        break;
    case VideoVersionPreference::PreferHevc:
        winner = pickBest(withCodecOr(all, {u"hevc", u"h265", u"h.265", u"x265"}), heightOf, bitrateOf, true);
        break;
    case VideoVersionPreference::PreferAvc:
        winner = pickBest(withCodecOr(all, {u"avc", u"h264", u"h.264", u"x264"}), heightOf, bitrateOf, true);
        break;
    }
    const QString id = sourceIdOf(winner).trimmed();
    // A winner without an id ends the search; the runner-up is not tried.
    if (id.isEmpty())
        return std::nullopt;
    return id;
}

} // namespace tavimo
