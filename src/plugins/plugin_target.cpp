/*
 * Converts device targets to and from their texts; the parsing functions compare against
 * pluginTargetName, so both directions share one spelling.
 */
#include "plugins/plugin_target.h"

#include <QStringList>

namespace tavimo {

QString pluginTargetName(PluginTarget target)
{
    switch (target) {
    case PluginTarget::Tv:
        return QStringLiteral("tv");
    case PluginTarget::Mobile:
        return QStringLiteral("mobile");
    case PluginTarget::Pc:
        // Leaves the switch for the common return, which also covers a value outside the
        // enumerators.
        break;
    }
    return QStringLiteral("pc");
}

QString pluginTargetText(PluginTarget target)
{
    return u"PluginTarget." + pluginTargetName(target);
}

std::optional<PluginTarget> pluginTargetFromName(QStringView name)
{
    const QStringView trimmed = name.trimmed();
    for (PluginTarget target : allPluginTargets) {
        if (trimmed.compare(pluginTargetName(target), Qt::CaseInsensitive) == 0)
            return target;
    }
    return std::nullopt;
}

// " TV", "pc", "tv" and "x" give Tv and Pc: the repeat and the unknown text are dropped.
QList<PluginTarget> pluginTargetsFromNames(const QStringList &names)
{
    QList<PluginTarget> out;
    for (const QString &name : names) {
        if (auto target = pluginTargetFromName(name); target && !out.contains(*target))
            out.append(*target);
    }
    return out;
}

PluginTarget currentPluginTarget()
{
    return PluginTarget::Pc;
}

} // namespace tavimo
