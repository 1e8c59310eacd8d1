/*
 * Paints a box from two colour functions that are called with the scheme in scope at each paint,
 * so no colour is stored. Without radius and outline it fills the plain rectangle; otherwise it
 * fills and strokes one rounded path.
 */
#include "app/pages/plugins/plugin_decorated_box.h"

#include "ui/theme_scope.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace tavimo {

PluginDecoratedBox::PluginDecoratedBox(double radius, ColorRole fill, ColorRole outline, QWidget *parent)
    : ThemedWidget(parent), m_radius(radius), m_fill(std::move(fill)), m_outline(std::move(outline))
{
}

QColor PluginDecoratedBox::fillColor() const
{
    return m_fill ? m_fill(ThemeScope::of(this).scheme) : QColor(Qt::transparent);
}

void PluginDecoratedBox::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const ColorScheme &scheme = ThemeScope::of(this).scheme;
    if (m_radius <= 0 && !m_outline) {
        // Hairlines (dividers) are one pixel high: fill them whole.
        if (m_fill)
            p.fillRect(rect(), m_fill(scheme));
        return;
    }
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // An oversized radius gives a pill: 999 on a 100 by 24 box becomes 11.5, half the inset height
    // of 23.
    const double radius = std::min(m_radius, std::min(r.width(), r.height()) / 2);
    QPainterPath path;
    path.addRoundedRect(r, radius, radius);
    if (m_fill)
        p.fillPath(path, m_fill(scheme));
    if (m_outline) {
        p.setPen(QPen(m_outline(scheme), 1));
        p.drawPath(path);
    }
}

} // namespace tavimo
