#pragma once

#include "plugins/plugin_target.h"

#include <QList>
#include <QString>

namespace tavimo {

// One plugin a registry offers, at its newest version.
struct PluginRegistryEntryV1
{
    QString id;
    QString name;
    QString description;
    QString version;     // always a valid version
    QString manifestUrl; // absolute
    QList<PluginTarget> targets; // empty: every target

    // The trimmed name, or the id when the name is blank.
    QString displayName() const;
    bool operator==(const PluginRegistryEntryV1 &) const = default;
};

} // namespace tavimo
