/*
 * Reads a playlist in one pass, carrying what a tag says over to the address line it describes: a
 * bandwidth to a variant, a duration to a segment. An address that follows no variant tag is taken
 * as a segment, so master and media playlists go through the same loop. Nothing is rejected: text
 * without usable lines gives an empty result.
 */
#include "player/preload/hls_playlist.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace tavimo {

HlsPlaylist HlsPlaylist::parse(const QString &text, const QUrl &base)
{
    static const QRegularExpression bandwidthPattern(u"BANDWIDTH=(\\d+)"_qs);
    static const QRegularExpression mapUriPattern(u"URI=\"([^\"]+)\""_qs);
    static const QRegularExpression extinfPattern(u"^#EXTINF:([0-9.]+)"_qs);

    HlsPlaylist out;
    QString normalized = text;
    normalized.replace(u"\r\n"_qs, u"\n"_qs);
    normalized.replace(u'\r', u'\n');

    qint64 pendingBandwidth = 0;
    bool expectVariant = false;
    std::optional<double> pendingDuration;
    // Below any parsed bandwidth, so a variant whose tag gives none, and so counts as 0, can still
    // be chosen.
    qint64 bestBandwidth = -1;

    for (const QString &raw : normalized.split(u'\n')) {
        const QString line = raw.trimmed();
        if (line.isEmpty())
            continue;
        if (expectVariant) {
            if (!line.startsWith(u'#')) {
                // A later variant replaces the chosen one only with a strictly higher bandwidth.
                if (pendingBandwidth > bestBandwidth) {
                    bestBandwidth = pendingBandwidth;
                    out.variantUri = base.resolved(QUrl(line));
                }
                pendingBandwidth = 0;
                expectVariant = false;
                continue;
            }
            // A tag came where the variant's address was due, so the pair is broken and its
            // bandwidth must not reach a later one.
            pendingBandwidth = 0;
        }
        if (line.startsWith(u"#EXT-X-STREAM-INF")) {
            const QRegularExpressionMatch m = bandwidthPattern.match(line);
            pendingBandwidth = m.hasMatch() ? m.captured(1).toLongLong() : 0;
            expectVariant = true;
        } else if (line.startsWith(u"#EXT-X-MAP")) {
            const QString uri = mapUriPattern.match(line).captured(1).trimmed();
            if (!uri.isEmpty())
                out.mapUri = base.resolved(QUrl(uri));
            expectVariant = false;
        } else if (line.startsWith(u"#EXTINF")) {
            const QRegularExpressionMatch m = extinfPattern.match(line);
            bool ok = false;
            const double seconds = m.hasMatch() ? m.captured(1).toDouble(&ok) : 0;
            // The pattern also lets through text such as 1.2.3, which fails to convert; the
            // segment then counts as having no duration.
            pendingDuration = ok ? std::optional<double>(seconds) : std::nullopt;
            expectVariant = false;
        } else if (line.startsWith(u'#')) {
            expectVariant = false;
        } else {
            const double ms = pendingDuration ? std::round(*pendingDuration * 1000) : 0;
            // A duration of 9.009 becomes 9009 ms. The upper bound is applied before the cast,
            // because a huge number would not fit the integer.
            out.segments.append({base.resolved(QUrl(line)), static_cast<qint64>(std::clamp<double>(ms, 0, maxSegmentMs))});
            pendingDuration.reset();
            expectVariant = false;
        }
    }
    return out;
}

} // namespace tavimo
