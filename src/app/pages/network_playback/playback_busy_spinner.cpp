/*
 * Draws a three-quarter arc whose angle is driven by an endless animation that runs only between
 * the show and hide events.
 */
#include "app/pages/network_playback/playback_busy_spinner.h"

#include <QPainter>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace tavimo {

PlaybackBusySpinner::PlaybackBusySpinner(QWidget *parent) : QWidget(parent), m_turn(new QVariantAnimation(this))
{
    // Clicks pass through to whatever lies beneath.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFixedSize(sizeHint());
    m_turn->setStartValue(0);
    m_turn->setEndValue(360);
    m_turn->setDuration(900);
    m_turn->setLoopCount(-1);
    connect(m_turn, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_angle = v.toInt();
        update();
    });
}

QWidget *PlaybackBusySpinner::centred()
{
    auto *box = new QWidget;
    auto *l = new QVBoxLayout(box);
    l->addWidget(new PlaybackBusySpinner, 0, Qt::AlignCenter);
    return box;
}

void PlaybackBusySpinner::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(palette().color(QPalette::Highlight), 4, Qt::SolidLine, Qt::RoundCap);
    p.setPen(pen);
    // The inset keeps the 4 px pen, half of which falls outside the arc's line, within the widget.
    const QRectF box = QRectF(rect()).adjusted(4, 4, -4, -4);
    // Qt counts angles in sixteenths of a degree, counter-clockwise, so the minus sign makes the
    // arc turn clockwise.
    p.drawArc(box, -m_angle * 16, 270 * 16);
}

void PlaybackBusySpinner::showEvent(QShowEvent *)
{
    m_turn->start();
}

void PlaybackBusySpinner::hideEvent(QHideEvent *)
{
    m_turn->stop();
}

} // namespace tavimo
