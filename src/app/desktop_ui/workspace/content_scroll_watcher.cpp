/*
 * Finds the outermost vertical scroll areas under a view and turns their scroll bar changes into
 * callbacks. scan() walks the widget tree, puts an event filter on each plain widget it passes and
 * hands each vertical scroll area to hook(). The filters report added children, which start
 * another scan, so areas built later are found too. Scans repeat often, so the sets of known
 * widgets and bars keep each from being wired twice.
 */
#include "app/desktop_ui/workspace/content_scroll_watcher.h"

#include <QAbstractScrollArea>
#include <QChildEvent>
#include <QScrollBar>
#include <QWheelEvent>

#include <memory>

namespace tavimo {

ContentScrollWatcher::ContentScrollWatcher(QWidget *view, Callback onScroll)
    : QObject(view), m_view(view), m_onScroll(std::move(onScroll))
{
    scan();
}

// An area with both bars always off still counts as vertical, since it can scroll without showing
// a bar; only vertical off with horizontal allowed is refused.
bool ContentScrollWatcher::scrollsVertically(const QAbstractScrollArea *area)
{
    return !(area->verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOff &&
             area->horizontalScrollBarPolicy() != Qt::ScrollBarAlwaysOff);
}

QList<QScrollBar *> ContentScrollWatcher::watchedBars() const
{
    QList<QScrollBar *> out;
    for (const QPointer<QScrollBar> &bar : m_bars)
        if (bar)
            out.append(bar);
    return out;
}

bool ContentScrollWatcher::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Wheel && m_viewports.contains(watched)) {
        auto *area = qobject_cast<QAbstractScrollArea *>(watched->parent());
        const QScrollBar *bar = area ? area->verticalScrollBar() : nullptr;
        // At the minimum the bar's value cannot drop, so valueChanged stays silent; the upward
        // wheel is reported here with delta 0 instead.
        if (bar && static_cast<QWheelEvent *>(event)->angleDelta().y() > 0 && bar->value() <= bar->minimum()
            && m_onScroll)
            m_onScroll(0, bar->value());
        // Not consumed, so the scroll area still handles the wheel itself.
        return false;
    }
    // A child moved in whole is looked at now; one still being built (made with its parent) is
    // looked at again once the event loop comes back.
    if (event->type() == QEvent::ChildAdded && static_cast<QChildEvent *>(event)->child()->isWidgetType()) {
        // During its base constructor a scroll area still casts as a plain QWidget and lands among
        // the containers. The later scan hooks it all the same, because the cast is tried before
        // the container check.
        scan();
        scheduleScan();
    }
    return QObject::eventFilter(watched, event);
}

void ContentScrollWatcher::scheduleScan()
{
    m_scanLater.request();
}

// Walks the view's widgets down to the first scroll area on each branch; what a scroll area
// holds is deeper than depth 0 and is not walked.
void ContentScrollWatcher::scan()
{
    if (!m_view)
        return;
    QList<QWidget *> pending{m_view};
    while (!pending.isEmpty()) {
        QWidget *w = pending.takeFirst();
        if (auto *area = qobject_cast<QAbstractScrollArea *>(w)) {
            if (scrollsVertically(area))
                hook(area);
            continue;
        }
        if (!m_containers.contains(w)) {
            m_containers.insert(w);
            w->installEventFilter(this);
            // The address must leave the set, or a new widget allocated at the same place would
            // pass for known and get no filter.
            connect(w, &QObject::destroyed, this, [this, w] { m_containers.remove(w); });
        }
        for (QObject *child : w->children())
            if (child->isWidgetType())
                pending.append(static_cast<QWidget *>(child));
    }
}

void ContentScrollWatcher::hook(QAbstractScrollArea *area)
{
    QScrollBar *bar = area->verticalScrollBar();
    // Repeated scans reach the same area again; a second connection would report each move twice.
    for (const QPointer<QScrollBar> &known : m_bars)
        if (known == bar)
            return;
    m_bars.append(bar);
    QWidget *viewport = area->viewport();
    m_viewports.insert(viewport);
    viewport->installEventFilter(this);
    connect(viewport, &QObject::destroyed, this, [this, viewport] { m_viewports.remove(viewport); });
    // Each bar has its own last position, shared with the lambda. Going from 120 to 90 reports
    // delta -30 and pixels 90.
    auto last = std::make_shared<int>(bar->value());
    connect(bar, &QScrollBar::valueChanged, this, [this, last](int value) {
        const int delta = value - *last;
        *last = value;
        if (m_onScroll)
            m_onScroll(delta, value);
    });
}

} // namespace tavimo
