/*
 * Paints a three-quarter arc that turns once a second. An endless animation writes the angle and
 * asks for a repaint, and the show and hide events start and stop it, so a hidden ring costs no
 * repaints.
 */
#include "app/pages/server/progress_ring.h"

#include "ui/theme_scope.h"

#include <QPainter>
#include <QVariantAnimation>

namespace tavimo {

ProgressRing::ProgressRing(int size, QWidget *parent) : ThemedWidget(parent), m_size(size)
{
    setFixedSize(size, size);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_spin = new QVariantAnimation(this);
    m_spin->setStartValue(0);
    m_spin->setEndValue(360);
    m_spin->setDuration(1000);
    // Loops without end; 0 and 360 degrees look alike, so the restart is not visible.
    m_spin->setLoopCount(-1);
    connect(m_spin, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_angle = v.toInt();
        update();
    });
}

void ProgressRing::setColor(const QColor &color)
{
    m_color = color;
    update();
}

void ProgressRing::showEvent(QShowEvent *event)
{
    ThemedWidget::showEvent(event);
    m_spin->start();
}

void ProgressRing::hideEvent(QHideEvent *event)
{
    ThemedWidget::hideEvent(event);
    m_spin->stop();
}

void ProgressRing::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // A ring of size 36 gets a stroke of 4; below 18 the stroke stays at 2.
    const double stroke = std::max(2.0, m_size / 9.0);
    const QRectF r = QRectF(rect()).adjusted(stroke, stroke, -stroke, -stroke);
    const QColor color = m_color.isValid() ? m_color : ThemeScope::of(this).scheme.primary;
    p.setPen(QPen(color, stroke, Qt::SolidLine, Qt::RoundCap));
    // Qt counts arcs in sixteenths of a degree, counter-clockwise, so the minus sign turns the
    // ring clockwise.
    p.drawArc(r, -m_angle * 16, 270 * 16);
}

} // namespace tavimo
