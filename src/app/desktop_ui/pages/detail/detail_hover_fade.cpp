/*
 * Runs one progress value between 0 (rest) and 1 (hovered) for an owner widget, which mixes its
 * colours from it while painting. The owner reports the pointer through setHovered; an event
 * filter on the owner notices when it is shown, and until the timer set there fires, changes jump
 * instead of fading.
 */
#include "app/desktop_ui/pages/detail/detail_hover_fade.h"

#include "ui/components/pointer_rest.h"

#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QVariantAnimation>
#include <QWidget>

namespace tavimo {

DetailHoverFade::DetailHoverFade(QWidget *owner, int durationMs)
    : QObject(owner), m_owner(owner), m_animation(new QVariantAnimation(this))
{
    m_animation->setDuration(durationMs);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_progress = v.toDouble();
        m_owner->update();
    });
    owner->installEventFilter(this);
}

int DetailHoverFade::duration() const { return m_animation->duration(); }

bool DetailHoverFade::pointerOver(const QWidget *widget) { return pointerRestsOn(widget); }

void DetailHoverFade::syncToPointer()
{
    const bool over = pointerOver(m_owner);
    if (over == m_hovered)
        return;
    m_hovered = over;
    // Stopped before the value is set, or the next animation step would overwrite it.
    m_animation->stop();
    m_progress = over ? 1.0 : 0.0;
    m_owner->update();
}

bool DetailHoverFade::eventFilter(QObject *watched, QEvent *event)
{
    // Once shown, the layout places the control in the same event-loop turn; look after that.
    if (watched == m_owner && event->type() == QEvent::Show && !m_hovered) {
        m_fresh = true;
        QPointer<DetailHoverFade> self(this);
        QTimer::singleShot(0, this, [self] {
            if (!self)
                return;
            // An enter event may have come first and already set the state.
            if (!self->m_hovered)
                self->syncToPointer();
            self->m_fresh = false;
        });
    }
    return QObject::eventFilter(watched, event);
}

void DetailHoverFade::setHovered(bool hovered)
{
    if (hovered == m_hovered)
        return;
    m_hovered = hovered;
    m_animation->stop();
    if (m_fresh) {
        m_progress = hovered ? 1.0 : 0.0;
        m_owner->update();
        return;
    }
    // Starts from the present progress, so turning back midway doesn't jump: leaving at 0.6 fades
    // from 0.6 to 0.
    m_animation->setStartValue(m_progress);
    m_animation->setEndValue(hovered ? 1.0 : 0.0);
    m_animation->start();
}

QColor DetailHoverFade::mix(const QColor &rest, const QColor &hover) const
{
    const double t = m_progress;
    // Alpha is mixed too, so a see-through rest colour fades evenly: 0.2 to 0.6 at half progress
    // gives 0.4.
    return QColor::fromRgbF(rest.redF() + (hover.redF() - rest.redF()) * t,
                            rest.greenF() + (hover.greenF() - rest.greenF()) * t,
                            rest.blueF() + (hover.blueF() - rest.blueF()) * t,
                            rest.alphaF() + (hover.alphaF() - rest.alphaF()) * t);
}

} // namespace tavimo
