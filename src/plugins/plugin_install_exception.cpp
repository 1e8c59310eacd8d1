/*
 * Puts the type name in front of a plugin installation error's message.
 */
#include "plugins/plugin_install_exception.h"

namespace tavimo {

QString PluginInstallException::textForm(const QString &message)
{
    return u"PluginInstallException: " + message;
}

} // namespace tavimo
