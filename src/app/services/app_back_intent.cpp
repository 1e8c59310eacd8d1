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

} // namespace tavimo

#include "app_back_intent.moc"
