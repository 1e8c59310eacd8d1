#pragma once

#include "app/pages/library/library_items_prefs.h"
#include "app/pages/library/library_items_query.h"
#include "server_api/services/media_item.h"

#include <QCoroTask>
#include <QObject>
#include <QVariant>

#include <array>
#include <functional>
#include <optional>

namespace tavimo {

class AppState;
class Clock;
struct ServerAccess;

// The value the page is closed with after its open-item action received an item.
inline constexpr QLatin1StringView libraryItemsPageResultOpenedItem{"openedItem"};

struct LibraryItemsControllerOptions
{
    Clock *clock = nullptr; // the system clock when none
    // Takes a tapped item instead of the detail page; the page then closes with "openedItem".
    std::function<void(const MediaItem &)> onOpenItem;
};

// Rules of the library items page: paged loading with the server-side filters, client matching,
// the per-library preferences and the cached genre and year lists. The view renders it; "still
// shown" means this object is alive.
class LibraryItemsController : public QObject
{
    Q_OBJECT
public:
    static constexpr int pageSize = 30;
    static constexpr int extraLoadSize = 200;
    static constexpr int maxEmptyAutoLoads = 3;
    // Pages loaded to fill a view the grid does not fill, per query and filter state; the bound
    // keeps a filter that matches few items from paging through the whole library.
    static constexpr int maxFillLoads = 8;
    static constexpr double loadMoreDistance = 320;
    static constexpr double controlsCollapseDistance = 220;
    static constexpr std::chrono::milliseconds filterApplyDelay{240};
    static constexpr int scanPageSize = 500;
    static constexpr int genreChipLimit = 18;
    static constexpr int yearChipLimit = 20;

    using Options = LibraryItemsControllerOptions;

    enum class Field { minRating, maxRating, yearFrom, yearTo, customPrefix };
    enum class ContentKind { spinner, error, noMatch, grid };
    struct Content
    {
        ContentKind kind = ContentKind::grid;
        QList<MediaItem> visible; // items passing the client filters, in cache order
        bool more = false;        // the server may hold more items
        bool autoLoad = false;    // another automatic extra load may follow
        // The fill loads stopped at their bound before the list was complete: "继续加载" is
        // offered under the grid, as a view the grid does not fill has no scroll to ask for more.
        bool continueOffered = false;
        // Changes when the visible list is made anew rather than extended at its end.
        quint64 listGeneration = 0;
    };

    LibraryItemsController(AppState &appState, QString parentId, QString title, Options options = {},
                           QObject *parent = nullptr);
    ~LibraryItemsController() override;

    AppState &appState() const { return m_appState; }
    const QString &parentId() const { return m_parentId; }
    const QString &title() const { return m_title; }

    // Restores preferences and the genre cache, loads the first page, then the background checks.
    QCoro::Task<> start();

    // ---- loading
    QCoro::Task<> load(bool reset, int limit = pageSize);
    void maybeReloadServer();
    QString serverQueryKey() const;
    bool loading() const { return m_loading; }
    const std::optional<QString> &error() const { return m_error; }
    int emptyAutoLoadCount() const { return m_emptyAutoLoadCount; }
    int fillLoadCount() const { return m_fillLoadCount; }
    // A scroll of the grid to these pixels of this maximum extent.
    void onScroll(double pixels, double maxExtent);
    // The shown grid was laid out after a change: while it does not fill the view, the next page
    // of 30 loads (no scroll would ever ask for it), up to the fill bound.
    void onGridLaidOut(bool fillsView);
    // The grid's own vertical scroll: position after it and the delta it moved by.
    void onGridScrolled(double pixels, double delta);
    void onGridScrollEnded(double pixels);
    void updateTopControlsVisibilityByScrollDelta(double delta);
    void setTopControlsVisibility(double value);
    double topControlsVisibility() const { return m_topControlsVisibility; }

    Content content() const;
    // The view showed the content: applies the extra-load rule after this frame.
    void contentShown();
    // The "继续加载" button, with nothing matching or under a grid short of the view.
    void continueLoading();

    // ---- sort and filters
    const LibraryItemsFilters &filters() const { return m_filters; }
    bool customPrefixesEnabled() const;
    void setSort(LibraryItemsSortBy sortBy, LibraryItemsSortOrder sortOrder);
    void toggleSortOrder();
    bool filterPanelVisible() const;
    bool filterPillHighlighted() const { return filterPanelVisible(); }
    QString filterPillText() const;
    void toggleFilterPanel();

