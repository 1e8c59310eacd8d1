#include "app/pages/library/library_items_controller.h"

#include "core/clock.h"
#include "core/errors.h"
#include "core/failure_message.h"
#include "core/guarded_task.h"
#include "core/settings_store.h"
#include "server_adapters/server_adapter.h"
#include "state/app_state.h"
#include "state/server_access.h"

#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace tavimo {

namespace {

} // namespace

LibraryItemsController::LibraryItemsController(AppState &appState, QString parentId, QString title, Options options,
                                               QObject *parent)
    : QObject(parent), m_appState(appState), m_parentId(std::move(parentId)), m_title(std::move(title)),
      m_options(std::move(options)), m_clock(m_options.clock ? m_options.clock : &Clock::system())
{
}

LibraryItemsController::~LibraryItemsController() = default;

qint64 LibraryItemsController::nowMs() const
{
    return m_clock->nowMs();
}

QCoro::Task<> LibraryItemsController::start()
{
    QPointer<LibraryItemsController> self(this);
    restorePrefs();
    restoreGenresCache();
    const bool pinnedWithoutYears = m_appState.settings().libraryFilterPanelPinned && m_availableYears
                                    && m_availableYears->isEmpty();
    maybeReloadServerGenres(!isGenresCacheFresh() || pinnedWithoutYears);
    QCoro::Task<> first = load(true);
    co_await std::move(first);
    if (!self)
        co_return;
    maybeScanYearsFromServer(serverGenresKey());
    checkLibraryChangedAndMaybeReloadGenres();
}

// ---- loading

QString LibraryItemsController::serverQueryKey() const
{
    return libraryServerQuery(m_filters).key();
}

QCoro::Task<> LibraryItemsController::load(bool reset, int limit)
{
    if (m_loading)
        co_return;
    const qsizetype cached = m_appState.content().getItems(m_parentId).size();
    const qint64 total = m_appState.content().getTotal(m_parentId);
    if (!reset && total > 0 && cached >= total)
        co_return;
    m_loading = true;
    if (reset) {
        m_error.reset();
        m_lastServerQueryKey = serverQueryKey();
        m_fillLoadCount = 0;
    }
    emit changed();
    const LibraryItemsServerQuery q = libraryServerQuery(m_filters);
    QPointer<LibraryItemsController> self(this);
    std::optional<QString> failure;
    try {
        QCoro::Task<> loading = m_appState.content().loadItems(m_parentId, q.itemTypes, limit, reset ? 0 : int(cached),
                                                     q.sortBy, q.sortOrder, q.genres, q.years, q.minRating,
                                                     q.isPlayed, q.isFavorite, q.seriesStatus);
        co_await std::move(loading);
    } catch (const std::exception &e) {
        failure = failureText(e);
    }
    if (!self)
        co_return;
    if (failure) {
        m_error = *failure;
        emit changed();
        emit snackRequested(*failure);
    }
    m_loading = false;
    emit changed();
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
    m_emptyAutoLoadCount = 0;
    emit scrollToTopRequested();
    startGuarded(load(true));
}

void LibraryItemsController::onScroll(double pixels, double maxExtent)
{
    if (!m_loading && pixels > maxExtent - loadMoreDistance)
        startGuarded(load(false));
}

void LibraryItemsController::onGridLaidOut(bool fillsView)
{
    if (fillsView || m_loading || m_fillLoadCount >= maxFillLoads)
        return;
    const Content c = content();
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
    const bool custom = customPrefixesEnabled();
    // The cached items only ever grow at their end or are replaced by a reset load, which
    // starts from another first item or follows a change of the query.
    const auto extends = [&](const VisibleItems &v) {
        return v.filters == m_filters && v.customPrefixes == custom && items.size() >= v.scanned
               && (v.scanned == 0 || (items.first().id == v.firstId && items.at(v.scanned - 1).id == v.lastId));
    };
    if (!m_visible || !extends(*m_visible)) {
        const quint64 generation = m_visible ? m_visible->generation + 1 : 0;
        m_visible = VisibleItems{m_filters, custom, 0, {}, {}, {}, generation};
    }
    if (const qsizetype room = ServerContent::itemListCapacity(total); m_visible->items.capacity() < room)
        m_visible->items.reserve(room); // once the total is known
    for (qsizetype i = m_visible->scanned; i < items.size(); ++i)
        if (matchesAllFilters(items.at(i), m_filters, custom))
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
            ++m_emptyAutoLoadCount;
            startGuarded(load(false, extraLoadSize));
        }
    });
}

void LibraryItemsController::continueLoading()
{
    if (!m_loading)
        startGuarded(load(false, extraLoadSize));
}

// ---- sort and filters

