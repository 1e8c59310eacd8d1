/*
 * Turns the theme's brightness into the colours of the chrome and paints its plates. A plate reads
 * the variant at each paint and so follows the theme when repainted, whereas inkOnPlate() stores
 * colours in a widget's palette and must be called again when the variant changes.
 */
#include "app/pages/local_playback/local_chrome_plate.h"

#include "ui/components/backdrop_blur.h"
#include "ui/theme_scope.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace tavimo {

namespace {

// Below this a light plate lets too much of a dark scene through for dark ink and the outline
// track of a slider to read on it.
constexpr int lightPlateMinAlpha = 236;

} // namespace

LocalChromeVariant LocalChromeVariant::of(const QWidget *widget)
{
    return {ThemeScope::of(widget).isDark()};
}

QColor LocalChromeVariant::plate(int alpha) const
{
    // The dark plate takes the alpha as given, the light one raises it to the minimum: plate(120)
    // has alpha 120 in dark and 236 in light, and 250 stays 250.
    return dark ? QColor(12, 12, 18, alpha) : QColor(248, 249, 252, std::max(alpha, lightPlateMinAlpha));
}

QColor LocalChromeVariant::border() const
{
    return dark ? QColor(255, 255, 255, 36) : QColor(0, 0, 0, 28);
}

QColor LocalChromeVariant::ink(int alpha) const
{
    return dark ? QColor(255, 255, 255, alpha) : QColor(20, 22, 28, alpha);
}

QString LocalChromeVariant::css(const QColor &color)
{
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(color.red()).arg(color.green()).arg(color.blue()).arg(color.alpha());
}

LocalChromePlate::LocalChromePlate(int radius, int alpha, QWidget *parent, double blurSigma)
    : QWidget(parent), m_radius(radius), m_alpha(alpha), m_blurSigma(blurSigma)
{
}

void LocalChromePlate::whiteOnPicture(QWidget *w, int alpha)
{
    inkOnPlate(w, LocalChromeVariant{true}, alpha);
}

void LocalChromePlate::inkOnPlate(QWidget *w, const LocalChromeVariant &variant, int alpha)
{
    QPalette p = w->palette();
    p.setColor(QPalette::WindowText, variant.ink(alpha));
    p.setColor(QPalette::ButtonText, variant.ink(alpha));
    w->setPalette(p);
}

void LocalChromePlate::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset puts the 1-pixel border on pixel centres and keeps it inside the
    // widget.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    if (m_blurSigma > 0) {
        QPainterPath shape;
        shape.addRoundedRect(box, m_radius, m_radius);
        // Painted first, so that the translucent fill and the border lie over the blur.
        BackdropBlur::paint(p, this, shape, m_blurSigma);
    }
    // With alpha 0 the theme is not asked: the frame takes the dark variant's pale border.
    const LocalChromeVariant variant = m_alpha > 0 ? LocalChromeVariant::of(this) : LocalChromeVariant{true};
    p.setPen(QPen(variant.border(), 1));
    p.setBrush(m_alpha > 0 ? variant.plate(m_alpha) : QColor(Qt::transparent));
    p.drawRoundedRect(box, m_radius, m_radius);
}

} // namespace tavimo
