/*
 * Puts the class name in front of an exception's message.
 */
#include "plugins/plugin_runtime_exception.h"

namespace tavimo {

QString PluginRuntimeException::toString() const
{
    return u"PluginRuntimeException: " + message();
}

} // namespace tavimo