bool LibraryItemsController::customPrefixesEnabled() const
{
    return m_appState.settings().libraryCustomPrefixFiltersEnabled;
}

void LibraryItemsController::setSort(LibraryItemsSortBy sortBy, LibraryItemsSortOrder sortOrder)
{
    if (sortBy == m_filters.sortBy && sortOrder == m_filters.sortOrder)
        return;
    m_filters.sortBy = sortBy;
    m_filters.sortOrder = sortOrder;
    m_error.reset();
    emit changed();
    m_emptyAutoLoadCount = 0;
    persistPrefs();
    maybeReloadServer();
}

void LibraryItemsController::toggleSortOrder()
{
    setSort(m_filters.sortBy, m_filters.sortOrder == LibraryItemsSortOrder::ascending
                                  ? LibraryItemsSortOrder::descending
                                  : LibraryItemsSortOrder::ascending);
}

bool LibraryItemsController::filterPanelVisible() const
{
    return m_appState.settings().libraryFilterPanelPinned || m_filterPanelOpen;
}

QString LibraryItemsController::filterPillText() const
{
    const int count = activeFilterCount(m_filters, customPrefixesEnabled());
    return count > 0 ? u"筛选（" + QString::number(count) + u"）" : u"筛选"_qs;
}

void LibraryItemsController::toggleFilterPanel()
{
    if (m_appState.settings().libraryFilterPanelPinned)
        return;
    m_filterPanelOpen = !m_filterPanelOpen;
    emit changed();
    if (m_filterPanelOpen && m_availableYears && m_availableYears->isEmpty())
        maybeReloadServerGenres(true);
}

void LibraryItemsController::onFiltersChanged()
{
    m_emptyAutoLoadCount = 0;
    m_fillLoadCount = 0;
    persistPrefs();
    maybeReloadServerGenres(false);
    maybeReloadServer();
}

void LibraryItemsController::clearRating()
{
    if (!m_filters.minRating && !m_filters.maxRating)
        return;
    cancelFilterApply();
    m_fields[size_t(Field::minRating)].clear();
    m_fields[size_t(Field::maxRating)].clear();
    m_filters.minRating.reset();
    m_filters.maxRating.reset();
    emit changed();
    onFiltersChanged();
}

void LibraryItemsController::clearYear()
{
    if (!m_filters.selectedYear && !m_filters.yearFrom && !m_filters.yearTo)
        return;
    cancelFilterApply();
    m_fields[size_t(Field::yearFrom)].clear();
    m_fields[size_t(Field::yearTo)].clear();
    m_filters.selectedYear.reset();
    m_filters.yearFrom.reset();
    m_filters.yearTo.reset();
    emit changed();
    onFiltersChanged();
}

void LibraryItemsController::toggleYear(int year)
{
    cancelFilterApply();
    if (m_filters.selectedYear == year)
        m_filters.selectedYear.reset();
    else
        m_filters.selectedYear = year;
    m_fields[size_t(Field::yearFrom)].clear();
    m_fields[size_t(Field::yearTo)].clear();
    m_filters.yearFrom.reset();
    m_filters.yearTo.reset();
    emit changed();
    onFiltersChanged();
}

void LibraryItemsController::clearGenres()
{
    if (m_filters.selectedGenres.isEmpty())
        return;
    m_filters.selectedGenres.clear();
    emit changed();
    onFiltersChanged();
}

void LibraryItemsController::toggleGenre(const QString &genre)
{
    if (!m_filters.selectedGenres.removeOne(genre))
        m_filters.selectedGenres.append(genre);
    emit changed();
    onFiltersChanged();
}

void LibraryItemsController::setSeriesStatus(SeriesStatusFilter value)
{
    if (value == m_filters.seriesStatus)
        return;
    m_filters.seriesStatus = value;
    emit changed();
    onFiltersChanged();
}

void LibraryItemsController::setPlayed(PlayedFilter value)
{
    if (value == m_filters.played)
        return;
    m_filters.played = value;
    emit changed();
    onFiltersChanged();
}

void LibraryItemsController::setFavorite(FavoriteFilter value)
{
    if (value == m_filters.favorite)
        return;
    m_filters.favorite = value;
    emit changed();
    onFiltersChanged();
}

void LibraryItemsController::clearCustomPrefixes()
{
    m_filters.customPrefixSelections.clear();
    emit changed();
    onFiltersChanged();
}

void LibraryItemsController::removeCustomPrefix(const QString &prefix)
{
    m_filters.customPrefixSelections.remove(prefix);
    emit changed();
    onFiltersChanged();
}

