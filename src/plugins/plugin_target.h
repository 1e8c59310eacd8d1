#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace tavimo {

// Device targets that manifests, market entries, blocked rules and slots are matched against.
enum class PluginTarget { Tv, Mobile, Pc };

inline constexpr PluginTarget allPluginTargets[] = {PluginTarget::Tv, PluginTarget::Mobile, PluginTarget::Pc};

// "tv", "mobile" or "pc": the JSON and message form.
QString pluginTargetName(PluginTarget target);
// "PluginTarget." followed by the name.
QString pluginTargetText(PluginTarget target);
// Trimmed and compared ignoring case; other texts name no target.
std::optional<PluginTarget> pluginTargetFromName(QStringView name);
// Known targets among the texts, each once, in the order first named.
QList<PluginTarget> pluginTargetsFromNames(const QStringList &names);

// The target this host runs as.
PluginTarget currentPluginTarget();

} // namespace tavimo
