#pragma once

#include "ui/app_theme.h"
#include "ui/components/cover_picture.h"

#include <QColor>
#include <QImage>

#include <optional>

class QPainter;

namespace tavimo {

// How a template frames the picture of a media tile.
struct TileFrame
{
    enum class Overlay { None, Tape, Hud, Pixel };
    enum class Kind { Poster, Backdrop };

    double posterRadius = 12;
    double backdropRadius = 14;
    QColor outline;
    double outlineWidth = 1;
    // None: the poster casts no shadow. The backdrop tile never does.
    std::optional<QColor> posterShadow;
    Overlay overlay = Overlay::None;
    // Colours of the overlays.
    QColor hudColor, pixelColor, tapeColor;

    static TileFrame of(const AppTheme &theme);
    double radius(Kind kind) const { return kind == Kind::Poster ? posterRadius : backdropRadius; }

    // Shadow and outline, then the picture (or its placeholder) clipped to the rounded box,
    // then the template's overlay.
    void paint(QPainter &painter, const QRectF &box, Kind kind, const CoverPicture &picture,
               const AppTheme &theme) const;
    // The picture with its corners cut to the rounded box of its own size, as a clip path to that
    // box would cut them (premultiplied).
    static QImage withRoundedCorners(const QImage &picture, double radius);
};

// A small picture glyph for placeholders; broken adds a crack.
void paintImageGlyph(QPainter &painter, QPointF centre, double size, QColor color, bool outlined, bool broken);

} // namespace tavimo
