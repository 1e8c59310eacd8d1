#include "app/desktop_ui/pages/detail/detail_hover_fade.h"

#include <QVariantAnimation>
#include <QWidget>

namespace tavimo {

DetailHoverFade::DetailHoverFade(QWidget *owner) : QObject(owner), m_owner(owner), m_animation(new QVariantAnimation(this))
{
    m_animation->setDuration(durationMs);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_progress = v.toDouble();
        m_owner->update();
    });
}

void DetailHoverFade::setHovered(bool hovered)
{
    if (hovered == m_hovered)
        return;
    m_hovered = hovered;
    m_animation->stop();
    m_animation->setStartValue(m_progress);
    m_animation->setEndValue(hovered ? 1.0 : 0.0);
    m_animation->start();
}

QColor DetailHoverFade::mix(const QColor &rest, const QColor &hover) const
{
    const double t = m_progress;
    return QColor::fromRgbF(rest.redF() + (hover.redF() - rest.redF()) * t,
                            rest.greenF() + (hover.greenF() - rest.greenF()) * t,
                            rest.blueF() + (hover.blueF() - rest.blueF()) * t,
                            rest.alphaF() + (hover.alphaF() - rest.alphaF()) * t);
}

} // namespace tavimo
