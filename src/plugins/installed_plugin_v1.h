#pragma once

#include <QString>

class QCborValue;

namespace tavimo {

// One installed plugin as the settings store keeps it; a change makes a new record.
struct InstalledPluginV1
{
    QString id;
    QString version;
    QString manifestUrl; // normalised, without fragment
    bool enabled = true;
    qint64 installedAtMs = 0;

    // Throws PluginInstallException for a damaged record, PluginJsonTypeError for wrong types.
    static InstalledPluginV1 fromJson(const QCborValue &json);
    // {"id","version","manifestUrl","enabled","installedAtMs"}, members in that order.
    QString toJsonText() const;

    InstalledPluginV1 withEnabled(bool on) const;
    bool operator==(const InstalledPluginV1 &) const = default;
};

} // namespace tavimo
