#include "ui/components/dithered_image.h"

#include <QPainter>
#include <QRgba64>

namespace tavimo {

namespace {
// An 8×8 Bayer matrix; threshold (m + 0.5) / 64 lies in (0, 1).
constexpr int bayer8[8][8] = {
    {0, 32, 8, 40, 2, 34, 10, 42},  {48, 16, 56, 24, 50, 18, 58, 26}, {12, 44, 4, 36, 14, 46, 6, 38},
    {60, 28, 52, 20, 62, 30, 54, 22}, {3, 35, 11, 43, 1, 33, 9, 41},   {51, 19, 59, 27, 49, 17, 57, 25},
    {15, 47, 7, 39, 13, 45, 5, 37},  {63, 31, 55, 23, 61, 29, 53, 21},
};

inline int quantise(quint16 v, int threshold)
{
    // v / 257 is the exact 8-bit value; add the threshold in 1/64 steps and take the floor.
    const int q = (int(v) * 64 + threshold * 257 + 128) / (257 * 64);
    return std::min(q, 255);
}
} // namespace

QImage DitheredImage::toEightBit(const QImage &wide, bool opaque)
{
    const QImage src = wide.format() == QImage::Format_RGBA64_Premultiplied
                           ? wide
                           : wide.convertToFormat(QImage::Format_RGBA64_Premultiplied);
    QImage out(src.size(), opaque ? QImage::Format_RGB32 : QImage::Format_ARGB32_Premultiplied);
    out.setDevicePixelRatio(wide.devicePixelRatio());
    for (int y = 0; y < src.height(); ++y) {
        const auto *in = reinterpret_cast<const QRgba64 *>(src.constScanLine(y));
        auto *line = reinterpret_cast<QRgb *>(out.scanLine(y));
        const int *row = bayer8[y & 7];
        for (int x = 0; x < src.width(); ++x) {
            const int t = row[x & 7];
            const QRgba64 c = in[x];
            const int a = opaque ? 255 : quantise(c.alpha(), t);
            // Premultiplied colour may not exceed its alpha.
            const int r = std::min(quantise(c.red(), t), a);
            const int g = std::min(quantise(c.green(), t), a);
            const int b = std::min(quantise(c.blue(), t), a);
            line[x] = qRgba(r, g, b, a);
        }
    }
    return out;
}

QImage DitheredImage::render(QSize size, qreal dpr, bool opaque, const std::function<void(QPainter &)> &paint)
{
    QImage wide((QSizeF(size) * dpr).toSize(), QImage::Format_RGBA64_Premultiplied);
    wide.setDevicePixelRatio(dpr);
    wide.fill(Qt::transparent);
    {
        QPainter p(&wide);
        paint(p);
    }
    return toEightBit(wide, opaque);
}

} // namespace tavimo
