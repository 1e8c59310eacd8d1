/*
 * Forwards the navigator's push and pop reports to the views subscribed to the route concerned.
 * Subscribers are held as plain pointers, so each must unsubscribe before it is destroyed.
 */
#include "app/services/app_route_observer.h"

namespace tavimo {

AppRouteObserver &AppRouteObserver::instance()
{
    static AppRouteObserver observer;
    return observer;
}

void AppRouteObserver::subscribe(RouteAware *subscriber, QWidget *route)
{
    QList<RouteAware *> &list = m_subscribers[route];
    // A repeated subscription to the same route is ignored and brings no second didPush().
    if (list.contains(subscriber))
        return;
    list.append(subscriber);
    subscriber->didPush();
}

void AppRouteObserver::unsubscribe(RouteAware *subscriber)
{
    for (auto it = m_subscribers.begin(); it != m_subscribers.end();) {
        it->removeAll(subscriber);
        it = it->isEmpty() ? m_subscribers.erase(it) : std::next(it);
    }
}

QList<RouteAware *> AppRouteObserver::subscribersOf(const QWidget *route) const
{
    // Returns a copy, so the notifying loops keep a fixed list even if a callback changes the
    // subscriptions.
    return route ? m_subscribers.value(route) : QList<RouteAware *>();
}

void AppRouteObserver::didPush(QWidget *, QWidget *previous)
{
    for (RouteAware *subscriber : subscribersOf(previous))
        subscriber->didPushNext();
}

void AppRouteObserver::didPop(QWidget *route, QWidget *current)
{
    // The uncovered route hears of the pop before the removed one.
    for (RouteAware *subscriber : subscribersOf(current))
        subscriber->didPopNext();
    for (RouteAware *subscriber : subscribersOf(route))
        subscriber->didPop();
}

} // namespace tavimo
