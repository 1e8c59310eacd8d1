/*
 * Stores back actions as child objects of widgets and finds them by climbing the parent chain.
 * bind() keeps one binding per widget, invoke() runs the nearest one upwards, and invokeOnRoute()
 * first tries the focus, then the views inside the route, and finally invoke() from the route.
 */
#include "app/services/app_back_intent.h"

namespace tavimo {

namespace {
// The binding lives as a direct child object of the view it belongs to, so it goes with it.
class AppBackBinding : public QObject
{
    Q_OBJECT
public:
    AppBackBinding(QWidget *host, AppBackIntent::Action action) : QObject(host), action(std::move(action)) {}
    AppBackIntent::Action action;
};
} // namespace

void AppBackIntent::bind(QWidget *host, Action action)
{
    // Searching deeper than direct children would find, and overwrite, the binding of a nested
    // view.
    if (auto *existing = host->findChild<AppBackBinding *>(QString(), Qt::FindDirectChildrenOnly)) {
        existing->action = std::move(action);
        return;
    }
    new AppBackBinding(host, std::move(action));
}

bool AppBackIntent::invoke(QWidget *context)
{
    for (QWidget *w = context; w; w = w->parentWidget()) {
        if (auto *binding = w->findChild<AppBackBinding *>(QString(), Qt::FindDirectChildrenOnly)) {
            // A copy: the action may rebuild the view that holds the binding.
            const Action action = binding->action;
            action();
            return true;
        }
    }
    return false;
}

bool AppBackIntent::invokeOnRoute(QWidget *route, QWidget *focus)
{
    const auto run = [](AppBackBinding *binding) {
        const Action action = binding->action;
        action();
        return true;
    };
    // A widget is not its own ancestor, so focus on the route itself needs the separate
    // comparison.
    if (focus && (focus == route || route->isAncestorOf(focus))) {
        for (QWidget *w = focus; w; w = w->parentWidget()) {
            if (auto *binding = w->findChild<AppBackBinding *>(QString(), Qt::FindDirectChildrenOnly))
                return run(binding);
            // Checked after the lookup, so the route's own binding still counts but nothing above
            // it does.
            if (w == route)
                break;
        }
    }
    AppBackBinding *outermost = nullptr;
    int outermostDepth = 0;
    for (AppBackBinding *binding : route->findChildren<AppBackBinding *>()) {
        auto *host = static_cast<QWidget *>(binding->parent());
        // Skips views hidden within the route, such as pages of a stack that are not on show.
        if (!host->isVisibleTo(route))
            continue;
        int depth = 0;
        for (QWidget *w = host; w != route; w = w->parentWidget())
            ++depth;
        // With hosts at depths 3, 1 and 1, the first one found at depth 1 wins.
        if (!outermost || depth < outermostDepth) {
            outermost = binding;
            outermostDepth = depth;
        }
    }
    if (outermost)
        return run(outermost);
    return invoke(route);
}

} // namespace tavimo

#include "app_back_intent.moc"
