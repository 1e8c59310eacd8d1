/*
 * Fills the widget with a gradient rebuilt on each paint from the current height, so the stops
 * stretch with the widget.
 */
#include "app/pages/detail/vertical_shade.h"

#include <QLinearGradient>
#include <QPainter>

namespace tavimo {

VerticalShade::VerticalShade(QGradientStops stops, QWidget *parent) : QWidget(parent), m_stops(std::move(stops)) {}

void VerticalShade::paintEvent(QPaintEvent *)
{
    QLinearGradient g(0, 0, 0, height());
    g.setStops(m_stops);
    QPainter(this).fillRect(rect(), g);
}

} // namespace tavimo
