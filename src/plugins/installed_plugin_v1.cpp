/*
 * Converts one installed-plugin record to JSON text and back, checking it only on the way in.
 * Reading tells a wrong type from a missing required member by the exception it throws; writing
 * puts the text together by hand, which fixes the member order.
 */
#include "plugins/installed_plugin_v1.h"

#include "plugins/plugin_install_exception.h"
#include "plugins/plugin_json.h"

#include <QCborMap>

namespace tavimo {

InstalledPluginV1 InstalledPluginV1::fromJson(const QCborValue &json)
{
    if (!json.isMap())
        throw PluginInstallException(QStringLiteral("已安装插件数据损坏（不是对象）"));
    const QCborMap o = json.toMap();
    InstalledPluginV1 p;
    p.id = pluginJsonText(o.value(QStringLiteral("id")), u"id");
    p.version = pluginJsonText(o.value(QStringLiteral("version")), u"version");
    p.manifestUrl = pluginJsonText(o.value(QStringLiteral("manifestUrl")), u"manifestUrl");
    if (p.id.isEmpty() || p.version.isEmpty() || p.manifestUrl.isEmpty())
        throw PluginInstallException(QStringLiteral("已安装插件数据损坏（字段缺失）"));
    // Only these two members have defaults: a record without them reads as enabled and installed
    // at 0. A wrong type still throws.
    p.enabled = pluginJsonBool(o.value(QStringLiteral("enabled")), u"enabled").value_or(true);
    p.installedAtMs = pluginJsonInt(o.value(QStringLiteral("installedAtMs")), u"installedAtMs").value_or(0);
    return p;
}

QString InstalledPluginV1::toJsonText() const
{
    return u"{\"id\":" + pluginJsonQuote(id) + u",\"version\":" + pluginJsonQuote(version)
        + u",\"manifestUrl\":" + pluginJsonQuote(manifestUrl) + u",\"enabled\":"
        + (enabled ? u"true" : u"false") + u",\"installedAtMs\":" + QString::number(installedAtMs) + u'}';
}

InstalledPluginV1 InstalledPluginV1::withEnabled(bool on) const
{
    InstalledPluginV1 copy = *this;
    copy.enabled = on;
    return copy;
}

} // namespace tavimo
