#include "app/tv/tv_directional_focus.h"

#include <QApplication>
#include <QKeyEvent>
#include <QScrollArea>
#include <QWidget>

#include <limits>

namespace tavimo {

TvDirectionalFocus::TvDirectionalFocus(QWidget *page) : QObject(page), m_page(page)
{
    qApp->installEventFilter(this);
}

QWidget *TvDirectionalFocus::nearest(QWidget *page, QWidget *from, int key)
{
    if (!from || !page)
        return nullptr;
    const QRect origin(from->mapTo(page, QPoint(0, 0)), from->size());
    const QPointF o = QRectF(origin).center();
    QWidget *best = nullptr;
    double bestScore = std::numeric_limits<double>::max();
    const QList<QWidget *> candidates = page->findChildren<QWidget *>();
    for (QWidget *w : candidates) {
        // Scroll areas only hold the elements; focus goes to the elements themselves.
        if (w == from || !w->isVisible() || !w->isEnabled() || !(w->focusPolicy() & Qt::TabFocus)
            || qobject_cast<QAbstractScrollArea *>(w))
            continue;
        const QRect r(w->mapTo(page, QPoint(0, 0)), w->size());
        const QPointF c = QRectF(r).center();
        const double dx = c.x() - o.x();
        const double dy = c.y() - o.y();
        double along = 0;
        double across = 0;
        switch (key) {
        case Qt::Key_Left: along = -dx; across = dy; break;
        case Qt::Key_Right: along = dx; across = dy; break;
        case Qt::Key_Up: along = -dy; across = dx; break;
        case Qt::Key_Down: along = dy; across = dx; break;
        default: return nullptr;
        }
        if (along <= 0.5)
            continue;
        // Stay in the row or column first: sideways distance weighs more than distance ahead.
        const double score = along + 3 * std::abs(across);
        if (score < bestScore) {
            bestScore = score;
            best = w;
        }
    }
    return best;
}

bool TvDirectionalFocus::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::KeyPress)
        return false;
    auto *widget = qobject_cast<QWidget *>(watched);
    // Only the focused widget's own press: a press its parents see again was not handled.
    if (!widget || widget != QApplication::focusWidget() || !m_page->isVisible() || !m_page->isAncestorOf(widget))
        return false;
    const int key = static_cast<QKeyEvent *>(event)->key();
    if (key != Qt::Key_Left && key != Qt::Key_Right && key != Qt::Key_Up && key != Qt::Key_Down)
        return false;
    if (QWidget *next = target(widget, key)) {
        next->setFocus(Qt::OtherFocusReason);
        // Bring it into view inside whatever scroll areas hold it.
        for (QWidget *p = next->parentWidget(); p; p = p->parentWidget())
            if (auto *area = qobject_cast<QScrollArea *>(p))
                area->ensureWidgetVisible(next);
        return true;
    }
    return false;
}

} // namespace tavimo
