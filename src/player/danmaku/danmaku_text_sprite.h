#pragma once

#include <QByteArray>
#include <QFont>
#include <QImage>
#include <QPoint>
#include <QSize>
#include <QString>

namespace tavimo {

// A comment's text laid out once on one line and drawn with its shadow into a cached picture, so
// that every frame only blends pictures. White text over a black shadow is grey in every pixel, so
// the picture keeps one grey and one alpha byte per pixel, trimmed to the pixels that show: with
// thousands of comments on screen, reading the sprites is what a frame costs. Text with colour in
// it (emoji) keeps whole premultiplied ARGB pixels.
struct DanmakuTextSprite
{
    // Rows of size.width() device pixels: grey, alpha byte pairs, or premultiplied ARGB when !grey.
    QByteArray pixels;
    bool grey = true;
    QSize size;        // kept device pixels
    QPoint offset;     // where the kept pixels lie in the untrimmed picture, device px
    QSize fullSize;    // the untrimmed picture, device px
    qreal devicePixelRatio = 1.0;
    QPoint origin;     // where the untrimmed picture's corner lies relative to the text's top-left, logical px
    double width = 0;  // logical width of the text itself
    double height = 0; // logical line height

    // The untrimmed picture as premultiplied ARGB, for painting through QPainter.
    QImage toImage() const;

    static DanmakuTextSprite render(const QString &text, const QFont &font, qreal devicePixelRatio);
};

} // namespace tavimo
