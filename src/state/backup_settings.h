#pragma once

#include "state/app_settings.h"
#include "core/ordered_json_object.h"

#include <QJsonObject>

#include <optional>

namespace tavimo {

// What reading a backup's settings object gives: the settings as the import will set them, and
// each secret that the document carries (a missing or null key leaves the stored secret alone).
struct BackupSettingsRead
{
    AppSettings settings;
    std::optional<QString> danmakuAppId;
    std::optional<QString> danmakuAppSecret;
    std::optional<QString> tmdbApiKey;
};

// The settings object ("data") of a backup document: every user setting, written in its fixed
// key order and read back tolerantly.
class BackupSettings
{
public:
    // Everything but the server section: "seriesPlaybackOverrides", "activeServerId" and
    // "servers" are added by the caller, in that order, after these keys.
    static OrderedJsonObject toJson(const AppSettings &settings, bool withSecrets);
    // Reads every row over `current`: the certificate setting and the time of the last update
    // check are not carried and stay as `current` holds them.
    static BackupSettingsRead read(const QJsonObject &data, const AppSettings &current);

    // Server and series keys trimmed, blank keys and non-objects skipped, each index an optional
    // integer; overrides without any index and servers without overrides dropped.
    static QJsonObject readSeriesPlaybackOverrides(const QJsonValue &value);
    static OrderedJsonObject seriesPlaybackOverridesJson(const QJsonObject &overrides);
};

} // namespace tavimo
