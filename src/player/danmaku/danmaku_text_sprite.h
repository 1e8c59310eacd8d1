#pragma once

#include <QFont>
#include <QImage>
#include <QPoint>
#include <QString>

namespace tavimo {

// A comment's text laid out once on one line and drawn with its shadow into a cached image, so
// that every frame only blends pictures.
struct DanmakuTextSprite
{
    QImage image;      // premultiplied ARGB, device pixels
    QPoint origin;     // where the image's corner lies relative to the text's top-left, logical px
    double width = 0;  // logical width of the text itself
    double height = 0; // logical line height

    static DanmakuTextSprite render(const QString &text, const QFont &font, qreal devicePixelRatio);
};

} // namespace tavimo
