#include "ui/components/box_decoration.h"

#include "ui/components/backdrop_blur.h"

#include <QMutex>
#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <deque>
#include <optional>

namespace tavimo {

namespace {
// The toolkit's conversion of a shadow's blur radius into a Gaussian sigma.
double sigmaOf(double blurRadius)
{
    return blurRadius > 0 ? blurRadius * 0.57735 + 0.5 : 0;
}

// A layer the boxes paint from: a shadow's blurred shape, or an outline.
struct LayerKey
{
    enum class Kind { Shadow, Outline, Fill } kind;
    QSize size;
    QRectF shape;
    double radius;
    QRgba64 color;
    double weight; // the shadow's sigma, the outline's width (none for a fill)
    qreal pixelRatio;
    bool operator==(const LayerKey &) const = default;
};

// A layer depends only on its key. Layers are shared by every thread that paints: a window's
// frame is painted in bands on several threads at once, each band drawing the same boxes, and
// lists paint many boxes of one size. One lock is held while a missing layer is made, so the
// bands that want it wait for it instead of making it again.
template<typename Make>
QImage cachedLayer(const LayerKey &key, Make make)
{
    struct Entry
    {
        LayerKey key;
        QImage layer;
    };
    constexpr qsizetype maxBytes = 8 * 1024 * 1024;
    static QMutex mutex;
    static std::deque<Entry> entries; // most recently used first
    static qsizetype bytes = 0;

    QMutexLocker lock(&mutex);
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        if (it->key == key) {
            if (it != entries.begin()) {
                Entry hit = std::move(*it);
                entries.erase(it);
                entries.push_front(std::move(hit));
            }
            return entries.front().layer;
        }
    }
    QImage layer = make();
    const qsizetype cost = layer.sizeInBytes();
    if (cost > maxBytes)
        return layer;
    while (!entries.empty() && bytes + cost > maxBytes) {
        bytes -= entries.back().layer.sizeInBytes();
        entries.pop_back();
    }
    entries.push_front(Entry{key, layer});
    bytes += cost;
    return layer;
}

// A layer for a box laid on whole device pixels under the painter's plain translation: where it
// lands and its size in device pixels. None when the painter turns or scales, or when the box is
// too large to keep a layer of.
struct Placement
{
    QPoint from;
    QSize device;
    qreal ratio = 1;
    QSizeF size() const { return QSizeF(device) / ratio; }
};

std::optional<Placement> placeOnPixels(const QPainter &painter, const QRectF &box, qint64 maxPixels)
{
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const QTransform &world = painter.worldTransform();
    const QRectF placed = box.translated(world.dx(), world.dy());
    const QPoint from(int(std::lround(placed.left() * ratio)), int(std::lround(placed.top() * ratio)));
    const QPoint to(int(std::lround(placed.right() * ratio)), int(std::lround(placed.bottom() * ratio)));
    const QSize device(to.x() - from.x(), to.y() - from.y());
    if (world.type() > QTransform::TxTranslate || device.isEmpty()
        || qint64(device.width()) * device.height() > maxPixels)
        return std::nullopt;
    return Placement{from, device, ratio};
}

void drawPlaced(QPainter &painter, const Placement &at, const QImage &layer)
{
    const QTransform &world = painter.worldTransform();
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.drawImage(QPointF(at.from) / at.ratio - QPointF(world.dx(), world.dy()), layer);
    painter.restore();
}

QImage fillLayer(QSize device, qreal ratio, double radius, const QColor &color)
{
    const QSizeF size = QSizeF(device) / ratio;
    return cachedLayer({LayerKey::Kind::Fill, device, QRectF(QPointF(), size), radius, color.rgba64(), 0, ratio}, [&] {
        QImage image(device, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(ratio);
        image.fill(Qt::transparent);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillPath(BoxDecoration::roundedPath(QRectF(QPointF(), size), radius), color);
        return image;
    });
}

QImage blurredShadowLayer(QSize size, const QRectF &shape, double radius, const QColor &color, double sigma)
{
    return cachedLayer({LayerKey::Kind::Shadow, size, shape, radius, color.rgba64(), sigma, 1.0}, [&] {
        QImage layer(size, QImage::Format_ARGB32_Premultiplied);
        layer.fill(Qt::transparent);
        {
            QPainter p(&layer);
            p.setRenderHint(QPainter::Antialiasing);
            p.fillPath(BoxDecoration::roundedPath(shape, radius), color);
        }
        return BackdropBlur::blur(layer, sigma);
    });
}

void strokeOutline(QPainter &painter, const QRectF &box, double radius, const BorderSide &outline)
{
    const double w = outline.width;
    const QRectF inner = box.adjusted(w / 2, w / 2, -w / 2, -w / 2);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(outline.color, w));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(BoxDecoration::roundedPath(inner, std::max(0.0, radius - w / 2)));
    painter.restore();
}
} // namespace

QMarginsF BoxShadow::extent() const
{
    const double reach = spreadRadius + 2 * sigmaOf(blurRadius);
    return QMarginsF(std::max(0.0, reach - offset.x()), std::max(0.0, reach - offset.y()),
                     std::max(0.0, reach + offset.x()), std::max(0.0, reach + offset.y()));
}

