/*
 * Pages a library's items from the server and matches them against the filters on the client.
 * Changes in the filter state end in maybeReloadServer(), which starts a reset load when the
 * server query differs from the last one; scrolling, a short grid and an empty match fetch further
 * pages through the same load(). content() derives what the page shows from the cached items and
 * extends its matched list as they grow. One m_loading flag keeps loads from overlapping, and
 * start() restores the preferences before the first load, so that load already uses the stored
 * query.
 */
#include "app/pages/library/library_items_controller.h"

#include "core/app_diagnostics_logger.h"
#include "core/clock.h"
#include "core/errors.h"
#include "core/failure_message.h"
#include "core/guarded_task.h"
#include "core/user_failure_text.h"
#include "state/app_state.h"

#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace tavimo {

LibraryItemsController::LibraryItemsController(AppState &appState, QString parentId, QString title, Options options,
                                               QObject *parent)
    : QObject(parent), m_appState(appState), m_parentId(std::move(parentId)), m_title(std::move(title)),
      m_options(std::move(options))
{
    Clock &clock = m_options.clock ? *m_options.clock : Clock::system();
    m_filterState = new LibraryItemsFilterState(m_appState, m_parentId, clock, this);
    m_filterLists = new LibraryFilterLists(m_appState, m_parentId, m_filterState->filters(), clock, this);
    connect(m_filterState, &LibraryItemsFilterState::changed, this, &LibraryItemsController::changed);
    connect(m_filterState, &LibraryItemsFilterState::snackRequested, this, &LibraryItemsController::snackRequested);
    connect(m_filterState, &LibraryItemsFilterState::sortChanged, this, &LibraryItemsController::onSortChanged);
    connect(m_filterState, &LibraryItemsFilterState::filtersChanged, this, &LibraryItemsController::onFiltersChanged);
    connect(m_filterState, &LibraryItemsFilterState::filterPanelOpened, this,
            &LibraryItemsController::onFilterPanelOpened);
    connect(m_filterLists, &LibraryFilterLists::changed, this, &LibraryItemsController::changed);
    connect(m_filterLists, &LibraryFilterLists::backgroundWorkEnded, this, &LibraryItemsController::backgroundWorkEnded);
}

LibraryItemsController::~LibraryItemsController() = default;

QCoro::Task<> LibraryItemsController::start()
{
    QPointer<LibraryItemsController> self(this);
    m_filterState->restorePrefs();
    m_filterLists->restoreCache();
    const std::optional<QList<int>> &years = m_filterLists->availableYears();
    // A pinned panel never emits filterPanelOpened, since toggleFilterPanel() returns early for
    // it, so a known but empty year list forces the reload here instead.
    const bool pinnedWithoutYears = m_appState.settings().libraryFilterPanelPinned && years && years->isEmpty();
    m_filterLists->maybeReloadServerGenres(!m_filterLists->isGenresCacheFresh() || pinnedWithoutYears);
    QCoro::Task<> first = load(true);
    co_await std::move(first);
    if (!self)
        co_return;
    m_filterLists->maybeScanYearsFromServer(m_filterLists->serverGenresKey());
    m_filterLists->checkLibraryChangedAndMaybeReloadGenres();
}

// ---- loading

QString LibraryItemsController::serverQueryKey() const
{
    return libraryServerQuery(m_filterState->filters()).key();
}

