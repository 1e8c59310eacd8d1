#pragma once

#include <QEasingCurve>
#include <QList>
#include <QObject>
#include <QPointer>

#include <chrono>

class QVariantAnimation;
class QWidget;

namespace tavimo {

// Fades a piece of chrome over the picture in or out. Fading in, the target shows at once and
// its opacity rises to 1; fading out, it falls to 0 and the target is hidden at the end. From the
// start of a fade out the target lets the pointer through. Companions (a shadow standing beside
// the target in another parent) take the same opacity. At full opacity no effect is left on the
// widgets, so they paint as usual; while the target's window is not shown a change is immediate.
class ChromeFade : public QObject
{
    Q_OBJECT
public:
    ChromeFade(QWidget *target, std::chrono::milliseconds duration,
               QEasingCurve curve = QEasingCurve::Linear);

    void addCompanion(QWidget *companion);
    // Starts the fade towards shown or hidden; asking again for the way it already goes keeps
    // the running fade, a reversal continues from the opacity reached.
    void setShown(bool shown);
    bool isShown() const { return m_shown; }
    // 0 hidden .. 1 fully shown.
    double opacity() const { return m_opacity; }
    // The length of a whole fade, from hidden to shown or back.
    std::chrono::milliseconds duration() const { return m_duration; }
    const QVariantAnimation *animation() const { return m_animation; }

signals:
    // A fade out ended and the target is hidden.
    void hidden();

private:
    void apply(double opacity);

    QPointer<QWidget> m_target;
    QList<QPointer<QWidget>> m_companions;
    std::chrono::milliseconds m_duration;
    QVariantAnimation *m_animation;
    bool m_shown;
    double m_opacity;
};

} // namespace tavimo
