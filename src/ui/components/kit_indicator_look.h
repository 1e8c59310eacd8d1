#pragma once

#include <QColor>

class QPainter;
class QPalette;
class QRectF;
class QWidget;

namespace tavimo {

// The kit's radio and check marks as the app style paints them: a 20 px ring or box in the
// muted text colour of the surface they stand on (so an unchosen mark reads on a dark player
// panel as on a page), filled with the primary colour when chosen, the radio with a dot half
// its size.
struct KitIndicatorLook
{
    static constexpr int size = 20;

    QColor ink;
    QColor selected;
    QColor onSelected;

    static KitIndicatorLook of(const QWidget *widget, const QPalette &palette);

    void paintRadio(QPainter &painter, const QRectF &rect, bool on, bool enabled) const;
    void paintCheck(QPainter &painter, const QRectF &rect, bool on, bool partial, bool enabled) const;
};

} // namespace tavimo
