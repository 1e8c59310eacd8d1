#include "app/desktop_ui/panels/focus_traversal_manager.h"

#include "ui/components/text_entry.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QKeyEvent>
#include <QScrollArea>
#include <QWidget>

#include <limits>

namespace tavimo {

namespace {

bool isArrow(int key)
{
    return key == Qt::Key_Left || key == Qt::Key_Right || key == Qt::Key_Up || key == Qt::Key_Down;
}

// Scrolls every scroll area between the view and host so that the view stands in sight, the
// innermost (a rail) first, then the page around it.
void scrollIntoView(QWidget *host, QWidget *view)
{
    constexpr int margin = 24;
    for (QWidget *w = view->parentWidget(); w && w != host; w = w->parentWidget()) {
        if (auto *area = qobject_cast<QScrollArea *>(w); area && area->widget() && area->widget()->isAncestorOf(view))
            area->ensureWidgetVisible(view, margin, margin);
    }
}

} // namespace

FocusTraversalManager::FocusTraversalManager(QWidget *host) : QObject(host), m_host(host)
{
    // The arrows are looked at on their way up from the focused view: at the host, and at any
    // scroll area inside it, which would otherwise take them to scroll.
    qApp->installEventFilter(this);
}

QWidget *FocusTraversalManager::nextInDirection(QWidget *host, QWidget *from, int key)
{
    const QRect origin = from ? QRect(from->mapTo(host->window(), QPoint(0, 0)), from->size()) : QRect();
    const QPointF o = origin.center();
    QWidget *best = nullptr;
    double bestScore = std::numeric_limits<double>::max();
    for (QWidget *w : host->findChildren<QWidget *>()) {
        if (w == from || !w->isVisibleTo(host->window()) || !w->isEnabled() || !(w->focusPolicy() & Qt::TabFocus))
            continue;
        if (!w->isVisible() || qobject_cast<QAbstractScrollArea *>(w))
            continue;
        const QPointF c = QRectF(w->mapTo(host->window(), QPoint(0, 0)), QSizeF(w->size())).center();
        const double dx = c.x() - o.x(), dy = c.y() - o.y();
        double along = 0, across = 0;
        switch (key) {
        case Qt::Key_Left: along = -dx, across = dy; break;
        case Qt::Key_Right: along = dx, across = dy; break;
        case Qt::Key_Up: along = -dy, across = dx; break;
        case Qt::Key_Down: along = dy, across = dx; break;
        default: return nullptr;
        }
        if (along <= 1)
            continue;
        // Prefer views straight ahead; a sideways step costs twice its length.
        const double score = along + 2 * std::abs(across);
        if (score < bestScore) {
            bestScore = score;
            best = w;
        }
    }
    return best;
}

bool FocusTraversalManager::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::KeyPress || !watched->isWidgetType())
        return false;
    auto *at = static_cast<QWidget *>(watched);
    if (at != m_host && !(qobject_cast<QAbstractScrollArea *>(at) && m_host->isAncestorOf(at)))
        return false;
    auto *key = static_cast<QKeyEvent *>(event);
    const int k = key->key();
    if (!isArrow(k) || key->modifiers() & ~Qt::KeypadModifier)
        return false;
    QWidget *focus = QApplication::focusWidget();
    if (focus && focus != m_host && !m_host->isAncestorOf(focus))
        return false;
    if (!focus)
        focus = m_host;
    // A focused list walks its own rows; the filter sees the key before the list does.
    if (isTextEntry(focus) || (at == focus && qobject_cast<QAbstractItemView *>(at)))
        return false;
    if (QWidget *next = nextInDirection(m_host, focus, k)) {
        next->setFocus(Qt::TabFocusReason);
        scrollIntoView(m_host, next);
        return true;
    }
    return false;
}

} // namespace tavimo
