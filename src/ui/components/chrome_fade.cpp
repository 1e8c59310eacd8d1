/*
 * Runs a single animation over an opacity value and writes that value to the target and its
 * companions through opacity effects. setShown() records the new direction, then animates from the
 * opacity reached; the end handler settles the final value and hides the target after a fade out.
 * With the window not visible, the same end state is set directly.
 */
#include "ui/components/chrome_fade.h"

#include <QGraphicsOpacityEffect>
#include <QVariantAnimation>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace tavimo {

ChromeFade::ChromeFade(QWidget *target, std::chrono::milliseconds duration, QEasingCurve curve)
    : QObject(target), m_target(target), m_duration(duration), m_shown(target->isVisibleTo(target->parentWidget())),
      m_opacity(m_shown ? 1.0 : 0.0)
{
    m_animation = new QVariantAnimation(this);
    m_animation->setEasingCurve(curve);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) { apply(v.toDouble()); });
    connect(m_animation, &QVariantAnimation::finished, this, [this] {
        apply(m_shown ? 1.0 : 0.0);
        if (!m_shown && m_target) {
            m_target->hide();
            emit hidden();
        }
    });
}

void ChromeFade::addCompanion(QWidget *companion)
{
    m_companions.append(companion);
    apply(m_opacity);
}

void ChromeFade::setShown(bool shown)
{
    if (!m_target)
        return;
    const double end = shown ? 1.0 : 0.0;
    const bool running = m_animation->state() == QAbstractAnimation::Running;
    // A repeated request is ignored only while its fade runs or when opacity and visibility both
    // match it, so a target hidden from outside can be shown again.
    if (shown == m_shown && (running || (m_opacity == end && m_target->isVisibleTo(m_target->parentWidget()) == shown)))
        return;
    m_shown = shown;
    // Stopping midway emits no finished signal, so reversing a fade out does not run the hide
    // above.
    m_animation->stop();
    m_target->setAttribute(Qt::WA_TransparentForMouseEvents, !shown);
    if (!m_target->window()->isVisible()) {
        apply(end);
        m_target->setVisible(shown);
        if (!shown)
            emit hidden();
        return;
    }
    if (shown && !m_target->isVisibleTo(m_target->parentWidget())) {
        // Opacity drops to 0 before show(), otherwise the target could flash at full strength.
        apply(0);
        m_target->show();
    }
    // A reversal mid-way goes back from where the fade stands, in its share of the time.
    const double distance = std::abs(end - m_opacity);
    // With a duration of 200 ms, turning back towards shown at opacity 0.25 leaves a distance of
    // 0.75, hence 150 ms.
    m_animation->setStartValue(m_opacity);
    m_animation->setEndValue(end);
    m_animation->setDuration(std::max(1, int(std::lround(double(m_duration.count()) * distance))));
    m_animation->start();
}

void ChromeFade::apply(double opacity)
{
    m_opacity = std::clamp(opacity, 0.0, 1.0);
    QList<QWidget *> widgets{m_target};
    for (const QPointer<QWidget> &c : std::as_const(m_companions))
        widgets.append(c);
    for (QWidget *w : std::as_const(widgets)) {
        if (!w)
            continue;
        auto *effect = qobject_cast<QGraphicsOpacityEffect *>(w->graphicsEffect());
        if (!effect) {
            // Another effect of the widget's own is left alone.
            if (w->graphicsEffect() || m_opacity >= 1.0)
                continue;
            effect = new QGraphicsOpacityEffect(w);
            w->setGraphicsEffect(effect);
        }
        effect->setOpacity(m_opacity);
        // The effect object stays for the next fade and is only disabled at 1.
        effect->setEnabled(m_opacity < 1.0);
    }
}

} // namespace tavimo
