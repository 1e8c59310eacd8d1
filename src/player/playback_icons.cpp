/*
 * Maps the transport bar's glyphs to names in the Material icon set and has MaterialIcons draw
 * them, either as a pixmap of a given size and pixel ratio or as a QIcon.
 */
#include "player/playback_icons.h"

#include "ui/components/material_icons.h"

#include <QPainter>

namespace tavimo {

namespace {

QString nameOf(PlaybackIcon icon, int number)
{
    // The icon set has numbered steps for 5, 10 and 30 seconds only.
    const bool numbered = number == 5 || number == 10 || number == 30;
    // A number without a glyph of its own falls back to a plain arrow: Replay with 10 gives
    // "replay_10", with 15 or the default 0 it gives "replay". The switch has no default branch,
    // so a compiler can warn when a new enumerator lacks a name.
    switch (icon) {
    case PlaybackIcon::PlayCircle: return u"play_circle_filled"_qs;
    case PlaybackIcon::PauseCircle: return u"pause_circle_filled"_qs;
    case PlaybackIcon::Replay: return numbered ? u"replay_"_qs + QString::number(number) : u"replay"_qs;
    case PlaybackIcon::Forward: return numbered ? u"forward_"_qs + QString::number(number) : u"rotate_right"_qs;
    case PlaybackIcon::NumberedList: return u"format_list_numbered"_qs;
    case PlaybackIcon::Speed: return u"speed"_qs;
    case PlaybackIcon::MoreVertical: return u"more_vert"_qs;
    case PlaybackIcon::Tune: return u"tune"_qs;
    case PlaybackIcon::Check: return u"check"_qs;
    case PlaybackIcon::Download: return u"download"_qs;
    case PlaybackIcon::Downloading: return u"downloading"_qs;
    case PlaybackIcon::Clock: return u"schedule"_qs;
    case PlaybackIcon::Battery: return u"battery_full"_qs;
    case PlaybackIcon::Image: return u"image"_qs;
    }
    return u"help_outline"_qs;
}

} // namespace

QPixmap playbackPixmap(PlaybackIcon icon, const QColor &color, int size, int number, qreal dpr)
{
    return MaterialIcons::pixmap(nameOf(icon, number), color, size, dpr);
}

QIcon playbackIcon(PlaybackIcon icon, const QColor &color, int /*size*/, int number)
{
    // The size is not passed on; a QIcon is asked for its pixmap size when it is drawn.
    return MaterialIcons::icon(nameOf(icon, number), color);
}

} // namespace tavimo
