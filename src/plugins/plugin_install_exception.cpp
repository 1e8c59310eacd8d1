#include "plugins/plugin_install_exception.h"

namespace tavimo {

QString PluginInstallException::toString() const
{
    return u"PluginInstallException: " + message();
}

} // namespace tavimo
