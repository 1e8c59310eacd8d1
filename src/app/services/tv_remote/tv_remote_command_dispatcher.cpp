/*
 * Turns the remote's command names into actions on the widgets: arrows move the keyboard focus,
 * select triggers the focused control, back and home drive the root navigator. Nothing is reported
 * back, so an unknown name or a command without a target simply has no effect. It works directly
 * on widgets and therefore belongs on the interface thread.
 */
#include "app/services/tv_remote/tv_remote_command_dispatcher.h"

#include "app/tv/tv_focusable.h"
#include "ui/activate_intent.h"
#include "ui/navigator.h"

#include <QAbstractButton>
#include <QApplication>
#include <QWidget>

#include <limits>

namespace tavimo {

namespace {

// The region test is needed because isVisible() stays true for a widget its parents clip away
// entirely, such as one scrolled out of view. Widgets with a focus proxy are left out, as focus
// given to them would land on another widget.
bool isFocusCandidate(const QWidget *widget)
{
    return widget->isVisible() && widget->isEnabled() && (widget->focusPolicy() & Qt::TabFocus)
        && widget->focusProxy() == nullptr && !widget->visibleRegion().isEmpty();
}

// Candidates have different parents, so only global coordinates make their positions comparable.
QRect globalRect(const QWidget *widget)
{
    return QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size());
}

} // namespace

TvRemoteCommandDispatcher &TvRemoteCommandDispatcher::instance()
{
    static TvRemoteCommandDispatcher dispatcher;
    return dispatcher;
}

void TvRemoteCommandDispatcher::dispatch(const QString &rawName)
{
    const QString name = rawName.trimmed();
    if (name == u"nav.up")
        focus(Direction::Up);
    else if (name == u"nav.down")
        focus(Direction::Down);
    else if (name == u"nav.left")
        focus(Direction::Left);
    else if (name == u"nav.right")
        focus(Direction::Right);
    else if (name == u"nav.select")
        activate();
    else if (name == u"nav.back")
        back();
    else if (name == u"nav.home")
        home();
}

QWidget *TvRemoteCommandDispatcher::nextInDirection(QWidget *from, Direction direction)
{
    if (!from)
        return nullptr;
    const QRect origin = globalRect(from);
    const QPointF o = QRectF(origin).center();
    QWidget *best = nullptr;
    double bestScore = std::numeric_limits<double>::max();
    for (QWidget *candidate : from->window()->findChildren<QWidget *>()) {
        // Containers and children of the origin overlap it, so a direction between them means
        // nothing.
        if (candidate == from || from->isAncestorOf(candidate) || candidate->isAncestorOf(from)
            || !isFocusCandidate(candidate))
            continue;
        const QRect r = globalRect(candidate);
        // Along: how far the candidate lies in the direction (edge to edge); across: how far off
        // the line it is. Candidates behind the origin's leading edge are not in that direction.
        double along = 0, across = 0;
        switch (direction) {
        case Direction::Up:
            // QRect::bottom() is the last row inside, hence the 1: an origin with top 100 above
            // which a candidate ends at row 99 gives 0, touching.
            along = origin.top() - r.bottom() - 1;
            across = std::abs(QRectF(r).center().x() - o.x());
            // Centres decide, so a candidate that overlaps the origin still counts when its centre
            // lies further up.
            if (QRectF(r).center().y() >= o.y())
                continue;
            break;
        case Direction::Down:
            along = r.top() - origin.bottom() - 1;
            across = std::abs(QRectF(r).center().x() - o.x());
            if (QRectF(r).center().y() <= o.y())
                continue;
            break;
        case Direction::Left:
            along = origin.left() - r.right() - 1;
            across = std::abs(QRectF(r).center().y() - o.y());
            if (QRectF(r).center().x() >= o.x())
                continue;
            break;
        case Direction::Right:
            along = r.left() - origin.right() - 1;
            across = std::abs(QRectF(r).center().y() - o.y());
            if (QRectF(r).center().x() <= o.x())
                continue;
            break;
        }
        // Overlapping controls count as adjacent; straying sideways costs more than distance.
        const double score = std::max(0.0, along) + 2.0 * across;
        // Strictly less, so on a tie the first one found stays.
        if (score < bestScore) {
            bestScore = score;
            best = candidate;
        }
    }
    return best;
}

void TvRemoteCommandDispatcher::focus(Direction direction)
{
    QWidget *focused = QApplication::focusWidget();
    if (!focused)
        return;
    if (QWidget *next = nextInDirection(focused, direction))
        next->setFocus(Qt::OtherFocusReason);
}

void TvRemoteCommandDispatcher::activate()
{
    // The activate intent goes to the nearest control, from the focused one outward, that handles it.
    for (QWidget *widget = QApplication::focusWidget(); widget; widget = widget->parentWidget()) {
        if (auto *focusable = qobject_cast<TvFocusable *>(widget)) {
            focusable->activate();
            return;
        }
        if (auto *button = qobject_cast<QAbstractButton *>(widget)) {
            // A disabled button still ends the walk, so the press does not fall through to a
            // control around it.
            if (button->isEnabled())
                button->click();
            return;
        }
        // Made anew for each widget, so that one widget's answer does not carry over to the next;
        // the walk stops at the window at the latest.
        ActivateIntentEvent intent;
        QCoreApplication::sendEvent(widget, &intent);
        if (intent.isAccepted() || widget->isWindow())
            return;
    }
}

void TvRemoteCommandDispatcher::back()
{
    if (m_rootNavigatorKey && m_rootNavigatorKey->current)
        m_rootNavigatorKey->current->maybePop();
}

void TvRemoteCommandDispatcher::home()
{
    if (m_rootNavigatorKey && m_rootNavigatorKey->current)
        m_rootNavigatorKey->current->popUntilFirst();
}

} // namespace tavimo
