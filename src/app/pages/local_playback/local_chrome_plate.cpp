#include "app/pages/local_playback/local_chrome_plate.h"

#include "ui/components/backdrop_blur.h"

#include <QPainter>
#include <QPainterPath>

namespace tavimo {

LocalChromePlate::LocalChromePlate(int radius, int alpha, QWidget *parent, double blurSigma)
    : QWidget(parent), m_radius(radius), m_alpha(alpha), m_blurSigma(blurSigma)
{
}

void LocalChromePlate::whiteOnPicture(QWidget *w, int alpha)
{
    QPalette p = w->palette();
    p.setColor(QPalette::WindowText, QColor(255, 255, 255, alpha));
    p.setColor(QPalette::ButtonText, QColor(255, 255, 255, alpha));
    w->setPalette(p);
}

void LocalChromePlate::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    if (m_blurSigma > 0) {
        QPainterPath shape;
        shape.addRoundedRect(box, m_radius, m_radius);
        BackdropBlur::paint(p, this, shape, m_blurSigma);
    }
    p.setPen(QPen(QColor(255, 255, 255, 36), 1));
    p.setBrush(QColor(12, 12, 18, m_alpha));
    p.drawRoundedRect(box, m_radius, m_radius);
}

} // namespace tavimo