QCoro::Task<> LibraryItemsController::load(bool reset, int limit)
{
    // A call during a load is dropped, not queued; only maybeReloadServer() leaves a note for
    // later, in m_reloadPending.
    if (m_loading)
        co_return;
    const qsizetype cached = m_appState.content().getItems(m_parentId).size();
    const qint64 total = m_appState.content().getTotal(m_parentId);
    // A total of 0 counts as unknown and does not stop paging. With 60 of 60 items cached a
    // further page is refused; a reset skips this check.
    if (!reset && total > 0 && cached >= total)
        co_return;
    m_loading = true;
    if (reset) {
        m_error.reset();
        // Noted before the request goes out, so a filter changed while it runs yields another key
        // and maybeReloadServer() sees the difference.
        m_lastServerQueryKey = serverQueryKey();
        m_fillLoadCount = 0;
    }
    emit changed();
    const LibraryItemsServerQuery q = libraryServerQuery(m_filterState->filters());
    QPointer<LibraryItemsController> self(this);
    std::optional<QString> failure;
    try {
        QCoro::Task<> loading = m_appState.content().loadItems(m_parentId, q.itemTypes, limit, reset ? 0 : int(cached),
                                                     q.sortBy, q.sortOrder, q.genres, q.years, q.minRating,
                                                     q.isPlayed, q.isFavorite, q.seriesStatus);
        co_await std::move(loading);
    } catch (const std::exception &e) {
        // A failure in the system's words is worded for the user; the log keeps those words.
        failure = userFailureText(e);
        if (const QString own = failureText(e); *failure != own)
            AppDiagnosticsLogger::instance().error(u"library", u"Loading library items failed", own);
    }
    // The failure was kept in a local, so this check can come before any member is touched.
    if (!self)
        co_return;
    if (failure) {
        m_error = *failure;
        // m_loading is still set here, so a page without items shows the spinner until the next
        // changed() turns it into the error.
        emit changed();
        emit snackRequested(*failure);
    }
    m_loading = false;
    emit changed();
    // The key is compared again, so a filter set and taken back during the load costs no second
    // one.
    if (m_reloadPending) {
        m_reloadPending = false;
        maybeReloadServer();
    }
}

void LibraryItemsController::maybeReloadServer()
{
    if (serverQueryKey() == m_lastServerQueryKey)
        return;
    if (m_loading) {
        m_reloadPending = true;
        return;
    }
    // A new query gets its three automatic extra loads back; load(true) resets the fill count
    // itself.
    m_emptyAutoLoadCount = 0;
    emit scrollToTopRequested();
    startGuarded(load(true));
}

void LibraryItemsController::onScroll(double pixels, double maxExtent)
{
    // With a maximum of 2000 pixels the next page is asked for beyond 1680. A maximum of 0 passes
    // too, as 0 lies above -320.
    if (!m_loading && pixels > maxExtent - loadMoreDistance)
        startGuarded(load(false));
}

void LibraryItemsController::onGridLaidOut(bool fillsView)
{
    if (fillsView || m_loading || m_fillLoadCount >= maxFillLoads)
        return;
    const Content c = content();
    // An empty library has a total of 0, which reads as more to come; without the check for cached
    // items it would be asked for again up to the bound.
    if (c.kind != ContentKind::grid || !c.more || m_appState.content().getItems(m_parentId).isEmpty())
        return;
    ++m_fillLoadCount;
    startGuarded(load(false));
}

void LibraryItemsController::onGridScrolled(double pixels, double delta)
{
    if (pixels <= 0)
        setTopControlsVisibility(1);
    else
        updateTopControlsVisibilityByScrollDelta(delta);
}

void LibraryItemsController::onGridScrollEnded(double pixels)
{
    if (pixels <= 1)
        setTopControlsVisibility(1);
}

void LibraryItemsController::updateTopControlsVisibilityByScrollDelta(double delta)
{
    if (delta == 0 || std::abs(delta) < 0.1)
        return;
    // Scrolling down hides the controls: a delta of 55 takes 55 / 220 = 0.25 off, from 1 to 0.75,
    // and a negative delta gives it back.
    setTopControlsVisibility(m_topControlsVisibility - delta / controlsCollapseDistance);
}

void LibraryItemsController::setTopControlsVisibility(double value)
{
    const double v = std::clamp(value, 0.0, 1.0);
    if (std::abs(v - m_topControlsVisibility) <= 0.001)
        return;
    m_topControlsVisibility = v;
    emit changed();
}

