#pragma once

class QPainter;
class QRectF;
class QColor;

namespace tavimo {

// The small glyphs of the detail page, drawn in a 24-unit box.
enum class DetailGlyph { calendar, clock, videoCamera, audioTrack, subtitles, subtitlesOff, play, check, heart,
                         heartOutline, moreHorizontal, arrowDown, error };

void paintDetailGlyph(QPainter &painter, DetailGlyph glyph, const QRectF &rect, const QColor &color);

} // namespace tavimo
