#pragma once

#include <QHash>
#include <QList>
#include <QPointer>
#include <QWidget>

namespace tavimo {

// A view that wants to know when its page route is covered or shown again.
class RouteAware
{
public:
    virtual ~RouteAware() = default;
    virtual void didPush() {}
    virtual void didPop() {}
    // Another route was pushed over this one.
    virtual void didPushNext() {}
    // The route over this one was popped.
    virtual void didPopNext() {}
};

// The process-wide observer of the root navigator's page routes (appRouteObserver); the
// playback pages subscribe to it with their own route.
class AppRouteObserver
{
public:
    static AppRouteObserver &instance();

    // Subscribing tells the subscriber at once that its route was pushed.
    void subscribe(RouteAware *subscriber, QWidget *route);
    void unsubscribe(RouteAware *subscriber);

    // What the root navigator reports.
    void didPush(QWidget *route, QWidget *previous);
    void didPop(QWidget *route, QWidget *current);

private:
    QList<RouteAware *> subscribersOf(const QWidget *route) const;

    QHash<const QWidget *, QList<RouteAware *>> m_subscribers;
};

} // namespace tavimo
