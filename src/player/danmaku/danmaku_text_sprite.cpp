/*
 * Draws a comment's text once into a compact sprite. render() paints the shadow text, blurs it,
 * paints the white text on top and hands the picture to compact(), which trims it and picks two or
 * four bytes per pixel. toImage() reverses the packing, using the stored offset and full size to
 * put the pixels back in place. Shadow, blur and text share one image, so their order matters.
 */
#include "player/danmaku/danmaku_text_sprite.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace tavimo {
namespace {

constexpr QPoint shadowOffset{1, 1};
constexpr int shadowAlpha = 0xDD;
// Three box passes of this radius approximate a gaussian of the shadow's blur radius (4).
constexpr int boxRadius = 2;
constexpr int boxPasses = 3;
// Each pass spreads the shadow by one radius, so three passes reach 6 pixels; one more is spare.
constexpr int padding = boxRadius * boxPasses + 1;

// Blurs the alpha channel of a premultiplied black image in place (rows, then columns).
void boxBlur(QImage &image, int radius)
{
    const int w = image.width();
    const int h = image.height();
    std::vector<int> line(size_t(std::max(w, h)));
    const int window = 2 * radius + 1;
    auto pass = [&](int count, int length, auto at) {
        for (int i = 0; i < count; ++i) {
            // The line is copied first because the results overwrite the pixels, while later
            // windows still need the old values.
            for (int j = 0; j < length; ++j)
                line[j] = qAlpha(*at(i, j));
            // Sum of the window around the first pixel; positions outside the image count as
            // transparent.
            int sum = 0;
            for (int j = -radius; j <= radius; ++j)
                sum += (j >= 0 && j < length) ? line[j] : 0;
            for (int j = 0; j < length; ++j) {
                const int a = sum / window;
                *at(i, j) = qRgba(0, 0, 0, a);
                // Slides the window by one instead of summing it anew, so the cost does not grow
                // with the radius. With radius 2, going from pixel 5 to 6 drops pixel 3 and adds
                // pixel 8.
                const int out = j - radius;
                const int in = j + radius + 1;
                sum += (in < length ? line[in] : 0) - (out >= 0 ? line[out] : 0);
            }
        }
    };
    // Raw rows: scanLine() checks for a detach on every call, which was most of a sprite's cost.
    uchar *bits = image.bits();
    const qsizetype stride = image.bytesPerLine();
    auto pixel = [bits, stride](int x, int y) { return reinterpret_cast<QRgb *>(bits + y * stride) + x; };
    pass(h, w, [&](int y, int x) { return pixel(x, y); });
    pass(w, h, [&](int x, int y) { return pixel(x, y); });
}

// Keeps the grey and alpha of every pixel inside the smallest box holding all visible ones.
void compact(const QImage &image, DanmakuTextSprite &sprite)
{
    sprite.fullSize = image.size();
    sprite.devicePixelRatio = image.devicePixelRatio();
    // The box starts inside out, so a picture with no visible pixel leaves right at -1.
    int left = image.width(), right = -1, top = image.height(), bottom = -1;
    for (int y = 0; y < image.height(); ++y) {
        const auto *row = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const QRgb px = row[x];
            // A single coloured pixel switches the whole sprite to ARGB. The scan must finish
            // before any bytes are written, as the format sets the row size.
            if (qRed(px) != qBlue(px) || qGreen(px) != qBlue(px))
                sprite.grey = false;
            if (qAlpha(px) == 0)
                continue;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    }
    // Nothing shows, for instance with blank text: pixels stays empty and the default size has no
    // rows for toImage() to copy.
    if (right < 0)
        return;
    sprite.offset = QPoint(left, top);
    sprite.size = QSize(right - left + 1, bottom - top + 1);
    // A box of 40 x 12 pixels takes 960 bytes as grey and alpha, 1920 as ARGB.
    const qsizetype rowBytes = qsizetype(sprite.size.width()) * (sprite.grey ? 2 : 4);
    sprite.pixels.resize(rowBytes * sprite.size.height());
    auto *out = reinterpret_cast<uchar *>(sprite.pixels.data());
    for (int y = top; y <= bottom; ++y) {
        const auto *row = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        if (!sprite.grey) {
            std::memcpy(out, row + left, size_t(rowBytes));
            out += rowBytes;
            continue;
        }
        for (int x = left; x <= right; ++x) {
            // Blue stands for all three: the text is white and its shadow black.
            *out++ = uchar(qBlue(row[x]));
            *out++ = uchar(qAlpha(row[x]));
        }
    }
}

} // namespace

DanmakuTextSprite DanmakuTextSprite::render(const QString &text, const QFont &font, qreal devicePixelRatio)
{
    const QFontMetricsF metrics(font);
    DanmakuTextSprite sprite;
    sprite.width = metrics.horizontalAdvance(text);
    sprite.height = metrics.height();
    sprite.origin = QPoint(-padding, -padding);

    const qreal dpr = std::max<qreal>(devicePixelRatio, 1.0);
    // Padding goes on both sides, plus room for the shifted shadow: a text 50.3 wide gives 51 + 14
    // + 1 = 66 logical pixels, or 99 device pixels at ratio 1.5.
    const QSize logical(int(std::ceil(sprite.width)) + 2 * padding + shadowOffset.x(),
                        int(std::ceil(sprite.height)) + 2 * padding + shadowOffset.y());
    const QSize device(int(std::ceil(logical.width() * dpr)), int(std::ceil(logical.height() * dpr)));
    const QPointF baseline(padding, padding + metrics.ascent());

    QImage shadow(device, QImage::Format_ARGB32_Premultiplied);
    shadow.setDevicePixelRatio(dpr);
    shadow.fill(Qt::transparent);
    {
        // The scope ends this painter before boxBlur() writes to the image's memory directly.
        QPainter p(&shadow);
        p.setFont(font);
        p.setPen(QColor(0, 0, 0, shadowAlpha));
        p.drawText(baseline + shadowOffset, text);
    }
    // The blur works in device pixels, so its radius grows with the ratio: 2 becomes 3 at ratio
    // 1.5, and the shadow looks equally soft on each screen.
    for (int i = 0; i < boxPasses; ++i)
        boxBlur(shadow, int(std::round(boxRadius * dpr)));

    // Drawn after the blur so that the letters stay sharp.
    QPainter p(&shadow);
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(baseline, text);
    p.end();
    compact(shadow, sprite);
    return sprite;
}

QImage DanmakuTextSprite::toImage() const
{
    QImage image(fullSize, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(devicePixelRatio);
    image.fill(Qt::transparent);
    // The kept rows are packed without gaps, so src simply runs on from one row to the next.
    const uchar *src = reinterpret_cast<const uchar *>(pixels.constData());
    for (int y = 0; y < size.height(); ++y) {
        auto *row = reinterpret_cast<QRgb *>(image.scanLine(offset.y() + y)) + offset.x();
        if (!grey) {
            std::memcpy(row, src, size_t(size.width()) * 4);
            src += size.width() * 4;
            continue;
        }
        // The grey was taken from premultiplied pixels and goes back into a premultiplied image,
        // so it needs no scaling by alpha.
        for (int x = 0; x < size.width(); ++x, src += 2)
            row[x] = qRgba(src[0], src[0], src[0], src[1]);
    }
    return image;
}

} // namespace tavimo
