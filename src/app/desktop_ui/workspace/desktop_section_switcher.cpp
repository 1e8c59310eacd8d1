/*
 * Shows one keyed view at a time and animates the change between two of them with still pictures
 * instead of live widgets. setView() snapshots the old and the new view, hides both and starts the
 * animation; paintEvent() draws the two pictures, and finishSwitch() drops them, deletes the old
 * view and shows the new one. finishSwitch() is also the way to cut a switch short, and both a new
 * setView() and a resize use it.
 */
#include "app/desktop_ui/workspace/desktop_section_switcher.h"

#include <QPainter>
#include <QVariantAnimation>

namespace tavimo {

DesktopTransitionFrame desktopSectionTransitionFrame(DesktopSectionTransition transition, double eased)
{
    const double t = std::clamp(eased, 0.0, 1.0);
    switch (transition) {
    case DesktopSectionTransition::push: return DesktopTransitionFrame::slide(t, 0.24, 0.07);
    case DesktopSectionTransition::pull: return DesktopTransitionFrame::slide(t, 0.3, -0.06);
    case DesktopSectionTransition::fade: return DesktopTransitionFrame::fade(t);
    case DesktopSectionTransition::flip: return DesktopTransitionFrame::turn(t, 0.2, 0.09, 0.0013);
    case DesktopSectionTransition::stack: return DesktopTransitionFrame::settle(t, 0.965);
    }
    // Reached only by a value outside the listed transitions.
    return {};
}

DesktopSectionSwitcher::DesktopSectionSwitcher(QWidget *parent)
    : QWidget(parent), m_animation(makeDesktopTransitionAnimation(this, durationMs, &m_progress))
{
    connect(m_animation, &QVariantAnimation::finished, this, &DesktopSectionSwitcher::finishSwitch);
}

namespace {
// The view alone, without the window background that grab() would paint under it.
QPixmap snapshot(QWidget *view)
{
    const qreal dpr = view->devicePixelRatioF();
    // Sized in physical pixels to stay sharp: a 400 by 300 view at ratio 1.5 gives 600 by 450.
    QPixmap pm((QSizeF(view->size()) * dpr).toSize());
    pm.setDevicePixelRatio(dpr);
    pm.fill(Qt::transparent);
    view->render(&pm, QPoint(), QRegion(), QWidget::DrawChildren);
    return pm;
}
} // namespace

// Takes ownership of the view in every case; with the key already on show it is deleted at once
// and the current view stays, so the caller must not use it afterwards.
void DesktopSectionSwitcher::setView(const QString &key, QWidget *view, DesktopSectionTransition transition)
{
    if (m_view && key == m_key) {
        delete view;
        return;
    }
    // Ends a running switch first, so that its incoming view is shown and its outgoing one
    // released before the members are reused.
    finishSwitch();
    const bool animate = m_view && isVisible() && width() > 0 && height() > 0;
    if (animate) {
        m_outgoing = snapshot(m_view);
        m_outgoingView = m_view;
        m_view->hide();
    } else if (m_view) {
        // Deferred, since the switch may be triggered from inside the old view's own handler.
        m_view->deleteLater();
    }
    m_key = key;
    m_view = view;
    m_transition = transition;
    view->setParent(this);
    view->setGeometry(rect());
    // Sent once the view has its parent and size but before the snapshot, so what a listener
    // changes is in the picture.
    emit viewChanged(view);
    if (!animate) {
        view->show();
        return;
    }
    // Shown briefly so that it is laid out for the snapshot, then hidden, because a visible child
    // would cover what this widget paints.
    view->show();
    m_incomingShot = snapshot(view);
    view->hide();
    m_progress = 0;
    m_animation->start();
    update();
}

// Can be called with no switch running; it then just confirms the end state.
void DesktopSectionSwitcher::finishSwitch()
{
    if (m_animation->state() == QAbstractAnimation::Running)
        m_animation->stop();
    m_progress = 1;
    m_outgoing = QPixmap();
    m_incomingShot = QPixmap();
    if (m_outgoingView)
        m_outgoingView->deleteLater();
    m_outgoingView = nullptr;
    if (m_view && !m_view->isVisible())
        m_view->show();
    update();
}

void DesktopSectionSwitcher::resizeEvent(QResizeEvent *)
{
    // The snapshots have the old size, so the switch ends rather than stretch them.
    if (switching())
        finishSwitch();
    if (m_view)
        m_view->setGeometry(rect());
}

void DesktopSectionSwitcher::paintEvent(QPaintEvent *)
{
    if (!switching())
        return;
    QPainter p(this);
    // The outgoing view runs the same transition backwards, eased in.
    paintDesktopTransitionFrame(p, m_outgoing, rect(),
                                desktopSectionTransitionFrame(m_transition, easeInCubic(1 - m_progress)));
    // Drawn second, so the incoming picture lies on top. At progress 0.25 it eases 0.25 while the
    // outgoing one eases 0.75.
    paintDesktopTransitionFrame(p, m_incomingShot, rect(),
                                desktopSectionTransitionFrame(m_transition, easeOutCubic(m_progress)));
}

} // namespace tavimo
