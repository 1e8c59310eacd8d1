/*
 * Keeps the playback choices in memory as a map from server id to series id and stores the whole
 * map as one JSON text. load() fills the map and the getters read from it. The three index setters
 * go through setSeriesIndex(), which changes one field, and setSeriesPlaybackOverride(), which
 * updates the map, calls persist() and then notifies. replaceAll() changes only the memory, so
 * persist() has to follow it.
 */
#include "state/series_playback_overrides.h"

#include "core/errors.h"
#include "core/ordered_json_object.h"
#include "core/settings_store.h"
#include "core/trim_text.h"
#include "state/state_text.h"
#include "state/stored_settings.h"

#include <QJsonObject>

namespace tavimo {

SeriesPlaybackOverrides::SeriesPlaybackOverrides(SettingsStore &store, StoredSettings &stored,
                                                 std::function<void()> notify)
    : m_store(store), m_stored(stored), m_notify(std::move(notify))
{
}

void SeriesPlaybackOverrides::load()
{
    // Cleared before reading, so a missing, blank or undecodable text leaves no choices rather
    // than the old ones.
    m_overrides.clear();
    const QString text = m_store.getString(storeKey).value_or(QString());
    if (trimText(text).isEmpty())
        return;
    const std::optional<QJsonValue> decoded = state_text::decodeStoredJson(text);
    if (!decoded || !decoded->isObject())
        return;
    const QJsonObject servers = decoded->toObject();
    for (auto server = servers.begin(); server != servers.end(); ++server) {
        // A malformed entry ends the reading; what was read before it stays.
        if (!server.value().isObject())
            return;
        const QString serverId = trimText(server.key());
        const QJsonObject series = server.value().toObject();
        QMap<QString, SeriesPlaybackOverride> overrides;
        for (auto entry = series.begin(); entry != series.end(); ++entry) {
            if (!entry.value().isObject()) {
                // Saves the series already read for this server before stopping. If the second
                // series of server B is malformed, server A and B's first series stay, and what
                // follows in key order is not read.
                if (!serverId.isEmpty() && !overrides.isEmpty())
                    m_overrides.insert(serverId, overrides);
                return;
            }
            const QString seriesId = trimText(entry.key());
            const SeriesPlaybackOverride value = SeriesPlaybackOverride::fromJson(entry.value().toObject());
            // Blank ids and choices with no index set are not kept, as the lookups would find
            // nothing useful in them.
            if (!seriesId.isEmpty() && !value.isEmpty())
                overrides.insert(seriesId, value);
        }
        if (!serverId.isEmpty() && !overrides.isEmpty())
            m_overrides.insert(serverId, overrides);
    }
}

void SeriesPlaybackOverrides::persist()
{
    bool ok = true;
    // An empty map removes the key instead of storing an empty object; load() reads both the same
    // way.
    if (m_overrides.isEmpty()) {
        ok = m_store.remove(storeKey);
    } else {
        OrderedJsonObject servers;
        for (auto server = m_overrides.cbegin(); server != m_overrides.cend(); ++server) {
            OrderedJsonObject series;
            for (auto entry = server->cbegin(); entry != server->cend(); ++entry)
                series.insert(entry.key(), entry->toJson());
            servers.insert(server.key(), series);
        }
        ok = m_store.setString(storeKey, servers.toCompactJson());
    }
    // The throw reaches the caller of the setter or of the import, so a refused write does not
    // pass unnoticed.
    if (!ok)
        throw AppError(m_stored.notSavedText(storeKey));
}

std::optional<SeriesPlaybackOverride> SeriesPlaybackOverrides::seriesPlaybackOverride(const QString &serverId,
                                                                                      const QString &seriesId) const
{
    // Ids are trimmed as load() trims them, so a padded id finds its entry.
    const QString server = trimText(serverId);
    const QString series = trimText(seriesId);
    if (server.isEmpty() || series.isEmpty())
        return std::nullopt;
    const auto byServer = m_overrides.constFind(server);
    if (byServer == m_overrides.cend())
        return std::nullopt;
    const auto entry = byServer->constFind(series);
    return entry == byServer->cend() ? std::nullopt : std::optional<SeriesPlaybackOverride>(*entry);
}

std::optional<int> SeriesPlaybackOverrides::seriesMediaSourceIndex(const QString &serverId, const QString &seriesId) const
{
    // None can mean that no choice is stored for the series, or that the stored choice leaves this
    // field open.
    const auto value = seriesPlaybackOverride(serverId, seriesId);
    return value ? value->mediaSourceIndex : std::nullopt;
}

std::optional<int> SeriesPlaybackOverrides::seriesAudioStreamIndex(const QString &serverId, const QString &seriesId) const
{
    const auto value = seriesPlaybackOverride(serverId, seriesId);
    return value ? value->audioStreamIndex : std::nullopt;
}

std::optional<int> SeriesPlaybackOverrides::seriesSubtitleStreamIndex(const QString &serverId, const QString &seriesId) const
{
    const auto value = seriesPlaybackOverride(serverId, seriesId);
    return value ? value->subtitleStreamIndex : std::nullopt;
}

QCoro::Task<> SeriesPlaybackOverrides::setSeriesMediaSourceIndex(std::optional<int> index, QString serverId,
                                                                QString seriesId)
{
    // A source index below zero names no source.
    const std::optional<int> source = index && *index >= 0 ? index : std::nullopt;
    // The member pointer tells setSeriesIndex() which of the three fields to change.
    co_await setSeriesIndex(&SeriesPlaybackOverride::mediaSourceIndex, source, serverId, seriesId);
}

QCoro::Task<> SeriesPlaybackOverrides::setSeriesAudioStreamIndex(std::optional<int> index, QString serverId,
                                                                QString seriesId)
{
    // Passed on without a range check, unlike the source index.
    co_await setSeriesIndex(&SeriesPlaybackOverride::audioStreamIndex, index, serverId, seriesId);
}

QCoro::Task<> SeriesPlaybackOverrides::setSeriesSubtitleStreamIndex(std::optional<int> index, QString serverId,
                                                                   QString seriesId)
{
    // Negative values must pass here, because -1 means that subtitles are off.
    co_await setSeriesIndex(&SeriesPlaybackOverride::subtitleStreamIndex, index, serverId, seriesId);
}

QCoro::Task<> SeriesPlaybackOverrides::setSeriesIndex(std::optional<int> SeriesPlaybackOverride::*field,
                                                     std::optional<int> index, QString serverId, QString seriesId)
{
    const QString server = trimText(serverId);
    const QString series = trimText(seriesId);
    if (server.isEmpty() || series.isEmpty())
        co_return;
    // Starts from the stored choice so that the other two fields survive. With source 0 and audio
    // 2 stored, setting subtitles to -1 gives 0, 2, -1.
    SeriesPlaybackOverride next = seriesPlaybackOverride(server, series).value_or(SeriesPlaybackOverride{});
    next.*field = index;
    auto overrideUpdate = setSeriesPlaybackOverride(server, series, next);
    co_await std::move(overrideUpdate);
}

QCoro::Task<> SeriesPlaybackOverrides::setSeriesPlaybackOverride(QString serverId, QString seriesId,
                                                                SeriesPlaybackOverride next)
{
    // An unchanged choice causes neither a write nor a notification. A series without an entry
    // counts as an empty choice, so clearing a field that was never set also ends here. The ids
    // must arrive trimmed, since they are used as map keys below.
    if (seriesPlaybackOverride(serverId, seriesId).value_or(SeriesPlaybackOverride{}) == next)
        co_return;
    // Clearing the last index removes the series, and removing the last series removes the server,
    // so that persist() can see an empty map and drop the key.
    if (next.isEmpty()) {
        auto byServer = m_overrides.find(serverId);
        if (byServer != m_overrides.end()) {
            byServer->remove(seriesId);
            if (byServer->isEmpty())
                m_overrides.erase(byServer);
        }
    } else {
        m_overrides[serverId].insert(seriesId, next);
    }
    // Comes after the change because the whole map is written. Listeners are told only once the
    // write has succeeded.
    persist();
    m_notify();
}

} // namespace tavimo
