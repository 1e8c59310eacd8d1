#pragma once

#include <QColor>
#include <QIcon>

namespace tavimo {

// The transport bar's glyphs, painted at the size asked for.
enum class PlaybackIcon {
    PlayCircle,
    PauseCircle,
    Replay,  // with an optional number (5, 10, 30) inside
    Forward, // likewise
    NumberedList,
    Speed,
    MoreVertical,
    Tune,
    Check,
    Download,
    Downloading,
    Clock,
    Battery,
    Image,
};

QPixmap playbackPixmap(PlaybackIcon icon, const QColor &color, int size, int number = 0, qreal dpr = 1.0);
QIcon playbackIcon(PlaybackIcon icon, const QColor &color, int size, int number = 0);

} // namespace tavimo
