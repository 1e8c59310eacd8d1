#pragma once

#include "app/pages/library/library_items_query.h"

#include <QCoroTask>
#include <QObject>

#include <array>
#include <chrono>

namespace tavimo {

class AppState;
class Clock;

// The sort and filter choices of one library's items page: the filters in force, stored per
// server and library, the filter panel with its typed fields and its expanded chip rows. A change
// of the filters is announced once it is stored; what it means for the loaded items is the
// listener's part.
class LibraryItemsFilterState : public QObject
{
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds filterApplyDelay{240};

    enum class Field { minRating, maxRating, yearFrom, yearTo, customPrefix };

    LibraryItemsFilterState(AppState &appState, QString parentId, Clock &clock, QObject *parent = nullptr);

    const LibraryItemsFilters &filters() const { return m_filters; }
    bool customPrefixesEnabled() const;
    QString prefsKey() const;
    // Takes the stored choices of this library, with the fields that show them.
    void restorePrefs();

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

signals:
    void changed();
    void snackRequested(const QString &text);
    // The sort changed and is stored; nothing was announced as changed yet.
    void sortChanged();
    // A filter changed and is stored.
    void filtersChanged();
    // The panel was opened by its pill.
    void filterPanelOpened();

private:
    void persistPrefs();
    void onFiltersChanged();
    void scheduleFilterApply();
    void cancelFilterApply();
    QCoro::Task<> runFilterApplyTimer(quint64 generation);

    AppState &m_appState;
    QString m_parentId;
    Clock &m_clock;

    LibraryItemsFilters m_filters;
    bool m_filterPanelOpen = false;
    bool m_genresExpanded = false;
    bool m_yearsExpanded = false;
    std::array<QString, 5> m_fields;
    bool m_filterApplyPending = false;
    quint64 m_filterApplyGeneration = 0;
};

} // namespace tavimo
