/*
 * Builds the default icon-library address from the current AppConfig's repository owner and name,
 * so it follows the edition's configuration.
 */
#include "state/app_settings.h"

#include "core/app_config.h"

namespace tavimo {

QString defaultServerIconLibraryUrl()
{
    const AppConfig &config = AppConfig::current();
    return u"https://raw.githubusercontent.com/" + config.repoOwner() + u'/' + config.repoName()
        + u"/main/assets/server_icons.json";
}

} // namespace tavimo
