/*
 * Holds a made-up media library in memory: two views, movies, and series with their seasons and
 * episodes, plus credited people and one user's watching state. The constructor builds it all from
 * literal seeds, so the contents are the same in each run. Items lie in one flat list, m_items,
 * and form a tree only through their parentId. Lookups by id and by parent use an index that is
 * brought up to date when they are called, while the other lookups scan the lists.
 */
#include "demo_library.h"

namespace tavimo::test {

namespace {

struct PersonSeed
{
    const char *id;
    const char *name;
};

constexpr PersonSeed personSeeds[] = {
    {"901", "Lin Qiao"},  {"902", "Marcus Hale"}, {"903", "Zhou Yan"},  {"904", "Ada Brennan"},
    {"905", "Chen Mo"},   {"906", "Ivo Laskar"},  {"907", "Su Wanying"}, {"908", "Tomas Reyes"},
};

// Spreads count hues evenly round the colour circle, starting at 15 degrees: index 3 of 10 gives
// 108 + 15 = 123. The multiplication comes first because index / count would be 0 in whole
// numbers. count must not be 0.
QColor hueColour(int index, int count, int saturation = 150, int value = 170)
{
    return QColor::fromHsv((index * 360 / count + 15) % 360, saturation, value);
}

// Month and day are padded to two digits, so 2017, 4, 2 gives "2017-04-02T00:00:00.0000000Z".
// Nothing is range-checked; the callers must pass a real date.
QString dateText(int year, int month, int day)
{
    return QStringLiteral("%1-%2-%3T00:00:00.0000000Z").arg(year).arg(month, 2, 10, QLatin1Char('0')).arg(day, 2, 10, QLatin1Char('0'));
}

} // namespace

DemoLibrary::DemoLibrary()
{
    // People get weaker and darker colours than the items, through the lower saturation and value.
    for (int i = 0; i < int(std::size(personSeeds)); ++i)
        m_persons.append({QString::fromLatin1(personSeeds[i].id), QString::fromLatin1(personSeeds[i].name),
                          hueColour(i, int(std::size(personSeeds)), 90, 140)});

    DemoItem movies;
    movies.id = moviesViewId;
    movies.name = QStringLiteral("Movies");
    movies.type = QStringLiteral("CollectionFolder");
    movies.collectionType = QStringLiteral("movies");
    movies.colour = QColor(52, 73, 94);
    m_items.append(movies);
    // A copy of the movies view, so it keeps the folder type; whatever should differ between the
    // two views has to be set again below.
    DemoItem shows = movies;
    shows.id = showsViewId;
    shows.name = QStringLiteral("Shows");
    shows.collectionType = QStringLiteral("tvshows");
    shows.colour = QColor(94, 52, 84);
    m_items.append(shows);

    // The rows below are filled by position, so a new field must go at the same place in each row.
    struct MovieSeed
    {
        const char *id, *name, *original, *zh, *en;
        double rating;
        int year;
        QStringList genres;
        QList<DemoCredit> people;
    };
    const QList<MovieSeed> movieSeeds = {
        {"101", "Northern Lights", "北极光", "一位气象学家在北极圈的小镇上等待一场百年一遇的极光。",
         "A meteorologist waits in an arctic town for the aurora of the century.", 7.8, 2019,
         {"Drama", "Romance"}, {{"901", "Iris", "Actor"}, {"902", "Jonas", "Actor"}, {"905", "Director", "Director"}}},
        {"102", "The Last Lighthouse", "最后的灯塔", "守塔人发现灯塔的日志里记着从未发生过的沉船。",
         "A keeper finds shipwrecks in the lighthouse log that never happened.", 8.1, 2021,
         {"Mystery", "Drama"}, {{"902", "Keeper Aldous", "Actor"}, {"903", "Mei", "Actor"}, {"906", "Director", "Director"}}},
        {"103", "Paper Dragons", "纸龙", "一个女孩折的纸龙在除夕夜活了过来。",
         "A girl's folded paper dragons come alive on New Year's Eve.", 7.2, 2016,
         {"Animation", "Family"}, {{"907", "Xiaoyu (voice)", "Actor"}, {"905", "Director", "Director"}}},
        {"104", "Midnight Noodle House", "午夜面馆", "只在午夜营业的面馆，每位客人都带来一个故事。",
         "A noodle shop open only at midnight, where every guest brings a story.", 6.9, 2022,
         {"Comedy", "Drama"}, {{"903", "Boss Lan", "Actor"}, {"908", "Night Courier", "Actor"}, {"901", "Director", "Director"}}},
        {"105", "Glass Harbor", "玻璃港", "港口失窃案牵出一座城市的秘密。",
         "A theft at the harbour uncovers the secrets of a whole city.", 7.5, 2018,
         {"Thriller", "Crime"}, {{"904", "Inspector Vale", "Actor"}, {"902", "Dock Master", "Actor"}, {"906", "Director", "Director"}}},
        {"106", "Summer of Kites", "风筝之夏", "三个孩子为了赢得风筝大赛度过了难忘的夏天。",
         "Three children spend an unforgettable summer chasing the kite festival prize.", 8.4, 2020,
         {"Family", "Drama"}, {{"907", "Grandma Qiu", "Actor"}, {"908", "Coach Ruiz", "Actor"}, {"905", "Director", "Director"}}},
        {"107", "Iron Orchard", "铁果园", "在机器人照料的果园里，最后一位园丁醒来。",
         "In an orchard tended by robots, the last gardener wakes up.", 6.4, 2015,
         {"Science Fiction", "Action"}, {{"904", "Gardener", "Actor"}, {"906", "Unit 7", "Actor"}, {"908", "Director", "Director"}}},
        {"108", "Quiet Tide", "静潮", "记录一座渔村在潮汐之间的四季。",
         "Four seasons of a fishing village, between the tides.", 7.9, 2023,
         {"Documentary"}, {{"903", "Narrator", "Actor"}, {"901", "Director", "Director"}}},
    };
    // One counter for movies and series together: the movies take 1 to 8 and the two series 9 and
    // 10, so a higher number means added later.
    int order = 0;
    for (int i = 0; i < movieSeeds.size(); ++i) {
        const MovieSeed &s = movieSeeds[i];
        DemoItem m;
        m.id = QString::fromLatin1(s.id);
        m.name = QString::fromUtf8(s.name);
        // The original title and the overviews hold Chinese text, which fromLatin1, good enough
        // for the ids, would garble.
        m.originalTitle = QString::fromUtf8(s.original);
        m.type = QStringLiteral("Movie");
        m.overview = QString::fromUtf8(s.zh) + u"\n\n" + QString::fromUtf8(s.en);
        m.communityRating = s.rating;
        m.productionYear = s.year;
        // The index moves both month and day, from January 10 for the first movie to August 17 for
        // the eighth. A thirteenth movie would land in month 13 and needs another rule.
        m.premiereDate = dateText(s.year, 1 + i, 10 + i);
        m.genres = s.genres;
        m.libraryId = moviesViewId;
        m.parentId = moviesViewId;
        // Made from the position in the list: the first movie gets 700100 and tt9910100, the
        // second 700101 and tt9910101. Inserting a movie in the middle shifts the ids of those
        // after it.
        m.providerIds = {{QStringLiteral("Tmdb"), QString::number(700100 + i)},
                         {QStringLiteral("Imdb"), QStringLiteral("tt99%1").arg(10100 + i)}};
        m.people = s.people;
        // The circle is divided by ten for the eight movies here and the two series below, which
        // take places 8 and 9, so all ten hues differ. More titles need a larger count in all
        // three calls.
        m.colour = hueColour(i, 10);
        m.addedOrder = ++order;
        addMovie(m);
    }

    DemoItem detectives;
    detectives.id = QStringLiteral("201");
    detectives.name = QStringLiteral("Harbor Detectives");
    detectives.originalTitle = QStringLiteral("港湾侦探");
    detectives.overview = QStringLiteral("两名性格迥异的侦探在海港城市联手破案。\n\n"
                                         "Two mismatched detectives solve cases in a port city.");
    detectives.communityRating = 8.6;
    detectives.productionYear = 2017;
    detectives.premiereDate = dateText(2017, 4, 2);
    detectives.status = QStringLiteral("Ended");
    detectives.genres = {QStringLiteral("Crime"), QStringLiteral("Drama")};
    detectives.people = {{QStringLiteral("904"), QStringLiteral("Detective Vale"), QStringLiteral("Actor")},
                         {QStringLiteral("905"), QStringLiteral("Detective Chen"), QStringLiteral("Actor")}};
    detectives.colour = hueColour(8, 10);
    detectives.addedOrder = ++order;
    // One inner list per season and one name per episode; addSeries() takes all numbering from
    // these positions.
    addSeries(detectives, {{QStringLiteral("The Missing Anchor"), QStringLiteral("Fog Signals"), QStringLiteral("Low Water")},
                           {QStringLiteral("The Ferry Case"), QStringLiteral("Salt and Silver"), QStringLiteral("Harbor Lights Out")}});

    DemoItem kitchen;
    kitchen.id = QStringLiteral("202");
    kitchen.name = QStringLiteral("Starlight Kitchen");
    kitchen.originalTitle = QStringLiteral("星光厨房");
    kitchen.overview = QStringLiteral("一家深夜餐厅里的厨师与食客们的温暖故事。\n\n"
                                      "Warm stories of the cooks and diners of a late-night restaurant.");
    kitchen.communityRating = 7.7;
    kitchen.productionYear = 2022;
    kitchen.premiereDate = dateText(2022, 9, 18);
    kitchen.status = QStringLiteral("Continuing");
    kitchen.genres = {QStringLiteral("Comedy"), QStringLiteral("Family")};
    kitchen.people = {{QStringLiteral("907"), QStringLiteral("Chef Su"), QStringLiteral("Actor")},
                      {QStringLiteral("908"), QStringLiteral("Waiter Tomas"), QStringLiteral("Actor")}};
    kitchen.colour = hueColour(9, 10);
    kitchen.addedOrder = ++order;
    addSeries(kitchen, {{QStringLiteral("Opening Night"), QStringLiteral("The Secret Broth"), QStringLiteral("Rainy Tuesday")},
                        {QStringLiteral("New Menu"), QStringLiteral("The Critic"), QStringLiteral("Midnight Dumplings")}});

    // A user who has been watching for a while: something to resume, to continue and to like.
    const QDateTime base = QDateTime(QDate(2026, 12, 1), QTime(20, 0), Qt::UTC);
    // The keys must be ids of items made above, in the form series-season-episode for episodes.
    // The tick values, 12 s here and 9 s below, lie within the length of a clip. The dates are all
    // different, from the base day for 202-1-1 to four days later for 201-1-2, so sorting by them
    // leaves no ties.
    m_userData.insert(QStringLiteral("105"), {12 * ticksPerSecond, false, false, 0, base.addDays(3)});
    m_userData.insert(QStringLiteral("102"), {0, true, true, 1, base.addDays(1)});
    m_userData.insert(QStringLiteral("106"), {0, false, true, 0, {}});
    m_userData.insert(QStringLiteral("201"), {0, false, true, 0, {}});
    m_userData.insert(QStringLiteral("201-1-1"), {0, true, false, 1, base.addDays(2)});
    m_userData.insert(QStringLiteral("201-1-2"), {9 * ticksPerSecond, false, false, 0, base.addDays(4)});
    m_userData.insert(QStringLiteral("202-1-1"), {0, true, false, 1, base});
}

// Expects a finished item, with id and parentId set, and overwrites only its running time, since
// each movie plays the same short clip.
void DemoLibrary::addMovie(DemoItem movie)
{
    movie.runTimeTicks = clipSeconds * ticksPerSecond;
    m_items.append(std::move(movie));
}

// Appends the series, then each season followed directly by its episodes, so list order is also
// viewing order. The caller sets the descriptive fields; type, library, parent and provider ids
// are set here.
void DemoLibrary::addSeries(DemoItem series, const QList<QStringList> &episodeNames)
{
    series.type = QStringLiteral("Series");
    series.libraryId = showsViewId;
    series.parentId = showsViewId;
    // The id has to be a number: 201 gives 800201 and 300201, while text that toInt() cannot read
    // counts as 0, and two such series would share their provider ids.
    series.providerIds = {{QStringLiteral("Tmdb"), QString::number(800000 + series.id.toInt())},
                          {QStringLiteral("Tvdb"), QString::number(300000 + series.id.toInt())}};
    m_items.append(series);
    for (int s = 0; s < episodeNames.size(); ++s) {
        DemoItem season;
        // Ids grow by one part per level: series 201, season 201-1, episode 201-1-2. User data is
        // keyed by them.
        season.id = series.id + u'-' + QString::number(s + 1);
        season.name = QStringLiteral("Season %1").arg(s + 1);
        season.type = QStringLiteral("Season");
        season.overview = series.overview;
        season.productionYear = series.productionYear + s;
        season.premiereDate = dateText(series.productionYear + s, 4, 2);
        season.libraryId = series.libraryId;
        season.parentId = series.id;
        season.seriesId = series.id;
        season.seriesName = series.name;
        season.indexNumber = s + 1;
        // Each season is lighter than the one before, at 110 and then 125 percent of the series'
        // colour.
        season.colour = series.colour.lighter(110 + 15 * s);
        season.addedOrder = series.addedOrder;
        // Appended as a copy, because the episodes below still read the season's fields.
        m_items.append(season);
        for (int e = 0; e < episodeNames[s].size(); ++e) {
            DemoItem ep;
            ep.id = season.id + u'-' + QString::number(e + 1);
            ep.name = episodeNames[s][e];
            ep.type = QStringLiteral("Episode");
            // %2 and %3 occur twice and are filled in both places. The arguments are put in one
            // after another, so a title that itself contained something like "%2" would be altered
            // by the next step.
            ep.overview = QStringLiteral("%1 第%2季第%3集。\n\n%4, season %2, episode %3.")
                              .arg(series.originalTitle).arg(s + 1).arg(e + 1).arg(series.name);
            // Ratings rise through a season around that of the series: 8.6 gives 8.3, 8.5 and 8.7.
            ep.communityRating = series.communityRating - 0.3 + 0.2 * e;
            ep.productionYear = season.productionYear;
            // One episode a month from April on; a tenth episode would reach month 13.
            ep.premiereDate = dateText(season.productionYear, 4 + e, 2);
            ep.genres = series.genres;
            ep.libraryId = series.libraryId;
            ep.parentId = season.id;
            ep.seriesId = series.id;
            ep.seriesName = series.name;
            ep.seasonId = season.id;
            ep.seasonName = season.name;
            ep.indexNumber = e + 1;
            ep.parentIndexNumber = s + 1;
            // Season 2, episode 3 of series 201 gives 3000000 + 20100 + 10 + 2 = 3020112. These
            // stay unique for up to ten seasons of ten episodes; beyond that they run into each
            // other.
            ep.providerIds = {{QStringLiteral("Tvdb"), QString::number(3000000 + series.id.toInt() * 100 + s * 10 + e)}};
            ep.people = series.people;
            // A factor of 100 changes nothing, so the first episode has its season's colour and
            // the later ones get darker.
            ep.colour = season.colour.darker(100 + 12 * e);
            ep.addedOrder = series.addedOrder;
            ep.runTimeTicks = clipSeconds * ticksPerSecond;
            m_items.append(ep);
        }
    }
}

// Indexes just the items added since the last call, so repeated lookups cost nothing extra. This
// works only while m_items grows at its end: removing or reordering items would leave wrong
// positions behind. Positions are stored instead of pointers because a growing list may move its
// items. It changes members although it is const, so lookups from several threads at once need a
// lock.
void DemoLibrary::indexNewItems() const
{
    for (; m_indexed < m_items.size(); ++m_indexed) {
        const DemoItem &i = m_items.at(m_indexed);
        if (!m_byId.contains(i.id)) // the first item of an id wins, as a scan finds it
            m_byId.insert(i.id, m_indexed);
        m_byParent[i.parentId].append(m_indexed);
    }
}

// Returns nullptr for an unknown id. The pointer leads into m_items, so it must not be kept across
// a later append.
const DemoItem *DemoLibrary::item(const QString &id) const
{
    indexNewItems();
    const auto at = m_byId.constFind(id);
    return at == m_byId.cend() ? nullptr : &m_items.at(*at);
}

// Compares the whole name, case included, and returns the first in list order. Names such as
// "Season 1" occur in both series, so for those this finds only the earlier one.
const DemoItem *DemoLibrary::itemByName(const QString &name) const
{
    for (const DemoItem &i : m_items)
        if (i.name == name)
            return &i;
    return nullptr;
}

const DemoPerson *DemoLibrary::person(const QString &id) const
{
    for (const DemoPerson &p : m_persons)
        if (p.id == id)
            return &p;
    return nullptr;
}

QList<const DemoItem *> DemoLibrary::views() const
{
    QList<const DemoItem *> out;
    for (const DemoItem &i : m_items)
        if (i.type == u"CollectionFolder")
            out.append(&i);
    return out;
}

// Direct children only, in the order they were added. An unknown parent, or an item without
// children, gives an empty list.
QList<const DemoItem *> DemoLibrary::childrenOf(const QString &parentId) const
{
    indexNewItems();
    QList<const DemoItem *> out;
    for (const qsizetype at : m_byParent.value(parentId))
        out.append(&m_items.at(at));
    return out;
}

// Depth first, each item before its own children and without the ancestor itself: for the shows
// view 201, 201-1, 201-1-1 and so on, 18 items in all. The parent links must not form a circle, or
// the recursion would not end.
QList<const DemoItem *> DemoLibrary::descendantsOf(const QString &ancestorId) const
{
    QList<const DemoItem *> out;
    for (const DemoItem *child : childrenOf(ancestorId)) {
        out.append(child);
        out.append(descendantsOf(child->id));
    }
    return out;
}

} // namespace tavimo::test
