#pragma once

#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QVariant>
#include <QWidget>

#include <optional>

class QStackedLayout;

namespace tavimo {

// How the desktop layout's page route moves a page in and out.
enum class DesktopPageTransitionStyle { push, fade, flip, stack };

// What a page stands in on the navigator: itself, or a desktop page route (ui/desktop_page_route.h)
// that animates it in and out in a transition style.
struct PageRoute
{
    std::optional<DesktopPageTransitionStyle> desktop;

    static PageRoute plain() { return {}; }
    static PageRoute desktopPage(DesktopPageTransitionStyle style) { return {style}; }
};

// A page that may refuse a system back (unsaved input, a player leaving full screen first).
class RouteWillPop
{
public:
    virtual ~RouteWillPop() = default;
    // False keeps the page on the navigator.
    virtual bool willPop() = 0;
};

// A route that animates its own leave: before it is taken off, it may lay a moving picture of
// itself over the navigator, above the page it reveals. The pop itself is not delayed.
class RouteExitTransition
{
public:
    virtual ~RouteExitTransition() = default;
    virtual void playExit(QWidget *over) = 0;
};

// A stack of pages, the top one shown. Pages are owned by the navigator from push to pop.
class Navigator : public QWidget
{
    Q_OBJECT
public:
    // The home page is the first route; it is never popped.
    explicit Navigator(QWidget *home, QWidget *parent = nullptr);
    // Completes every pending push with an empty value.
    ~Navigator() override;

    // Shows the page on top in the route; completes with the value it is popped with (empty when
    // the navigator goes first). A desktop route paints what the navigator showed before under
    // the page's entry.
    QCoro::Task<QVariant> open(QWidget *page, PageRoute route = PageRoute::plain());
    // A system back: pops the top route unless it is the last one or refuses. True when popped.
    bool maybePop(const QVariant &result = {});
    // Pops every route above the first.
    void popUntilFirst();

    int depth() const { return int(m_routes.size()); }
    QWidget *top() const;
    QWidget *home() const;

signals:
    // previous is the route that was on top before, or nullptr for the first route.
    void routePushed(QWidget *route, QWidget *previous);
    // current is the route that is on top again.
    void routePopped(QWidget *route, QWidget *current);

private:
    class Completion;
    struct Route
    {
        QPointer<QWidget> page;
        Completion *completion = nullptr; // null for the home route
    };
    QCoro::Task<QVariant> push(QWidget *route);
    void pop(const QVariant &result);

    QStackedLayout *m_stack;
    QList<Route> m_routes;
};

// A stable handle on whichever navigator currently stands in one place of the interface; the
// navigator behind it may be rebuilt.
struct NavigatorKey
{
    QPointer<Navigator> current;
};

// The key of the root navigator: made on first use and kept for the whole process.
NavigatorKey &rootNavigatorKey();

// The navigator a widget stands in: the widget itself when it is one, else the nearest of its
// parents; null when it stands in none (not yet shown, or already taken off).
Navigator *enclosingNavigator(QWidget *widget);
// The route a widget stands in: the widget itself or the one of its parents that a navigator
// holds; null when it stands in none.
QWidget *enclosingRoute(QWidget *widget);

} // namespace tavimo
