#pragma once

#include "app/pages/library/library_items_prefs.h"
#include "app/pages/library/library_items_query.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QStringList>

#include <optional>

namespace tavimo {

class AppState;
class Clock;
struct ServerAccess;

// The genre and year lists one library offers its filters: restored from the stored cache,
// refreshed from the server when stale or when the library changed, the years scanned from the
// items when the server names none. The lists follow the item types of the filters in force.
class LibraryFilterLists : public QObject
{
    Q_OBJECT
public:
    static constexpr int scanPageSize = 500;

    // filters: the filters in force, kept by the caller for the lifetime of this object.
    LibraryFilterLists(AppState &appState, QString parentId, const LibraryItemsFilters &filters, Clock &clock,
                       QObject *parent = nullptr);

    const std::optional<QStringList> &availableGenres() const { return m_availableGenres; }
    const std::optional<QList<int>> &availableYears() const { return m_availableYears; }
    bool genresLoading() const { return m_genresLoading; }
    bool yearsScanning() const { return m_yearsScanning; }
    bool libraryCheckRunning() const { return m_pendingLibraryCheck != 0; }
    QString serverGenresKey() const;
    QString genresCacheKey() const;
    bool isGenresCacheFresh() const;
    bool isYearsCacheFresh() const;

    // Takes the stored lists of this library and these item types.
    void restoreCache();
    void maybeReloadServerGenres(bool force = false);
    void maybeScanYearsFromServer(const QString &key);
    void checkLibraryChangedAndMaybeReloadGenres();

signals:
    void changed();
    // Fired when a background operation ends (tests wait on it).
    void backgroundWorkEnded();

private:
    qint64 nowMs() const;
    void persistGenresCache(const LibraryGenresCache &update);
    QCoro::Task<> runGenresReload(ServerAccess access, QString key);
    QCoro::Task<> runYearsScan(ServerAccess access, QString key);
    QCoro::Task<> runLibraryCheck(ServerAccess access, QString key);

    AppState &m_appState;
    QString m_parentId;
    const LibraryItemsFilters &m_filters;
    Clock &m_clock;

    std::optional<QStringList> m_availableGenres;
    std::optional<QList<int>> m_availableYears;
    std::optional<qint64> m_genresFetchedAtMs;
    std::optional<qint64> m_yearsFetchedAtMs;
    std::optional<qint64> m_libraryTotal;
    std::optional<QString> m_libraryLatestItemId;
    std::optional<qint64> m_librarySignatureAtMs;
    QString m_loadedGenresKey;
    bool m_genresLoading = false;
    bool m_yearsScanning = false;
    bool m_genresReloadQueued = false;
    quint64 m_operationCounter = 0;
    quint64 m_pendingGenresLoad = 0;
    quint64 m_pendingLibraryCheck = 0;
    quint64 m_pendingYearsScan = 0;
};

} // namespace tavimo
