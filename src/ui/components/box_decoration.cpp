#include "ui/components/box_decoration.h"

#include "ui/components/backdrop_blur.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace tavimo {

namespace {
// The toolkit's conversion of a shadow's blur radius into a Gaussian sigma.
double sigmaOf(double blurRadius)
{
    return blurRadius > 0 ? blurRadius * 0.57735 + 0.5 : 0;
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
        const int margin = int(std::ceil(3 * sigma)) + 1;
        const QRect target = shape.toAlignedRect().adjusted(-margin, -margin, margin, margin);
        QImage layer(target.size(), QImage::Format_ARGB32_Premultiplied);
        layer.fill(Qt::transparent);
        {
            QPainter p(&layer);
            p.setRenderHint(QPainter::Antialiasing);
            p.translate(-target.topLeft());
            p.fillPath(roundedPath(shape, radius + s.spreadRadius), s.color);
        }
        painter.drawImage(target.topLeft(), BackdropBlur::blur(layer, sigma));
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
        painter.fillPath(path, fill);
    }
}

void BoxDecoration::paintOutline(QPainter &painter, const QRectF &box) const
{
    if (!outline || outline->width <= 0)
        return;
    const double w = outline->width;
    const QRectF inner = box.adjusted(w / 2, w / 2, -w / 2, -w / 2);
    painter.save();
    painter.setPen(QPen(outline->color, w));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(roundedPath(inner, std::max(0.0, radius - w / 2)));
    painter.restore();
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
