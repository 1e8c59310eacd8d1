/*
 * Picks the colours of radio and check marks and paints them in a centred square. The colours come
 * from the theme that matches the surface's brightness, as for the kit's fields, with palette
 * colours where the scheme has none. Both paint methods share the square and the disabled fade,
 * and put the painter back as they found it.
 */
#include "ui/components/kit_indicator_look.h"

#include "ui/components/kit_field_look.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace tavimo {

namespace {

constexpr double indicatorRingWidth = 2.0;
constexpr double indicatorDotShare = 0.5;
constexpr double indicatorBoxRadius = 3.0;
constexpr double indicatorMarkWidth = 2.2;
constexpr double indicatorDisabledOpacity = 0.38;

// The largest square that fits, capped at the indicator size and centred: a 30 by 16 rect gives a
// 16 square, a 40 by 40 one gives 20.
QRectF indicatorSquare(const QRectF &rect)
{
    const double side = std::min({rect.width(), rect.height(), double(KitIndicatorLook::size)});
    return QRectF(rect.center().x() - side / 2, rect.center().y() - side / 2, side, side);
}

} // namespace

KitIndicatorLook KitIndicatorLook::of(const QWidget *widget, const QPalette &palette)
{
    const AppTheme &theme = themeOnSurface(widget, palette);
    KitIndicatorLook look;
    look.ink = theme.scheme.onSurfaceVariant.isValid() ? theme.scheme.onSurfaceVariant
                                                        : palette.color(QPalette::WindowText);
    look.selected = theme.scheme.primary.isValid() ? theme.scheme.primary : palette.color(QPalette::Highlight);
    look.onSelected = theme.scheme.onPrimary.isValid() ? theme.scheme.onPrimary
                                                        : palette.color(QPalette::HighlightedText);
    return look;
}

void KitIndicatorLook::paintRadio(QPainter &painter, const QRectF &rect, bool on, bool enabled) const
{
    const QRectF box = indicatorSquare(rect);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    if (!enabled)
        painter.setOpacity(painter.opacity() * indicatorDisabledOpacity);
    const QColor ring = on ? selected : ink;
    // Half the ring's width keeps the stroke inside the box, and one more unit leaves a margin for
    // its smoothed edge. A 20 box gives a path 16 wide and a ring 18 wide on the outside.
    const QRectF outer = box.adjusted(indicatorRingWidth / 2 + 1, indicatorRingWidth / 2 + 1, -indicatorRingWidth / 2 - 1, -indicatorRingWidth / 2 - 1);
    painter.setPen(QPen(ring, indicatorRingWidth));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(outer);
    if (on) {
        // The share is of the diameter, hence the halving: a 20 box gives a radius of 5, a dot 10
        // wide.
        const double r = box.width() * indicatorDotShare / 2;
        painter.setPen(Qt::NoPen);
        painter.setBrush(selected);
        painter.drawEllipse(box.center(), r, r);
    }
    painter.restore();
}

void KitIndicatorLook::paintCheck(QPainter &painter, const QRectF &rect, bool on, bool partial, bool enabled) const
{
    // Two units come off each side, so a 20 square leaves a box of 16. The insets and the mark
    // below are measured from this smaller box.
    const QRectF box = indicatorSquare(rect).adjusted(2, 2, -2, -2);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    if (!enabled)
        painter.setOpacity(painter.opacity() * indicatorDisabledOpacity);
    // The empty box is finished here, and needs its own restore to balance the save above.
    if (!on && !partial) {
        painter.setPen(QPen(ink, indicatorRingWidth));
        painter.setBrush(Qt::NoBrush);
        // The path moves in by half the pen, so the outlined box ends at the same edges as the
        // filled one and does not change size when it is ticked.
        painter.drawRoundedRect(box.adjusted(indicatorRingWidth / 2, indicatorRingWidth / 2, -indicatorRingWidth / 2, -indicatorRingWidth / 2), indicatorBoxRadius,
                                indicatorBoxRadius);
        painter.restore();
        return;
    }
    // Without a pen the fill ends exactly at the box's edges.
    painter.setPen(Qt::NoPen);
    painter.setBrush(selected);
    painter.drawRoundedRect(box, indicatorBoxRadius, indicatorBoxRadius);
    QPen mark(onSelected, indicatorMarkWidth);
    mark.setCapStyle(Qt::RoundCap);
    mark.setJoinStyle(Qt::RoundJoin);
    painter.setPen(mark);
    painter.setBrush(Qt::NoBrush);
    const double w = box.width();
    // Partial wins over on: with both set, the dash is drawn. In a box of 16 it runs from 4 to 12.
    if (partial) {
        painter.drawLine(QPointF(box.left() + w * 0.25, box.center().y()), QPointF(box.right() - w * 0.25, box.center().y()));
    } else {
        // The corners are shares of the box's width, so the tick scales with it. A box of 16 puts
        // them at about (3.5, 8.3), (6.7, 11.5) and (12.5, 4.8) from its top left.
        QPainterPath tick;
        tick.moveTo(box.left() + w * 0.22, box.top() + w * 0.52);
        tick.lineTo(box.left() + w * 0.42, box.top() + w * 0.72);
        tick.lineTo(box.left() + w * 0.78, box.top() + w * 0.30);
        painter.drawPath(tick);
    }
    painter.restore();
}

} // namespace tavimo
