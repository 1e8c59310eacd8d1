#pragma once

#include "app/desktop_ui/models/desktop_ui_language.h"
#include "server_api/services/media_item.h"
#include "state/server_profile.h"

#include <QCoroTask>
#include <QHash>
#include <QMap>
#include <QObject>

#include <memory>
#include <optional>

namespace tavimo {

class AppState;

// Finds movies and series by name on the active server or, with aggregate search on, on every
// saved server fit to be asked, and gathers the hits into one group per work.
class DesktopSearchController : public QObject
{
    Q_OBJECT
public:
    enum class SortMode { episodeCountDesc, bitrateDesc };

    struct Hit
    {
        ServerProfile server;
        MediaItem item;
    };
    struct WorkGroup
    {
        QString title;
        QString type;
        std::optional<int> year;
        QList<Hit> hits;
    };
    struct SeriesMeta
    {
        qint64 episodeCount = 0;
        std::optional<double> bitrateBps;
    };

    static constexpr int searchLimit = 40;

    DesktopSearchController(AppState &appState, DesktopUiLanguage language, QObject *parent = nullptr);

    AppState &appState() const { return m_appState; }
    DesktopUiLanguage language() const { return m_language; }
    void setLanguage(DesktopUiLanguage language) { m_language = language; }
    QString pick(const QString &english, const QString &chinese) const;

    QCoro::Task<> search(QString query);
    // Flips aggregate search and searches again with the current query.
    void toggleAggregateSearch();
    void setSortMode(SortMode mode);

    bool loading() const { return m_loading; }
    const std::optional<QString> &error() const { return m_error; }
    const QList<WorkGroup> &groups() const { return m_groups; }
    // Server id -> failure text, in the order the failures were recorded.
    const QList<std::pair<QString, QString>> &serverErrors() const { return m_serverErrors; }
    const QString &query() const { return m_query; }
    bool aggregate() const { return m_aggregate; }
    SortMode sortMode() const { return m_sortMode; }

    // ---- Work keys
    static QString workKeyFor(const MediaItem &item);
    static QString providerKey(const QMap<QString, QString> &providerIds);
    static QString normalizeTitle(const QString &text);
    static std::optional<int> yearOf(const MediaItem &item);
    static std::optional<int> seasonFromTitle(const QString &text);
    static QList<WorkGroup> buildGroups(const QList<Hit> &hits);

    // ---- Series metadata: one fetch per server and series for the controller's life.
    static QString metaKey(const QString &serverId, const QString &itemId) { return serverId + u':' + itemId; }
    void resolveSeriesMeta(const ServerProfile &server, const QString &seriesId);
    // Absent: nothing cached (not fetched, running or failed); a held none: the server gave no access.
    std::optional<std::optional<SeriesMeta>> cachedMeta(const QString &key) const;
    bool metaRequested(const QString &key) const { return m_metaStarted.contains(key); }

    // ---- Metrics and orders
    static std::optional<double> bitrateOf(const MediaItem &item);
    double bitrateBpsOfHit(const Hit &hit) const;
    double groupBitrateBps(const WorkGroup &group) const;
    qint64 episodeCountOfHit(const Hit &hit) const;
    qint64 groupEpisodeCount(const WorkGroup &group) const;
    QList<WorkGroup> sortedGroups(const QList<WorkGroup> &groups) const;
    // Starts the metadata of a series group's hits.
    QList<Hit> sortedHits(const WorkGroup &group);

signals:
    void changed();

private:
    QCoro::Task<> searchServer(ServerProfile server, QString query, std::shared_ptr<QList<Hit>> hits,
                               std::shared_ptr<QList<std::pair<QString, QString>>> errors);
    QCoro::Task<> fetchSeriesMeta(ServerProfile server, QString seriesId, QString key);

    AppState &m_appState;
    DesktopUiLanguage m_language;
    bool m_loading = false;
    std::optional<QString> m_error;
    QList<WorkGroup> m_groups;
    QList<std::pair<QString, QString>> m_serverErrors;
    int m_searchSeq = 0;
    QString m_query;
    bool m_aggregate = false;
    SortMode m_sortMode = SortMode::episodeCountDesc;
    QSet<QString> m_metaStarted;
    QHash<QString, std::optional<SeriesMeta>> m_metaCache;
};

} // namespace tavimo
