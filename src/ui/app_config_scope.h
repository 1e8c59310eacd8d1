#pragma once

#include "core/app_config.h"
#include "ui/inherited_scope.h"

namespace tavimo {

// The build's configuration, placed once around the application view.
class AppConfigScope : public InheritedScope
{
    Q_OBJECT
public:
    AppConfigScope(QWidget *host, AppConfig config);

    const AppConfig &config() const { return m_config; }
    // Dependants hear of a replacement only when the configuration is not equal to the old one.
    void setConfig(AppConfig config);
    bool updateShouldNotify(const AppConfig &old) const { return !(m_config == old); }

    // The configuration of the nearest scope, with the context registered as its dependant.
    // Every view lies under the root's scope; a lookup outside any scope is a programming
    // error and throws std::logic_error.
    static const AppConfig &of(const QWidget *context);

private:
    AppConfig m_config;
};

} // namespace tavimo
