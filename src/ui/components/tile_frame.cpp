#include "ui/components/tile_frame.h"

#include "ui/components/box_decoration.h"
#include "ui/components/hud_frame_painter.h"
#include "ui/components/pixel_frame_painter.h"
#include "ui/components/style_colors.h"
#include "ui/components/tape_decoration.h"

#include <QCache>
#include <QMutex>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace tavimo {

TileFrame TileFrame::of(const AppTheme &theme)
{
    const AppStyle style = theme.styleOrDefault();
    const ColorScheme &c = theme.scheme;
    const bool dark = theme.isDark();
    const double s = style.strokeWidth;
    const QColor shadow = shadowColorOf(theme);
    TileFrame f;
    f.outline = opacityPair(c.outlineVariant, 0.55, 0.38, dark);
    f.outlineWidth = s;
    switch (style.templ) {
    case UiTemplate::CandyGlass: f.posterShadow = opacityPair(shadow, 0.12, 0.22, dark); break;
    case UiTemplate::StickerJournal:
        f.outline = opacityPair(c.secondary, 0.55, 0.35, dark);
        f.posterShadow = opacityPair(shadow, 0.14, 0.28, dark);
        f.overlay = Overlay::Tape;
        break;
    case UiTemplate::NeonHud:
        f.posterRadius = 10;
        f.backdropRadius = 12;
        f.outline = opacityPair(c.primary, 0.80, 0.65, dark);
        f.outlineWidth = s + 0.4;
        f.posterShadow = opacityPair(c.primary, 0.16, 0.28, dark);
        f.overlay = Overlay::Hud;
        break;
    case UiTemplate::MinimalCovers: break;
    case UiTemplate::WashiWatercolor: f.posterShadow = opacityPair(shadow, 0.10, 0.18, dark); break;
    case UiTemplate::PixelArcade:
        f.posterRadius = 8;
        f.backdropRadius = 10;
        f.outline = opacityPair(c.secondary, 0.80, 0.60, dark);
        f.outlineWidth = s + 0.8;
        f.overlay = Overlay::Pixel;
        break;
    case UiTemplate::MangaStoryboard:
        f.posterRadius = 6;
        f.backdropRadius = 10;
        f.outline = opacityPair(c.onSurface, 0.85, 0.60, dark);
        f.outlineWidth = s + 1.0;
        break;
    case UiTemplate::ProTool:
        f.posterRadius = 10;
        f.outline = opacityPair(c.outlineVariant, 0.65, 0.45, dark);
        break;
    }
    f.hudColor = opacityPair(f.outline, 1.0, 0.9, dark);
    f.pixelColor = f.outline;
    f.tapeColor = c.secondaryContainer.isValid() ? c.secondaryContainer : c.secondary;
    return f;
}

void paintImageGlyph(QPainter &p, QPointF centre, double size, QColor color, bool outlined, bool broken)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box(centre.x() - size / 2, centre.y() - size / 2, size, size);
    const QRectF frame = box.adjusted(size * 0.1, size * 0.15, -size * 0.1, -size * 0.15);
    QPainterPath mountain;
    mountain.moveTo(frame.left() + frame.width() * 0.12, frame.bottom() - frame.height() * 0.15);
    mountain.lineTo(frame.left() + frame.width() * 0.4, frame.top() + frame.height() * 0.45);
    mountain.lineTo(frame.left() + frame.width() * 0.6, frame.top() + frame.height() * 0.7);
    mountain.lineTo(frame.left() + frame.width() * 0.72, frame.top() + frame.height() * 0.55);
    mountain.lineTo(frame.right() - frame.width() * 0.12, frame.bottom() - frame.height() * 0.15);
    mountain.closeSubpath();
    if (outlined) {
        p.setPen(QPen(color, std::max(1.0, size * 0.08)));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(frame, size * 0.08, size * 0.08);
    } else {
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawRoundedRect(frame, size * 0.08, size * 0.08);
        color = withOpacity(Qt::white, 0.9);
    }
    p.setPen(Qt::NoPen);
    p.fillPath(mountain, color);
    if (broken) {
        p.setPen(QPen(color, std::max(1.0, size * 0.08)));
        p.drawLine(frame.topRight() + QPointF(-frame.width() * 0.2, 0),
                   frame.bottomLeft() + QPointF(frame.width() * 0.2, 0));
    }
    p.restore();
}

QImage TileFrame::withRoundedCorners(const QImage &picture, double radius)
{
    QImage out = picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const qreal ratio = out.devicePixelRatio();
    const QImage mask = BoxDecoration::shapeMask(out.size(), ratio, radius);
    // Only the corner blocks are touched, each pixel once where a small picture's blocks meet.
    const int reach = int(std::ceil(radius * ratio)) + 1;
    const int w = out.width(), h = out.height();
    for (int y = 0; y < h; ++y) {
        if (y >= reach && y < h - reach)
            continue;
        auto *row = reinterpret_cast<QRgb *>(out.scanLine(y));
        const auto *cover = reinterpret_cast<const QRgb *>(mask.constScanLine(y));
        for (int x = 0; x < w; x = (x == reach - 1 && w - reach > reach) ? w - reach : x + 1) {
            const int a = qAlpha(cover[x]);
            if (a == 255)
                continue;
            const QRgb c = row[x];
            const auto scaled = [a](int v) { return (v * a + 127) / 255; };
            row[x] = qRgba(scaled(qRed(c)), scaled(qGreen(c)), scaled(qBlue(c)), scaled(qAlpha(c)));
        }
    }
    return out;
}

