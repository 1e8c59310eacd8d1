#include "app/desktop_ui/panels/focus_traversal_manager.h"

#include <QAbstractSpinBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QWidget>

#include <limits>

namespace tavimo {

namespace {
bool isTextField(const QWidget *w)
{
    return qobject_cast<const QLineEdit *>(w) || qobject_cast<const QTextEdit *>(w) ||
           qobject_cast<const QPlainTextEdit *>(w) || qobject_cast<const QAbstractSpinBox *>(w);
}
} // namespace

FocusTraversalManager::FocusTraversalManager(QWidget *host) : QObject(host), m_host(host)
{
    host->installEventFilter(this);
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
        if (!w->isVisible())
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
    if (watched != m_host || event->type() != QEvent::KeyPress)
        return false;
    auto *key = static_cast<QKeyEvent *>(event);
    const int k = key->key();
    if (k != Qt::Key_Left && k != Qt::Key_Right && k != Qt::Key_Up && k != Qt::Key_Down)
        return false;
    if (key->modifiers() & ~Qt::KeypadModifier)
        return false;
    QWidget *focus = m_host->focusWidget();
    if (focus && isTextField(focus))
        return false;
    if (QWidget *next = nextInDirection(m_host, focus, k)) {
        next->setFocus(Qt::TabFocusReason);
        return true;
    }
    return false;
}

} // namespace tavimo