// Spinner and error both need an empty cache, so a later page that is loading or has failed leaves
// the loaded items on screen.
LibraryItemsController::Content LibraryItemsController::content() const
{
    Content c;
    const QList<MediaItem> items = m_appState.content().getItems(m_parentId);
    const qint64 total = m_appState.content().getTotal(m_parentId);
    if (items.isEmpty() && m_loading) {
        c.kind = ContentKind::spinner;
        return c;
    }
    if (m_error && items.isEmpty()) {
        c.kind = ContentKind::error;
        return c;
    }
    const LibraryItemsFilters &filters = m_filterState->filters();
    const bool custom = m_filterState->customPrefixesEnabled();
    // The cached items only ever grow at their end or are replaced by a reset load, which
    // starts from another first item or follows a change of the query.
    const auto extends = [&](const VisibleItems &v) {
        // With 30 items scanned, the first and the thirtieth must still be the ones noted, which
        // spares comparing all of them. A list shorter than the scanned part is never an
        // extension.
        return v.filters == filters && v.customPrefixes == custom && items.size() >= v.scanned
               && (v.scanned == 0 || (items.first().id == v.firstId && items.at(v.scanned - 1).id == v.lastId));
    };
    if (!m_visible || !extends(*m_visible)) {
        // The number moves on with each rebuild, so the page can tell a remade list from a grown
        // one without comparing items.
        const quint64 generation = m_visible ? m_visible->generation + 1 : 0;
        m_visible = VisibleItems{filters, custom, 0, {}, {}, {}, generation};
    }
    if (const qsizetype room = ServerContent::itemListCapacity(total); m_visible->items.capacity() < room)
        m_visible->items.reserve(room); // once the total is known
    // Only items past the scanned mark are matched: with 30 scanned and 60 cached, those at index
    // 30 to 59.
    for (qsizetype i = m_visible->scanned; i < items.size(); ++i)
        if (matchesAllFilters(items.at(i), filters, custom))
            m_visible->items.append(items.at(i));
    m_visible->scanned = items.size();
    if (!items.isEmpty()) {
        m_visible->firstId = items.first().id;
        m_visible->lastId = items.last().id;
    }
    c.visible = m_visible->items;
    c.listGeneration = m_visible->generation;
    c.more = total == 0 || items.size() < total;
    c.autoLoad = m_emptyAutoLoadCount < maxEmptyAutoLoads;
    // An empty cache counts as grid, so noMatch means that items are loaded and the filters turn
    // all of them down.
    c.kind = (!items.isEmpty() && c.visible.isEmpty()) ? ContentKind::noMatch : ContentKind::grid;
    c.continueOffered = c.kind == ContentKind::grid && c.more && !items.isEmpty() && m_fillLoadCount >= maxFillLoads;
    return c;
}

void LibraryItemsController::contentShown()
{
    const Content c = content();
    if (c.kind == ContentKind::noMatch && c.more && c.autoLoad && !m_loading)
        scheduleEmptyAutoLoadMore();
}

void LibraryItemsController::scheduleEmptyAutoLoadMore()
{
    if (m_emptyAutoLoadScheduled)
        return;
    m_emptyAutoLoadScheduled = true;
    // After the frame that shows the empty result.
    QTimer::singleShot(0, this, [this] {
        m_emptyAutoLoadScheduled = false;
        if (m_loading || m_emptyAutoLoadCount >= maxEmptyAutoLoads)
            return;
        const qint64 total = m_appState.content().getTotal(m_parentId);
        if (total == 0 || m_appState.content().getItems(m_parentId).size() < total) {
            // Three of these ask for up to 600 items; after that content() clears autoLoad and the
            // continue button takes over.
            ++m_emptyAutoLoadCount;
            startGuarded(load(false, extraLoadSize));
        }
    });
}

