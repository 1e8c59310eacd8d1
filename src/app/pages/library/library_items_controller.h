#pragma once

#include "app/pages/library/library_filter_lists.h"
#include "app/pages/library/library_items_filter_state.h"
#include "server_api/services/media_item.h"

#include <QCoroTask>
#include <QObject>
#include <QVariant>

#include <functional>
#include <optional>

namespace tavimo {

class AppState;
class Clock;

// The value the page is closed with after its open-item action received an item.
inline constexpr QLatin1StringView libraryItemsPageResultOpenedItem{"openedItem"};

struct LibraryItemsControllerOptions
{
    Clock *clock = nullptr; // the system clock when none
    // Takes a tapped item instead of the detail page; the page then closes with "openedItem".
    std::function<void(const MediaItem &)> onOpenItem;
};

// Rules of the library items page: paged loading with the server-side filters and client matching
// of what the filter state holds, and the chips the filter panel offers from the library's genre
// and year lists. The view renders it; "still shown" means this object is alive.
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
    static constexpr int genreChipLimit = 18;
    static constexpr int yearChipLimit = 20;

    using Options = LibraryItemsControllerOptions;

    using Field = LibraryItemsFilterState::Field;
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
    // The sort and filter choices, and the genre and year lists they offer.
    LibraryItemsFilterState &filterState() { return *m_filterState; }
    const LibraryItemsFilterState &filterState() const { return *m_filterState; }
    LibraryFilterLists &filterLists() { return *m_filterLists; }
    const LibraryFilterLists &filterLists() const { return *m_filterLists; }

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

    // ---- the filter panel's chips
    QStringList genreOptions() const;
    QList<int> yearOptions() const;
    // Chips shown in a long row and the label of its toggle (empty when the row is short).
    QStringList shownGenreOptions() const;
    QList<int> shownYearOptions() const;
    QString genresToggleText() const;
    QString yearsToggleText() const;
    bool showFetchYearsChip() const;
    bool showFetchGenresChip() const;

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
    void onSortChanged();
    void onFiltersChanged();
    void onFilterPanelOpened();
    void scheduleEmptyAutoLoadMore();

    AppState &m_appState;
    QString m_parentId;
    QString m_title;
    Options m_options;
    LibraryItemsFilterState *m_filterState;
    LibraryFilterLists *m_filterLists;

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
};

} // namespace tavimo
