#pragma once

#include "plugins/plugin_target.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QUrl>

#include <optional>

class QCborValue;

namespace tavimo {

// One rule of a source's blocked.json.
struct BlockRule
{
    QString id;
    std::optional<QSet<QString>> versions; // absent: every version; "*" also
    std::optional<QSet<QString>> targets;  // absent: every target; "*" also
    std::optional<QString> reason;

    // Rule items: a text id, or an object with id/pluginId, versions/version, targets/target,
    // reason. Nothing for anything else or an empty id.
    static std::optional<BlockRule> tryFromJson(const QCborValue &json);
    // Exact, case-sensitive comparisons.
    bool matches(const QString &pluginId, const QString &version, PluginTarget target) const;
};

// Reads the accepted shapes of blocked.json; throws PluginInstallException "blocked.json 格式无法识别".
QList<BlockRule> parseBlockRules(const QCborValue &json);

// The blocked list next to the source's "plugins" folder, or nothing when the URL has none.
std::optional<QUrl> deriveBlockedUrl(const QUrl &manifestUrl);

} // namespace tavimo
