#pragma once

#include "state/series_playback_override.h"

#include <QCoroTask>
#include <QMap>
#include <QString>

#include <functional>
#include <optional>

namespace tavimo {

class SettingsStore;
class StoredSettings;

// The media source, audio and subtitle choices kept per series of each saved server. Ids are
// trimmed; a blank server or series id reads none and changes nothing. A change writes the whole
// map (removing the key when it is empty) and notifies; a write the store refuses throws.
class SeriesPlaybackOverrides
{
public:
    static constexpr QLatin1StringView storeKey{"seriesPlaybackOverrides_v1"};
    using Map = QMap<QString, QMap<QString, SeriesPlaybackOverride>>;

    SeriesPlaybackOverrides(SettingsStore &store, StoredSettings &stored, std::function<void()> notify);

    std::optional<SeriesPlaybackOverride> seriesPlaybackOverride(const QString &serverId, const QString &seriesId) const;
    std::optional<int> seriesMediaSourceIndex(const QString &serverId, const QString &seriesId) const;
    std::optional<int> seriesAudioStreamIndex(const QString &serverId, const QString &seriesId) const;
    std::optional<int> seriesSubtitleStreamIndex(const QString &serverId, const QString &seriesId) const;
    QCoro::Task<> setSeriesMediaSourceIndex(std::optional<int> index, QString serverId, QString seriesId);
    QCoro::Task<> setSeriesAudioStreamIndex(std::optional<int> index, QString serverId, QString seriesId);
    QCoro::Task<> setSeriesSubtitleStreamIndex(std::optional<int> index, QString serverId, QString seriesId);
    const Map &all() const { return m_overrides; }

    // Reads the stored map; a malformed entry ends the reading and what was read before it stays.
    void load();
    // Replaces the map in memory (an import); persist() writes it.
    void replaceAll(Map overrides) { m_overrides = std::move(overrides); }
    void persist();

private:
    QCoro::Task<> setSeriesIndex(std::optional<int> SeriesPlaybackOverride::*field, std::optional<int> index,
                                 QString serverId, QString seriesId);
    QCoro::Task<> setSeriesPlaybackOverride(QString serverId, QString seriesId, SeriesPlaybackOverride next);

    SettingsStore &m_store;
    StoredSettings &m_stored;
    std::function<void()> m_notify;
    Map m_overrides;
};

} // namespace tavimo
