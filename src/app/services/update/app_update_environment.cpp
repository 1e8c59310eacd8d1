/*
 * Connects the update flow to the real application. Each makeService() call builds a service with
 * a client of its own.
 */
#include "app/services/update/app_update_environment.h"

#include "app/services/update/app_update_service.h"
#include "app/desktop_url_launcher.h"
#include "core/app_config.h"
#include "core/clock.h"
#include "server_api/network/tavimo_http_client_factory.h"

#include <QCoreApplication>

namespace tavimo {

AppUpdateEnvironment AppUpdateEnvironment::standard()
{
    // Static because the environment keeps only its address, and a flow may use that long after
    // this function returns.
    static DesktopUrlLauncher browser;
    const AppConfig &config = AppConfig::current();
    AppUpdateEnvironment env;
    env.makeService = [owner = config.repoOwner(), name = config.repoName()] {
        return std::make_unique<AppUpdateService>(TavimoHttpClientFactory::createClient(), owner, name);
    };
    env.urlLauncher = &browser;
    env.clock = &Clock::system();
    env.exitApplication = [] { QCoreApplication::exit(0); };
    env.repoUrl = config.repoUrl();
    return env;
}

} // namespace tavimo
