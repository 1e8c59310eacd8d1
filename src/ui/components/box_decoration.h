#pragma once

#include "ui/app_theme.h"

#include <QColor>
#include <QImage>
#include <QList>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>

#include <optional>

class QPainter;

namespace tavimo {

struct BoxShadow
{
    QColor color;
    QPointF offset;
    double blurRadius = 0;
    double spreadRadius = 0;
    bool operator==(const BoxShadow &) const = default;
    // How far the shadow reaches beyond the box on each side.
    QMarginsF extent() const;
};

// A rounded box: a plain or diagonal gradient fill, an outline drawn along the inside of its
// edge, and shadows under it.
struct BoxDecoration
{
    QColor fill;
    // Set: a gradient from the top-left to the bottom-right corner, from fill to fillTo.
    std::optional<QColor> fillTo;
    std::optional<BorderSide> outline;
    double radius = 0;
    QList<BoxShadow> shadows;

    bool operator==(const BoxDecoration &) const = default;
    // The union of the shadows' extents, for widgets that leave room for them.
    QMarginsF shadowExtent() const;
    void paint(QPainter &painter, const QRectF &box) const;
    void paintShadows(QPainter &painter, const QRectF &box) const;
    void paintFill(QPainter &painter, const QRectF &box) const;
    void paintOutline(QPainter &painter, const QRectF &box) const;
    static QPainterPath roundedPath(const QRectF &box, double radius);
    // The rounded box filling an image of the given device pixels, opaque white where it covers
    // (its edges antialiased), transparent outside; shared by every caller of a size.
    static QImage shapeMask(QSize devicePixels, qreal ratio, double radius);
};

} // namespace tavimo
