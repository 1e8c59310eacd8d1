/*
 * Holds the sort and filter choices of one library page and turns taps and typed text into stored,
 * announced changes. The filter setters emit changed() for the redraw first, then store the
 * filters and emit filtersChanged() for the reload; a sort emits only sortChanged(). Typed numbers
 * take a detour: each edit starts a delayed run, and a generation counter lets only the latest one
 * apply. A chosen year and the typed year bounds exclude each other, both when a year is tapped
 * and when the fields are applied.
 */
#include "app/pages/library/library_items_filter_state.h"

#include "app/pages/library/library_items_prefs.h"
#include "core/clock.h"
#include "core/guarded_task.h"
#include "core/settings_store.h"
#include "state/app_state.h"

#include <QPointer>

namespace tavimo {

LibraryItemsFilterState::LibraryItemsFilterState(AppState &appState, QString parentId, Clock &clock, QObject *parent)
    : QObject(parent), m_appState(appState), m_parentId(std::move(parentId)), m_clock(clock)
{
}

QString LibraryItemsFilterState::prefsKey() const
{
    // Built on each use, so the choices go to the server that is active at that moment.
    return libraryItemsPrefsKey(m_appState.activeServerId(), m_parentId);
}

void LibraryItemsFilterState::restorePrefs()
{
    const auto text = m_appState.settingsStore().getString(prefsKey());
    if (!text)
        return;
    const auto restored = decodeLibraryItemsPrefs(*text, m_filters);
    if (!restored)
        return;
    m_filters = *restored;
    // Written directly rather than through setFieldText(), which would schedule an apply. Only
    // changed() follows, so restoring neither stores nor reloads anything.
    m_fields[size_t(Field::minRating)] = ratingFieldText(m_filters.minRating);
    m_fields[size_t(Field::maxRating)] = ratingFieldText(m_filters.maxRating);
    m_fields[size_t(Field::yearFrom)] = m_filters.yearFrom ? QString::number(*m_filters.yearFrom) : QString();
    m_fields[size_t(Field::yearTo)] = m_filters.yearTo ? QString::number(*m_filters.yearTo) : QString();
    emit changed();
}

void LibraryItemsFilterState::persistPrefs()
{
    m_appState.settingsStore().setString(prefsKey(), encodeLibraryItemsPrefs(m_filters));
}

bool LibraryItemsFilterState::customPrefixesEnabled() const
{
    return m_appState.settings().libraryCustomPrefixFiltersEnabled;
}

void LibraryItemsFilterState::setSort(LibraryItemsSortBy sortBy, LibraryItemsSortOrder sortOrder)
{
    if (sortBy == m_filters.sortBy && sortOrder == m_filters.sortOrder)
        return;
    m_filters.sortBy = sortBy;
    m_filters.sortOrder = sortOrder;
    persistPrefs();
    // No changed() here: the controller clears its error first and then emits its own.
    emit sortChanged();
}

void LibraryItemsFilterState::toggleSortOrder()
{
    setSort(m_filters.sortBy, m_filters.sortOrder == LibraryItemsSortOrder::ascending
                                  ? LibraryItemsSortOrder::descending
                                  : LibraryItemsSortOrder::ascending);
}

bool LibraryItemsFilterState::filterPanelVisible() const
{
    return m_appState.settings().libraryFilterPanelPinned || m_filterPanelOpen;
}

QString LibraryItemsFilterState::filterPillText() const
{
    const int count = activeFilterCount(m_filters, customPrefixesEnabled());
    return count > 0 ? u"筛选（" + QString::number(count) + u"）" : u"筛选"_qs;
}

void LibraryItemsFilterState::toggleFilterPanel()
{
    // A pinned panel is shown whatever m_filterPanelOpen says, so the pill leaves the flag alone
    // and filterPanelOpened stays silent.
    if (m_appState.settings().libraryFilterPanelPinned)
        return;
    m_filterPanelOpen = !m_filterPanelOpen;
    emit changed();
    if (m_filterPanelOpen)
        emit filterPanelOpened();
}

void LibraryItemsFilterState::onFiltersChanged()
{
    // Stored first, so a listener of filtersChanged() finds the new choices already saved.
    persistPrefs();
    emit filtersChanged();
}

void LibraryItemsFilterState::clearRating()
{
    if (!m_filters.minRating && !m_filters.maxRating)
        return;
    // Without this a sleeping run would wake to store and announce the filters a second time.
    cancelFilterApply();
    m_fields[size_t(Field::minRating)].clear();
    m_fields[size_t(Field::maxRating)].clear();
    m_filters.minRating.reset();
    m_filters.maxRating.reset();
    emit changed();
    onFiltersChanged();
}

void LibraryItemsFilterState::clearYear()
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

void LibraryItemsFilterState::toggleYear(int year)
{
    cancelFilterApply();
    // An unset year equals no number, so the first tap on 2020 chooses it and a second tap clears
    // it.
    if (m_filters.selectedYear == year)
        m_filters.selectedYear.reset();
    else
        m_filters.selectedYear = year;
    // A chosen year replaces the typed range. The text goes with the bounds, or the next apply
    // would read them back in.
    m_fields[size_t(Field::yearFrom)].clear();
    m_fields[size_t(Field::yearTo)].clear();
    m_filters.yearFrom.reset();
    m_filters.yearTo.reset();
    emit changed();
    onFiltersChanged();
}

void LibraryItemsFilterState::clearGenres()
{
    if (m_filters.selectedGenres.isEmpty())
        return;
    m_filters.selectedGenres.clear();
    emit changed();
    onFiltersChanged();
}

void LibraryItemsFilterState::toggleGenre(const QString &genre)
{
    // removeOne() reports whether the genre was there, so one call both tests and removes it; a
    // new genre goes to the end.
    if (!m_filters.selectedGenres.removeOne(genre))
        m_filters.selectedGenres.append(genre);
    emit changed();
    onFiltersChanged();
}

void LibraryItemsFilterState::setSeriesStatus(SeriesStatusFilter value)
{
    if (value == m_filters.seriesStatus)
        return;
    m_filters.seriesStatus = value;
    emit changed();
    onFiltersChanged();
}

void LibraryItemsFilterState::setPlayed(PlayedFilter value)
{
    if (value == m_filters.played)
        return;
    m_filters.played = value;
    emit changed();
    onFiltersChanged();
}

void LibraryItemsFilterState::setFavorite(FavoriteFilter value)
{
    if (value == m_filters.favorite)
        return;
    m_filters.favorite = value;
    emit changed();
    onFiltersChanged();
}

void LibraryItemsFilterState::clearCustomPrefixes()
{
    m_filters.customPrefixSelections.clear();
    emit changed();
    onFiltersChanged();
}

void LibraryItemsFilterState::removeCustomPrefix(const QString &prefix)
{
    m_filters.customPrefixSelections.remove(prefix);
    emit changed();
    onFiltersChanged();
}

bool LibraryItemsFilterState::addCustomPrefixFromInput()
{
    const auto parsed = parseCustomPrefix(m_fields[size_t(Field::customPrefix)]);
    if (!parsed) {
        // The text stays in the field to be corrected; it is cleared only once it has been parsed.
        emit snackRequested(u"格式：前缀:值（如 语言:中文）"_qs);
        return false;
    }
    m_filters.customPrefixSelections.insert(parsed->first, parsed->second);
    m_fields[size_t(Field::customPrefix)].clear();
    emit changed();
    onFiltersChanged();
    return true;
}

void LibraryItemsFilterState::setFieldText(Field field, const QString &text)
{
    if (m_fields[size_t(field)] == text)
        return;
    m_fields[size_t(field)] = text;
    // A half-typed prefix cannot be applied yet, so that field waits for Enter or the add chip.
    if (field != Field::customPrefix)
        scheduleFilterApply();
}

void LibraryItemsFilterState::scheduleFilterApply()
{
    cancelFilterApply();
    m_filterApplyPending = true;
    startGuarded(runFilterApplyTimer(m_filterApplyGeneration));
}

void LibraryItemsFilterState::cancelFilterApply()
{
    // A sleeping run is not stopped; it wakes with an old number and leaves. Typing 7 and then 7.5
    // within 240 ms starts two runs, and only the second still matches.
    ++m_filterApplyGeneration;
    m_filterApplyPending = false;
}

QCoro::Task<> LibraryItemsFilterState::runFilterApplyTimer(quint64 generation)
{
    QPointer<LibraryItemsFilterState> self(this);
    QCoro::Task<> sleeping = m_clock.sleep(filterApplyDelay);
    co_await std::move(sleeping);
    // The object may be gone after the sleep, so self is tested before the generation member is
    // read.
    if (!self || generation != m_filterApplyGeneration)
        co_return;
    m_filterApplyPending = false;
    applyFilterValuesFromFields();
    // Runs even when the values came out equal; the controller compares query keys, so that alone
    // starts no reload.
    onFiltersChanged();
}

void LibraryItemsFilterState::applyFilterValuesFromFields()
{
    const auto minRating = parseRating(m_fields[size_t(Field::minRating)]);
    const auto maxRating = parseRating(m_fields[size_t(Field::maxRating)]);
    const auto yearFrom = parseYear(m_fields[size_t(Field::yearFrom)]);
    const auto yearTo = parseYear(m_fields[size_t(Field::yearTo)]);
    // Only a bound that was read displaces a chosen year: typing a rating with both year fields
    // empty must keep it.
    const bool yearBoundRead = yearFrom || yearTo;
    // Equal values end here, unless a year is still chosen beside a typed bound; then the year has
    // to go.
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

void LibraryItemsFilterState::toggleGenresExpanded()
{
    // A matter of display only: neither stored nor announced as a filter change.
    m_genresExpanded = !m_genresExpanded;
    emit changed();
}

void LibraryItemsFilterState::toggleYearsExpanded()
{
    m_yearsExpanded = !m_yearsExpanded;
    emit changed();
}

} // namespace tavimo