QMarginsF BoxDecoration::shadowExtent() const
{
    QMarginsF out;
    for (const BoxShadow &s : shadows) {
        const QMarginsF e = s.extent();
        out = QMarginsF(std::max(out.left(), e.left()), std::max(out.top(), e.top()),
                        std::max(out.right(), e.right()), std::max(out.bottom(), e.bottom()));
    }
    return out;
}

QPainterPath BoxDecoration::roundedPath(const QRectF &box, double radius)
{
    QPainterPath path;
    path.addRoundedRect(box, radius, radius);
    return path;
}

void BoxDecoration::paintShadows(QPainter &painter, const QRectF &box) const
{
    for (const BoxShadow &s : shadows) {
        if (s.color.alpha() == 0)
            continue;
        const QRectF shape = box.translated(s.offset).adjusted(-s.spreadRadius, -s.spreadRadius, s.spreadRadius,
                                                               s.spreadRadius);
        const double sigma = sigmaOf(s.blurRadius);
        const double shapeRadius = radius + s.spreadRadius;
        const int margin = int(std::ceil(3 * sigma)) + 1;
        const QRect target = shape.toAlignedRect().adjusted(-margin, -margin, margin, margin);

        // Beyond the rounded corners and the blur's reach the shadow is flat, so a large box takes
        // the shadow of a small box with the same corners and stretches its middle row and column:
        // blurring a window-sized layer would cost far more than the rest of the frame.
        const int edge = int(std::ceil(shapeRadius)) + 2 * margin;
        const bool sliced = target.width() > 2 * edge + 1 && target.height() > 2 * edge + 1;
        const QRectF layerShape = sliced ? QRectF(margin, margin, 2 * (edge - margin) + 1, 2 * (edge - margin) + 1)
                                         : shape.translated(-target.topLeft());
        const QSize layerSize = sliced ? QSize(2 * edge + 1, 2 * edge + 1) : target.size();
        const QImage blurred = blurredShadowLayer(layerSize, layerShape, shapeRadius, s.color, sigma);
        if (!sliced) {
            painter.drawImage(target.topLeft(), blurred);
            continue;
        }
        // Nine slices: corners as they are, edges and middle stretched.
        const int e = edge;
        const int xs[] = {0, e, e + 1, 2 * e + 1};
        const int ys[] = {0, e, e + 1, 2 * e + 1};
        const int xt[] = {target.left(), target.left() + e, target.right() + 1 - e, target.right() + 1};
        const int yt[] = {target.top(), target.top() + e, target.bottom() + 1 - e, target.bottom() + 1};
        for (int row = 0; row < 3; ++row)
            for (int col = 0; col < 3; ++col) {
                const QRect to(QPoint(xt[col], yt[row]), QPoint(xt[col + 1] - 1, yt[row + 1] - 1));
                if (row == 1 && col == 1) {
                    // The flat middle is one colour.
                    painter.fillRect(to, blurred.pixelColor(e, e));
                    continue;
                }
                painter.drawImage(to, blurred,
                                  QRect(QPoint(xs[col], ys[row]), QPoint(xs[col + 1] - 1, ys[row + 1] - 1)));
            }
    }
}

void BoxDecoration::paintFill(QPainter &painter, const QRectF &box) const
{
    const QPainterPath path = roundedPath(box, radius);
    if (fillTo) {
        QLinearGradient gradient(box.topLeft(), box.bottomRight());
        gradient.setColorAt(0, fill);
        gradient.setColorAt(1, *fillTo);
        painter.fillPath(path, gradient);
    } else if (fill.isValid()) {
        // A fill of as many rows is split by the raster engine over its thread pool, and a grid
        // fills a placeholder for every card it binds: such a fill comes from a layer made once
        // per size and colour, laid on whole device pixels.
        constexpr int splitRows = 96;
        const auto at = placeOnPixels(painter, box, qint64(1) << 18);
        if (at && at->device.height() >= splitRows) {
            drawPlaced(painter, *at, fillLayer(at->device, at->ratio, radius, fill));
            return;
        }
        painter.fillPath(path, fill);
    }
}

QImage BoxDecoration::shapeMask(QSize devicePixels, qreal ratio, double radius)
{
    return fillLayer(devicePixels, ratio, radius, Qt::white);
}

void BoxDecoration::paintOutline(QPainter &painter, const QRectF &box) const
{
    if (!outline || outline->width <= 0)
        return;
    // Stroked directly, a tall antialiased outline is split by the raster engine over its thread
    // pool, and a grid strokes one for every card it binds. Under a plain translation the outline
    // comes from a layer made once per size and look, laid on whole device pixels (the box's
    // edges rounded to them).
    const auto at = placeOnPixels(painter, box, qint64(1) << 20);
    if (!at) {
        strokeOutline(painter, box, radius, *outline);
        return;
    }
    const QSizeF size = at->size();
    const BorderSide side = *outline;
    const double r = radius;
    const LayerKey key{LayerKey::Kind::Outline, at->device, QRectF(QPointF(), size), r, side.color.rgba64(),
                       side.width, at->ratio};
    drawPlaced(painter, *at, cachedLayer(key, [&] {
        QImage image(at->device, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(at->ratio);
        image.fill(Qt::transparent);
        QPainter p(&image);
        strokeOutline(p, QRectF(QPointF(), size), r, side);
        return image;
    }));
}

void BoxDecoration::paint(QPainter &painter, const QRectF &box) const
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    paintShadows(painter, box);
    paintFill(painter, box);
    paintOutline(painter, box);
    painter.restore();
}

} // namespace tavimo