    void clearRating();
    void clearYear();
    void toggleYear(int year);
    void clearGenres();
    void toggleGenre(const QString &genre);
    void setSeriesStatus(SeriesStatusFilter value);
    void setPlayed(PlayedFilter value);
    void setFavorite(FavoriteFilter value);
    void clearCustomPrefixes();
    void removeCustomPrefix(const QString &prefix);
    // False (with the format snack) when the input is no "prefix:value".
    bool addCustomPrefixFromInput();

    QString fieldText(Field field) const { return m_fields[size_t(field)]; }
    // Typing in a field; the numeric ones apply 240 ms after the last change.
    void setFieldText(Field field, const QString &text);
    bool filterApplyPending() const { return m_filterApplyPending; }
    void applyFilterValuesFromFields();

    bool genresExpanded() const { return m_genresExpanded; }
    bool yearsExpanded() const { return m_yearsExpanded; }
    void toggleGenresExpanded();
    void toggleYearsExpanded();
    QStringList genreOptions() const;
    QList<int> yearOptions() const;
    // Chips shown in a long row and the label of its toggle (empty when the row is short).
    QStringList shownGenreOptions() const;
    QList<int> shownYearOptions() const;
    QString genresToggleText() const;
    QString yearsToggleText() const;
    bool showFetchYearsChip() const;
    bool showFetchGenresChip() const;

    // ---- genre and year lists
    const std::optional<QStringList> &availableGenres() const { return m_availableGenres; }
    const std::optional<QList<int>> &availableYears() const { return m_availableYears; }
    bool genresLoading() const { return m_genresLoading; }
    bool yearsScanning() const { return m_yearsScanning; }
    bool libraryCheckRunning() const { return m_pendingLibraryCheck != 0; }
    QString serverGenresKey() const;
    QString prefsKey() const;
    QString genresCacheKey() const;
    bool isGenresCacheFresh() const;
    bool isYearsCacheFresh() const;
    void maybeReloadServerGenres(bool force = false);
    void maybeScanYearsFromServer(const QString &key);
    void checkLibraryChangedAndMaybeReloadGenres();

    // ---- opening
    void openItem(const MediaItem &item);

signals:
    void changed();
    void snackRequested(const QString &text);
    void scrollToTopRequested();
    // Without an open-item action: the detail page of the item.
    void detailRequested(const MediaItem &item);
    // The page asks its navigator to close it with this result.
    void closeRequested(const QVariant &result);
    // Fired when a background operation of this page ends (tests wait on it).
    void backgroundWorkEnded();

private:
    qint64 nowMs() const;
    void restorePrefs();
    void persistPrefs();
    void restoreGenresCache();
    void persistGenresCache(const LibraryGenresCache &update);
    void onFiltersChanged();
    void scheduleFilterApply();
    void cancelFilterApply();
    void scheduleEmptyAutoLoadMore();
    QCoro::Task<> runGenresReload(ServerAccess access, QString key);
    QCoro::Task<> runYearsScan(ServerAccess access, QString key);
    QCoro::Task<> runLibraryCheck(ServerAccess access, QString key);
    QCoro::Task<> runFilterApplyTimer(quint64 generation);

    AppState &m_appState;
    QString m_parentId;
    QString m_title;
    Options m_options;
    Clock *m_clock;

    bool m_loading = false;
    bool m_reloadPending = false;
    std::optional<QString> m_error;
    QString m_lastServerQueryKey;
    int m_emptyAutoLoadCount = 0;
    bool m_emptyAutoLoadScheduled = false;
    // The items that pass the client filters, extended as pages arrive rather than filtered
    // from the first item on every build.
    struct VisibleItems
    {
        LibraryItemsFilters filters;
        bool customPrefixes = false;
        qsizetype scanned = 0;
        QString firstId, lastId;
        QList<MediaItem> items;
        quint64 generation = 0;
    };
    mutable std::optional<VisibleItems> m_visible;
    int m_fillLoadCount = 0;
    double m_topControlsVisibility = 1;

    LibraryItemsFilters m_filters;
    bool m_filterPanelOpen = false;
    bool m_genresExpanded = false;
    bool m_yearsExpanded = false;
    std::array<QString, 5> m_fields;
    bool m_filterApplyPending = false;
    quint64 m_filterApplyGeneration = 0;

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
