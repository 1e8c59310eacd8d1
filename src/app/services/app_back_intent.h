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
};

} // namespace tavimo
