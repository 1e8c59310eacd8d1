#pragma once

#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

namespace tavimo {

// What the preloader reads of an HLS playlist: the best variant of a master playlist, the
// initialisation segment and the media segments.
struct HlsPlaylist
{
    struct Segment
    {
        QUrl uri;
        qint64 durationMs = 0; // 0: not given
        bool operator==(const Segment &) const = default;
    };

    std::optional<QUrl> variantUri; // highest BANDWIDTH, the first among equals
    std::optional<QUrl> mapUri;     // #EXT-X-MAP, the last one
    QList<Segment> segments;

    static constexpr qint64 maxSegmentMs = 1073741824;

    // URIs are resolved against base.
    static HlsPlaylist parse(const QString &text, const QUrl &base);
};

} // namespace tavimo
