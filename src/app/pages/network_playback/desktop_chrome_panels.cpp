/*
 * Paints the translucent rounded surfaces of the playback chrome: a panel that can lay a blur of
 * its backdrop under its fill, and a row that draws a tint and ring while highlighted. Both look
 * up the theme's colours at paint time and cache none.
 */
#include "app/pages/network_playback/desktop_chrome_panels.h"

#include "ui/components/backdrop_blur.h"
#include "ui/theme_scope.h"

#include <QPainter>
#include <QPainterPath>

namespace tavimo {

void GlassPanel::paintEvent(QPaintEvent *)
{
    const ColorScheme &scheme = ThemeScope::of(this).scheme;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor fill = scheme.isDark() ? QColor(18, 18, 22) : scheme.surfaceContainer;
    fill.setAlphaF(scheme.isDark() ? 0.78 : 0.9);
    QColor border = scheme.isDark() ? QColor(255, 255, 255, 40) : scheme.outlineVariant;
    // Half a pixel in on each side centres the 1 px pen on whole pixels, so the outline stays
    // sharp and inside the widget.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    if (m_blurSigma > 0) {
        QPainterPath shape;
        shape.addRoundedRect(box, m_radius, m_radius);
        // The blur goes down before the translucent fill; painted later, it would cover the fill.
        BackdropBlur::paint(p, this, shape, m_blurSigma);
    }
    p.setPen(QPen(border, 1));
    p.setBrush(fill);
    p.drawRoundedRect(box, m_radius, m_radius);
}

void ChromeLevelRow::setHighlighted(bool on)
{
    // The chrome's render() calls this for each level row, so an unchanged state asks for no
    // repaint.
    if (m_highlighted == on)
        return;
    m_highlighted = on;
    update();
}

void ChromeLevelRow::paintEvent(QPaintEvent *)
{
    if (!m_highlighted)
        return;
    const ColorScheme &scheme = ThemeScope::of(this).scheme;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // A faint fill and a primary ring: a stronger tint would take the slider's unfilled
    // track below 3:1 against the row.
    QColor tint = scheme.primary;
    tint.setAlphaF(scheme.isDark() ? 0.08 : 0.05);
    QColor ring = scheme.primary;
    ring.setAlphaF(0.55);
    p.setPen(QPen(ring, 1));
    p.setBrush(tint);
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), height() / 2.0, height() / 2.0);
}

} // namespace tavimo