namespace {

// The cut pictures by picture and radius: a tile that repaints without a copy of its own (a
// backdrop on a scrolling rail) cuts its picture once. Tiles paint on several threads at once.
QImage cutPicture(const QImage &picture, double radius)
{
    static QMutex mutex;
    static QCache<std::pair<qint64, double>, QImage> cut(16 * 1024); // KiB
    const std::pair<qint64, double> key(picture.cacheKey(), radius);
    QMutexLocker lock(&mutex);
    if (const QImage *hit = cut.object(key))
        return *hit;
    QImage made = TileFrame::withRoundedCorners(picture, radius);
    cut.insert(key, new QImage(made), std::max<qsizetype>(1, made.sizeInBytes() / 1024));
    return made;
}

} // namespace

void TileFrame::paint(QPainter &p, const QRectF &box, Kind kind, const CoverPicture &picture,
                      const AppTheme &theme) const
{
    const double r = radius(kind);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // Shadow and outline first: an opaque picture covers the outline, which shows while the
    // picture loads or has failed.
    BoxDecoration under;
    under.radius = r;
    under.outline = BorderSide{outline, outlineWidth};
    if (kind == Kind::Poster && posterShadow)
        under.shadows = {{*posterShadow, QPointF(0, 10), 18, 0}};
    under.paintShadows(p, box);
    under.paintOutline(p, box);

    // The picture and its placeholders keep to the rounded box. Painted through a clip path, a
    // card's height of rows is split over the raster engine's thread pool and waited for, for
    // every card a grid binds; so the placeholders are rounded fills and a picture at the box's
    // size has its corners cut beforehand. Only a resampled picture and the overlays take the clip.
    const auto clipToBox = [&] { p.setClipPath(BoxDecoration::roundedPath(box, r), Qt::IntersectClip); };
    const auto placeholder = [&](double opacity) {
        BoxDecoration shape;
        shape.radius = r;
        shape.fill = withOpacity(Qt::black, opacity);
        shape.paintFill(p, box);
    };
    const QColor iconColor = theme.scheme.onSurfaceVariant;
    const double glyph = std::min(36.0, std::min(box.width(), box.height()) * 0.4);
    switch (picture.state()) {
    case CoverPicture::State::Loaded:
    case CoverPicture::State::Loading:
        if (!picture.image().isNull()) {
            // Scaled to cover the box, centred.
            const QImage &img = picture.image();
            const QSizeF scaled = QSizeF(img.size()).scaled(box.size(), Qt::KeepAspectRatioByExpanding);
            const QSizeF natural = img.deviceIndependentSize();
            if (p.worldTransform().type() <= QTransform::TxTranslate && std::abs(natural.width() - scaled.width()) < 1
                && std::abs(natural.height() - scaled.height()) < 1) {
                // Decoded at the box's size: laid on whole pixels as it is, where scaling it by a
                // fraction of a pixel would resample every pixel for no visible change.
                const QPointF corner = box.center() - QPointF(natural.width(), natural.height()) / 2;
                p.drawImage(QPointF(std::round(corner.x()), std::round(corner.y())), cutPicture(img, r));
            } else {
                QRectF target(QPointF(0, 0), scaled);
                target.moveCenter(box.center());
                p.save();
                clipToBox();
                p.setRenderHint(QPainter::SmoothPixmapTransform);
                p.drawImage(target, img);
                p.restore();
            }
        } else {
            placeholder(0.12);
            if (kind == Kind::Backdrop)
                paintImageGlyph(p, box.center(), glyph, iconColor, true, false);
        }
        break;
    case CoverPicture::State::Failed:
        placeholder(0.26);
        if (kind == Kind::Backdrop)
            paintImageGlyph(p, box.center(), glyph, iconColor, false, true);
        break;
    case CoverPicture::State::NoUrl:
        placeholder(0.26);
        paintImageGlyph(p, box.center(), glyph, iconColor, kind == Kind::Backdrop, false);
        break;
    }
    if (overlay != Overlay::None)
        clipToBox();
    p.translate(box.topLeft());
    if (kind == Kind::Poster && overlay == Overlay::Tape)
        TapeDecoration{tapeColor}.paint(p, box.size());
    if (overlay == Overlay::Hud)
        HudFramePainter{hudColor, std::max(1.0, outlineWidth)}.paint(p, box.size());
    if (overlay == Overlay::Pixel)
        PixelFramePainter{pixelColor, std::max(1.2, outlineWidth)}.paint(p, box.size());
    p.restore();
}

} // namespace tavimo
