#pragma once

#include <QWidget>

#include <functional>

namespace tavimo {

// The app-level back action (Escape, or a mouse side button bound to it). A view takes over
// back for its part of the interface by binding its own action; the binding nearest to the
// focused element wins, and the root view's binding is the fallback.
class AppBackIntent
{
public:
    using Action = std::function<void()>;

    // Binds the action to host for as long as host lives; replaces an earlier binding of host.
    static void bind(QWidget *host, Action action);
    // Runs the nearest binding at or above context; false when there is none.
    static bool invoke(QWidget *context);
    // Back on route, the page on show, with focus where the keyboard focus is (or null): the
    // nearest binding at or above focus inside route; when focus is elsewhere or nothing there
    // is bound, that of the outermost shown view bound inside route; else the nearest at or
    // above route. So a page's back works whatever holds the focus, or nothing.
    static bool invokeOnRoute(QWidget *route, QWidget *focus);
};

} // namespace tavimo
