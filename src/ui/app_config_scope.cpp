/*
 * Serves one AppConfig to the widgets below its host. of() finds the nearest scope and registers
 * the caller as a dependant; setConfig() swaps the value before notifying, so dependants read the
 * new one.
 */
#include "ui/app_config_scope.h"

#include <stdexcept>

namespace tavimo {

AppConfigScope::AppConfigScope(QWidget *host, AppConfig config)
    : InheritedScope(host), m_config(std::move(config))
{
}

void AppConfigScope::setConfig(AppConfig config)
{
    const AppConfig old = std::exchange(m_config, std::move(config));
    if (updateShouldNotify(old))
        notifyDependants();
}

const AppConfig &AppConfigScope::of(const QWidget *context)
{
    AppConfigScope *scope = nearest<AppConfigScope>(context);
    if (!scope)
        throw std::logic_error("AppConfigScope.of() called with a context that has no AppConfigScope");
    scope->addDependant(context);
    return scope->config();
}

} // namespace tavimo
