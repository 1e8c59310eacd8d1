#include "app/pages/playback_chrome/chrome_focus_guard.h"

#include "ui/components/text_entry.h"

#include <QChildEvent>
#include <QWidget>

namespace tavimo {

void ChromeFocusGuard::install(QWidget *root)
{
    new ChromeFocusGuard(root);
}

ChromeFocusGuard::ChromeFocusGuard(QWidget *root) : QObject(root), m_root(root)
{
    root->installEventFilter(this);
    const QList<QWidget *> existing = root->findChildren<QWidget *>();
    for (QWidget *w : existing) {
        w->installEventFilter(this);
        guard(w);
    }
}

void ChromeFocusGuard::watch(QWidget *widget)
{
    widget->installEventFilter(this);
    // A widget made without a parent and then placed here brings its own children along.
    const QList<QWidget *> inner = widget->findChildren<QWidget *>();
    for (QWidget *w : inner)
        w->installEventFilter(this);
}

bool ChromeFocusGuard::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::ChildAdded:
        // Still under construction here: its focus policy is set once it is polished.
        if (QObject *child = static_cast<QChildEvent *>(event)->child(); child->isWidgetType())
            watch(static_cast<QWidget *>(child));
        break;
    case QEvent::Polish:
        if (watched != m_root)
            guard(static_cast<QWidget *>(watched));
        break;
    default:
        break;
    }
    return false;
}

void ChromeFocusGuard::guard(QWidget *widget) const
{
    // Only this window: a dialog or pop-up opened from a panel keeps its keyboard.
    if (!m_root->isAncestorOf(widget))
        return;
    for (const QWidget *w = widget; w && w != m_root; w = w->parentWidget()) {
        if (isTextEntry(w))
            return;
    }
    widget->setFocusPolicy(Qt::NoFocus);
}

} // namespace tavimo
