/*
 * Keeps a list of routes in step with a stacked layout, whose current widget is the last route's
 * page. Opening a page appends its route, shows it and suspends a coroutine on the route's
 * completion. Popping takes the route off, reveals the page beneath and fires the completion,
 * which hands the result to whoever awaited the open.
 */
#include "ui/navigator.h"

#include "ui/desktop_page_route.h"

#include <QCoroSignal>
#include <QStackedLayout>

namespace tavimo {

// Fires once, when its route leaves the navigator.
class Navigator::Completion : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
signals:
    void completed(const QVariant &value);
};

Navigator::Navigator(QWidget *home, QWidget *parent) : QWidget(parent), m_stack(new QStackedLayout(this))
{
    m_stack->setContentsMargins(0, 0, 0, 0);
    m_stack->addWidget(home);
    m_routes.append(Route{home, nullptr});
}

Navigator::~Navigator()
{
    // Popped pages' awaiters must not wait for ever when the whole stack goes at once.
    const QList<Route> routes = m_routes;
    // Emptied before anything is signalled, so top(), home() and depth() already report no routes
    // to code that runs meanwhile.
    m_routes.clear();
    for (const Route &route : routes) {
        if (route.completion) {
            // The awaiter resumes from the event loop, so the completion must outlive this.
            route.completion->setParent(nullptr);
            emit route.completion->completed(QVariant());
            route.completion->deleteLater();
        }
    }
}

QWidget *Navigator::top() const { return m_routes.isEmpty() ? nullptr : m_routes.last().page.data(); }

QWidget *Navigator::home() const { return m_routes.isEmpty() ? nullptr : m_routes.first().page.data(); }

QCoro::Task<QVariant> Navigator::open(QWidget *page, PageRoute route)
{
    if (!route.desktop)
        return push(page);
    QPixmap below;
    if (QWidget *shown = top(); shown && shown->isVisible())
        below = shown->grab();
    return push(new DesktopPageRoute(page, *route.desktop, std::move(below)));
}

QCoro::Task<QVariant> Navigator::push(QWidget *page)
{
    QWidget *previous = top();
    auto *completion = new Completion(this);
    m_routes.append(Route{page, completion});
    m_stack->addWidget(page);
    m_stack->setCurrentWidget(page);
    page->setFocus();
    emit routePushed(page, previous);
    // QCoro tasks start at once, so everything above has run by the time the caller holds its
    // task.
    const QVariant value = co_await qCoro(completion, &Completion::completed);
    co_return value;
}

bool Navigator::maybePop(const QVariant &result)
{
    if (m_routes.size() <= 1)
        return false;
    if (auto *guard = dynamic_cast<RouteWillPop *>(top()); guard && !guard->willPop())
        return false;
    pop(result);
    return true;
}

void Navigator::popUntilFirst()
{
    while (m_routes.size() > 1)
        pop(QVariant());
}

// Needs a route above the home route, whose completion is null; both callers check the size first.
void Navigator::pop(const QVariant &result)
{
    const Route route = m_routes.takeLast();
    // The leaving page is still the stack's current widget at this point, so its exit picture can
    // show it as it stood.
    if (auto *exit = dynamic_cast<RouteExitTransition *>(route.page.data()); exit && isVisible())
        exit->playExit(this);
    QWidget *current = top();
    if (current)
        m_stack->setCurrentWidget(current);
    if (route.page) {
        // removeWidget leaves the page a living child of the navigator, so it must be hidden;
        // deferred deletion keeps it valid for directly connected routePopped slots.
        m_stack->removeWidget(route.page);
        route.page->hide();
        route.page->deleteLater();
    }
    emit routePopped(route.page, current);
    emit route.completion->completed(result);
    route.completion->deleteLater();
}

NavigatorKey &rootNavigatorKey()
{
    static NavigatorKey key;
    return key;
}

Navigator *enclosingNavigator(QWidget *widget)
{
    for (QWidget *w = widget; w; w = w->parentWidget())
        if (auto *navigator = qobject_cast<Navigator *>(w))
            return navigator;
    return nullptr;
}

QWidget *enclosingRoute(QWidget *widget)
{
    // Pages are direct children of their navigator, so the test is on the parent; with nested
    // navigators the innermost route wins.
    for (QWidget *w = widget; w; w = w->parentWidget())
        if (qobject_cast<Navigator *>(w->parentWidget()))
            return w;
    return nullptr;
}

} // namespace tavimo

#include "navigator.moc"
