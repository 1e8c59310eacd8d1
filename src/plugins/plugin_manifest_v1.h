#pragma once

#include "plugins/plugin_target.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

class QCborValue;

namespace tavimo {

// The parts of a plugin manifest live here with the manifest: they are only ever built by
// PluginManifestV1::fromBytes.

struct PluginEntryTargetV1
{
    QString script; // relative path of the entry script
    bool operator==(const PluginEntryTargetV1 &) const = default;
};

struct PluginEntryV1
{
    std::optional<PluginEntryTargetV1> tv;
    std::optional<PluginEntryTargetV1> mobile;
    std::optional<PluginEntryTargetV1> pc;

    // Throws PluginInstallException "插件不支持当前端：<target>" when the target has no entry.
    PluginEntryTargetV1 entryForTarget(PluginTarget target) const;
    const std::optional<PluginEntryTargetV1> &member(PluginTarget target) const;
};

struct PluginNetworkPermissionV1
{
    bool enabled = false;
    QStringList domains; // trimmed, blanks dropped, order and duplicates kept
};

struct PluginPermissionsV1
{
    PluginNetworkPermissionV1 network;
};

struct PluginFileEntryV1
{
    QString path;
    qint64 size = 0;
    QString sha256; // 64 lower-case hexadecimal characters
};

struct PluginPageContributionV1
{
    QString id;
    QString title;
    QString route;
    QList<PluginTarget> targets;
    QString render;
    QString onEvent;
    std::optional<QString> icon;
};

// Slot ids of the host's interface version 1.
inline constexpr QStringView pluginSlotIdsV1[] = {
    u"home.feed.beforeSections", u"home.feed.afterSections", u"detail.hero.actions",
    u"detail.sections.bottom", u"player.appbar.trailing"};

struct PluginSlotContributionV1
{
    QString id;
    QString slotId;
    QList<PluginTarget> targets;
    QString render;
    QString onEvent;
    qint64 priority = 0;
};

struct PluginContributionsV1
{
    QList<PluginPageContributionV1> pages;
    QList<PluginSlotContributionV1> slotContributions; // "slots" is a Qt keyword

    // Needs the manifest's targets, which contributions without their own take.
    static PluginContributionsV1 fromJson(const QCborValue &json, const QList<PluginTarget> &manifestTargets);
};

class PluginManifestV1
{
public:
    // Validates every rule in order; throws PluginInstallException (or PluginJsonTypeError for a
    // member of the wrong JSON type).
    static PluginManifestV1 fromBytes(const QByteArray &bytes);

    QString id;
    QString name;
    QString description;
    QString version;
    QString minHostVersion;
    QList<PluginTarget> targets; // in the order first named
    PluginEntryV1 entry;
    PluginPermissionsV1 permissions;
    QList<PluginFileEntryV1> files;
    PluginContributionsV1 contributions;

private:
    PluginManifestV1() = default;
};

} // namespace tavimo