bool LibraryItemsController::addCustomPrefixFromInput()
{
    const auto parsed = parseCustomPrefix(m_fields[size_t(Field::customPrefix)]);
    if (!parsed) {
        emit snackRequested(u"格式：前缀:值（如 语言:中文）"_qs);
        return false;
    }
    m_filters.customPrefixSelections.insert(parsed->first, parsed->second);
    m_fields[size_t(Field::customPrefix)].clear();
    emit changed();
    onFiltersChanged();
    return true;
}

void LibraryItemsController::setFieldText(Field field, const QString &text)
{
    if (m_fields[size_t(field)] == text)
        return;
    m_fields[size_t(field)] = text;
    if (field != Field::customPrefix)
        scheduleFilterApply();
}

void LibraryItemsController::scheduleFilterApply()
{
    cancelFilterApply();
    m_filterApplyPending = true;
    startGuarded(runFilterApplyTimer(m_filterApplyGeneration));
}

void LibraryItemsController::cancelFilterApply()
{
    ++m_filterApplyGeneration;
    m_filterApplyPending = false;
}

QCoro::Task<> LibraryItemsController::runFilterApplyTimer(quint64 generation)
{
    QPointer<LibraryItemsController> self(this);
    QCoro::Task<> sleeping = m_clock->sleep(filterApplyDelay);
    co_await std::move(sleeping);
    if (!self || generation != m_filterApplyGeneration)
        co_return;
    m_filterApplyPending = false;
    applyFilterValuesFromFields();
    onFiltersChanged();
}

void LibraryItemsController::applyFilterValuesFromFields()
{
    const auto minRating = parseRating(m_fields[size_t(Field::minRating)]);
    const auto maxRating = parseRating(m_fields[size_t(Field::maxRating)]);
    const auto yearFrom = parseYear(m_fields[size_t(Field::yearFrom)]);
    const auto yearTo = parseYear(m_fields[size_t(Field::yearTo)]);
    const bool yearBoundRead = yearFrom || yearTo;
    if (minRating == m_filters.minRating && maxRating == m_filters.maxRating && yearFrom == m_filters.yearFrom
        && yearTo == m_filters.yearTo && !(yearBoundRead && m_filters.selectedYear))
        return;
    m_filters.minRating = minRating;
    m_filters.maxRating = maxRating;
    m_filters.yearFrom = yearFrom;
    m_filters.yearTo = yearTo;
    if (yearBoundRead)
        m_filters.selectedYear.reset();
    emit changed();
}

void LibraryItemsController::toggleGenresExpanded()
{
    m_genresExpanded = !m_genresExpanded;
    emit changed();
}

void LibraryItemsController::toggleYearsExpanded()
{
    m_yearsExpanded = !m_yearsExpanded;
    emit changed();
}

QStringList LibraryItemsController::genreOptions() const
{
    return tavimo::genreOptions(m_appState.content().getItems(m_parentId), m_availableGenres, m_filters.selectedGenres,
                                customPrefixesEnabled());
}

QList<int> LibraryItemsController::yearOptions() const
{
    return tavimo::yearOptions(m_appState.content().getItems(m_parentId), m_availableYears, m_filters.selectedYear);
}

QStringList LibraryItemsController::shownGenreOptions() const
{
    const QStringList all = genreOptions();
    return m_genresExpanded ? all : all.mid(0, genreChipLimit);
}

QList<int> LibraryItemsController::shownYearOptions() const
{
    const QList<int> all = yearOptions();
    return m_yearsExpanded ? all : all.mid(0, yearChipLimit);
}

QString LibraryItemsController::genresToggleText() const
{
    const qsizetype count = genreOptions().size();
    if (count <= genreChipLimit)
        return {};
    return m_genresExpanded ? u"收起"_qs : u"更多(" + QString::number(count) + u")";
}

QString LibraryItemsController::yearsToggleText() const
{
    if (yearOptions().size() <= yearChipLimit)
        return {};
    return m_yearsExpanded ? u"收起"_qs : u"更多"_qs;
}

bool LibraryItemsController::showFetchYearsChip() const
{
    const qint64 total = m_appState.content().getTotal(m_parentId);
    const bool more = total == 0 || m_appState.content().getItems(m_parentId).size() < total;
    return (!m_availableYears || m_availableYears->isEmpty()) && more && !m_genresLoading && !m_yearsScanning;
}

bool LibraryItemsController::showFetchGenresChip() const
{
    return (!m_availableGenres || m_availableGenres->isEmpty()) && !m_genresLoading;
}

// ---- opening

void LibraryItemsController::openItem(const MediaItem &item)
{
    if (!m_options.onOpenItem) {
        emit detailRequested(item);
        return;
    }
    m_options.onOpenItem(item);
    emit closeRequested(QVariant(QString(libraryItemsPageResultOpenedItem)));
}

} // namespace tavimo
