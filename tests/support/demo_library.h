#pragma once

#include <QColor>
#include <QTimeZone>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>

namespace tavimo::test {

// One role of a person in an item.
struct DemoCredit
{
    QString personId;
    QString role; // the character, or "Director"
    QString type; // "Actor" or "Director"
};

struct DemoPerson
{
    QString id;
    QString name;
    QColor colour;
};

// One entry of the demo library: a library view, movie, series, season or episode.
struct DemoItem
{
    QString id;
    QString name;
    QString originalTitle;
    QString type; // "CollectionFolder", "Movie", "Series", "Season", "Episode"
    QString collectionType; // views only: "movies" or "tvshows"
    QString overview;       // Chinese paragraph, blank line, English paragraph
    double communityRating = 0;
    int productionYear = 0;
    QString premiereDate; // ISO date-time text
    QString status;       // series only: "Continuing" or "Ended"
    QStringList genres;
    QStringList tags;
    QString libraryId;    // the view the item belongs to
    QString parentId;     // view for movies and series, series for seasons, season for episodes
    QString seriesId;
    QString seriesName;
    QString seasonId;
    QString seasonName;
    int indexNumber = 0;       // season or episode number
    int parentIndexNumber = 0; // season number of an episode
    QMap<QString, QString> providerIds;
    QList<DemoCredit> people;
    QColor colour;
    int addedOrder = 0; // higher = added later
    qint64 runTimeTicks = 0;

    bool isFolder() const { return type == u"CollectionFolder" || type == u"Series" || type == u"Season"; }
    bool isPlayable() const { return type == u"Movie" || type == u"Episode"; }
};

struct DemoUserData
{
    qint64 positionTicks = 0;
    bool played = false;
    bool favorite = false;
    int playCount = 0;
    QDateTime lastPlayed;
};

// The fixed demo library with the user's mutable played/favourite/resume state.
// Ids are stable across runs so tests and the tour can name items directly.
class DemoLibrary
{
public:
    // Every playable item lasts as long as the demo clips.
    static constexpr qint64 clipSeconds = 30;
    static constexpr qint64 ticksPerSecond = 10'000'000;

    DemoLibrary();

    const QList<DemoItem> &items() const { return m_items; }
    const QList<DemoPerson> &persons() const { return m_persons; }
    const DemoItem *item(const QString &id) const;
    const DemoItem *itemByName(const QString &name) const;
    const DemoPerson *person(const QString &id) const;
    QList<const DemoItem *> views() const;
    QList<const DemoItem *> childrenOf(const QString &parentId) const;
    QList<const DemoItem *> descendantsOf(const QString &ancestorId) const;

    DemoUserData userData(const QString &itemId) const { return m_userData.value(itemId); }
    void setUserData(const QString &itemId, const DemoUserData &data) { m_userData.insert(itemId, data); }
    // Another entry (a view, or an item under one) for tests that need a larger library.
    void addExtraItem(DemoItem item) { m_items.append(std::move(item)); }
    // One more movies library: its view, then `count` movies from `movie(i)`, each filed under it.
    void addMoviesLibrary(const QString &id, const QString &name, int count,
                          const std::function<DemoItem(int)> &movie)
    {
        DemoItem view;
        view.id = id;
        view.name = name;
        view.type = QStringLiteral("CollectionFolder");
        view.collectionType = QStringLiteral("movies");
        addExtraItem(view);
        for (int i = 0; i < count; ++i) {
            DemoItem m = movie(i);
            m.type = QStringLiteral("Movie");
            m.libraryId = id;
            m.parentId = id;
            addExtraItem(std::move(m));
        }
    }
    // A series whose episodes lie directly under it, with no season items (demo_library_detail.cpp).
    void addSeasonlessSeries(const QString &id, const QString &name, int episodeCount);
    // A person credited in nothing, for pages that show a person's works.
    void addPerson(const DemoPerson &person) { m_persons.append(person); }
    // `count` movies crediting the person, premiering one day apart (demo_library_credits.cpp).
    void addCreditedMovies(const QString &personId, int count);

    // Well-known ids.
    static inline const QString moviesViewId = QStringLiteral("lib-movies");
    static inline const QString showsViewId = QStringLiteral("lib-shows");

private:
    void addMovie(DemoItem movie);
    void addSeries(DemoItem series, const QList<QStringList> &episodeNames);

    // Items are only ever appended, so the lookups catch up with the ones they have not seen yet;
    // a 10,000-item library is otherwise scanned once per child of every folder asked for.
    void indexNewItems() const;

    QList<DemoItem> m_items;
    mutable QHash<QString, qsizetype> m_byId;
    mutable QHash<QString, QList<qsizetype>> m_byParent;
    mutable qsizetype m_indexed = 0;
    QList<DemoPerson> m_persons;
    QHash<QString, DemoUserData> m_userData;
};

} // namespace tavimo::test