void LibraryItemsController::continueLoading()
{
    // Neither count is touched, so each press asks for one batch of up to 200 and the automatic
    // loads stay stopped.
    if (!m_loading)
        startGuarded(load(false, extraLoadSize));
}

// ---- what the filter state and the lists ask of the loaded items

void LibraryItemsController::onSortChanged()
{
    // The filter state emits no changed() for a sort, so it is sent from here, with the old error
    // already gone.
    m_error.reset();
    emit changed();
    m_emptyAutoLoadCount = 0;
    maybeReloadServer();
}

void LibraryItemsController::onFiltersChanged()
{
    m_emptyAutoLoadCount = 0;
    // A filter matched only on the client starts no reset load, so the fill count has to be
    // cleared here as well.
    m_fillLoadCount = 0;
    m_filterLists->maybeReloadServerGenres(false);
    maybeReloadServer();
}

void LibraryItemsController::onFilterPanelOpened()
{
    // A year list without a value is left alone; only one that is present but empty forces the
    // reload.
    if (const std::optional<QList<int>> &years = m_filterLists->availableYears(); years && years->isEmpty())
        m_filterLists->maybeReloadServerGenres(true);
}

// ---- the filter panel's chips

QStringList LibraryItemsController::genreOptions() const
{
    return tavimo::genreOptions(m_appState.content().getItems(m_parentId), m_filterLists->availableGenres(),
                                m_filterState->filters().selectedGenres, m_filterState->customPrefixesEnabled());
}

QList<int> LibraryItemsController::yearOptions() const
{
    return tavimo::yearOptions(m_appState.content().getItems(m_parentId), m_filterLists->availableYears(),
                               m_filterState->filters().selectedYear);
}

QStringList LibraryItemsController::shownGenreOptions() const
{
    const QStringList all = genreOptions();
    return m_filterState->genresExpanded() ? all : all.mid(0, genreChipLimit);
}

QList<int> LibraryItemsController::shownYearOptions() const
{
    const QList<int> all = yearOptions();
    return m_filterState->yearsExpanded() ? all : all.mid(0, yearChipLimit);
}

QString LibraryItemsController::genresToggleText() const
{
    const qsizetype count = genreOptions().size();
    if (count <= genreChipLimit)
        return {};
    // With 25 genres the collapsed row reads 更多(25); with 18 or fewer there is nothing to fold.
    return m_filterState->genresExpanded() ? u"收起"_qs : u"更多(" + QString::number(count) + u")";
}

QString LibraryItemsController::yearsToggleText() const
{
    if (yearOptions().size() <= yearChipLimit)
        return {};
    return m_filterState->yearsExpanded() ? u"收起"_qs : u"更多"_qs;
}

bool LibraryItemsController::showFetchYearsChip() const
{
    const qint64 total = m_appState.content().getTotal(m_parentId);
    const bool more = total == 0 || m_appState.content().getItems(m_parentId).size() < total;
    const std::optional<QList<int>> &years = m_filterLists->availableYears();
    // Not offered once all items are cached, nor while a genre load or a year scan is still
    // running.
    return (!years || years->isEmpty()) && more && !m_filterLists->genresLoading() && !m_filterLists->yearsScanning();
}

bool LibraryItemsController::showFetchGenresChip() const
{
    const std::optional<QStringList> &genres = m_filterLists->availableGenres();
    return (!genres || genres->isEmpty()) && !m_filterLists->genresLoading();
}

// ---- opening

void LibraryItemsController::openItem(const MediaItem &item)
{
    if (!m_options.onOpenItem) {
        emit detailRequested(item);
        return;
    }
    // The item is handed over first and the page is asked to close afterwards, with a result that
    // tells its opener an item was taken.
    m_options.onOpenItem(item);
    emit closeRequested(QVariant(QString(libraryItemsPageResultOpenedItem)));
}

} // namespace tavimo
