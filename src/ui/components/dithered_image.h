#pragma once

#include <QImage>
#include <QSize>

#include <functional>

class QPainter;

namespace tavimo {

// Soft gradients drawn at 8 bits per channel band visibly on large areas. These paint at 16 bits
// per channel and round each pixel to 8 bits against an ordered threshold, which spreads the
// steps into a fine, invisible grain; the colours stay the painted ones.
class DitheredImage
{
public:
    // How paint may be called: once over the whole image, or once per horizontal band, the bands
    // on the global thread pool at once (paint must then only read what it draws from).
    enum class Painting { Whole, ConcurrentBands };
    // Paints with paint into a 16-bit image of size × dpr and answers it dithered to 8 bits
    // (RGB32 when opaque, premultiplied ARGB32 otherwise).
    static QImage render(QSize size, qreal dpr, bool opaque, const std::function<void(QPainter &)> &paint,
                         Painting painting = Painting::Whole);
    // Rounds a 16-bit image to 8 bits with the ordered threshold.
    static QImage toEightBit(const QImage &wide, bool opaque);
};

} // namespace tavimo
