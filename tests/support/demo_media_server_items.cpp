// Item lists, details, persons and shows, with the filters, sorting and paging the app asks for.
#include "demo_media_server_call.h"

#include <algorithm>

namespace tavimo::test {

using namespace demo_server;

// Answers the browsing requests: item lists, views, resume, latest and next-up rows, genres,
// filters, counts, persons, seasons, episodes, details and similar titles. The dispatcher matches
// the path and hands over to one method per kind of list, or returns an empty optional when no
// route fits. The list methods gather pointers to library items, usually through underParent and
// ofTypes, then narrow and order them. Many finish in page, which cuts out the requested slice and
// reports the full count. Nothing here changes the library; user data is only read.
std::optional<FakeResponse> DemoMediaServer::Call::itemsAnswer()
{
    if (is({"items"}) || is({"useritems"}))
        return itemsQuery();
    if (is({"userviews"}))
        return page(server.m_library.views());
    if (is({"items", "resume"}) || is({"useritems", "resume"}))
        return resumeList();
    if (is({"items", "latest"}))
        return latestList();
    if (is({"items", "counts"}))
        return countsOf();
    if (is({"items", "filters"}))
        return filtersOf();
    if (is({"genres"}))
        return genresList();
    if (is({"persons"}))
        return persons();
    if (is({"shows", "nextup"}))
        return nextUp();
    // The id is that of the series, and only its direct children are looked at, so seasons have to
    // sit right below it.
    if (is({"shows", "{}", "seasons"})) {
        QList<const DemoItem *> seasons;
        for (const DemoItem *i : server.m_library.childrenOf(original[1]))
            if (i->type == u"Season")
                seasons.append(i);
        return page(seasons);
    }
    if (is({"shows", "{}", "episodes"})) {
        const QString seasonId = query.value("SeasonId");
        // A missing Season reads as 0, which sets no season filter. SeasonId and Season narrow the
        // list together when both are given.
        const int seasonNumber = query.intValue("Season", 0);
        QList<const DemoItem *> episodes;
        for (const DemoItem *i : server.m_library.descendantsOf(original[1]))
            if (i->type == u"Episode" && (seasonId.isEmpty() || i->seasonId == seasonId)
                && (seasonNumber == 0 || i->parentIndexNumber == seasonNumber))
                episodes.append(i);
        return page(episodes);
    }
    // This has to stay below the fixed two-part routes: the placeholder stands for an id, and
    // "resume", "latest", "counts" or "filters" would otherwise be looked up as one.
    if (is({"items", "{}"}) && method == "GET")
        return detailOf(original[1]);
    if ((is({"items", "{}", "similar"}) || is({"movies", "{}", "similar"}) || is({"shows", "{}", "similar"})))
        return similarOf(original[1]);
    return std::nullopt;
}

// Builds the usual list answer. TotalRecordCount is the size before slicing, so a client can tell
// whether more pages follow: with 25 items, StartIndex=20 and Limit=10, it returns the last five
// and a total of 25. A start beyond the end gives an empty list with the same total.
FakeResponse DemoMediaServer::Call::page(const QList<const DemoItem *> &all, bool detail)
{
    // With ignorePaging set the whole list is returned whatever the client asked for. Otherwise a
    // negative start counts as 0, and a limit of 0 or less means no limit.
    const int start = ignorePaging ? 0 : std::max(0, query.intValue("StartIndex", 0));
    const int limit = ignorePaging ? 0 : query.intValue("Limit", 0);
    QJsonArray items;
    for (qsizetype i = start; i < all.size() && (limit <= 0 || items.size() < limit); ++i)
        items.append(itemJson(*all[i], detail));
    return jsonAnswer(QJsonObject{{u"Items"_qs, items}, {u"TotalRecordCount"_qs, all.size()},
                                  {u"StartIndex"_qs, start}});
}

// Collection folders are the top-level views and not content, so a recursive query without a
// parent leaves them out. The pointers refer to the library's items and are meant for use within
// the current request.
QList<const DemoItem *> DemoMediaServer::Call::allContent()
{
    QList<const DemoItem *> out;
    for (const DemoItem &i : server.m_library.items())
        if (i.type != u"CollectionFolder")
            out.append(&i);
    return out;
}

// Without a parent, a recursive query covers all content and a plain one lists the views, as if
// the root had been opened. With a parent, the flag chooses between all descendants and direct
// children.
QList<const DemoItem *> DemoMediaServer::Call::underParent(const QString &parentId, bool recursive)
{
    if (parentId.isEmpty())
        return recursive ? allContent() : server.m_library.views();
    return recursive ? server.m_library.descendantsOf(parentId) : server.m_library.childrenOf(parentId);
}

// Takes the list by value, so the caller's copy stays as it is, and keeps the order of what
// remains. No included types means every type passes. Exclusion wins: a type named in both
// parameters is dropped.
QList<const DemoItem *> DemoMediaServer::Call::ofTypes(QList<const DemoItem *> items)
{
    const QStringList types = listParam(query.value("IncludeItemTypes"));
    const QStringList excluded = listParam(query.value("ExcludeItemTypes"));
    items.removeIf([&](const DemoItem *i) {
        return (!types.isEmpty() && !containsText(types, i->type)) || containsText(excluded, i->type);
    });
    return items;
}

// An item can be resumed when it is playable, has a stored position above zero and is not marked
// as played. Both the IsResumable filter and the resume list rely on this one test.
bool DemoMediaServer::Call::resumable(const DemoItem &i)
{
    const DemoUserData d = server.m_library.userData(i.id);
    return i.isPlayable() && d.positionTicks > 0 && !d.played;
}

// Works in a fixed order: collect candidates, narrow by type, apply the filters, sort, then page.
// Paging has to come last, or the total and the slices would not match the filtered and sorted
// list.
FakeResponse DemoMediaServer::Call::itemsQuery()
{
    QList<const DemoItem *> items;
    // Ids takes precedence over ParentId and Recursive. Unknown ids are skipped and the requested
    // order is kept unless SortBy is given; the type and other filters below still apply.
    if (const QStringList ids = listParam(query.value("Ids")); !ids.isEmpty()) {
        for (const QString &id : ids)
            if (const DemoItem *i = server.m_library.item(id))
                items.append(i);
    } else {
        items = underParent(query.value("ParentId"), truthy(query.value("Recursive")));
    }
    items = ofTypes(items);
    const QStringList filters = listParam(query.value("Filters"));
    // Genres are split at a bar, not at the default separator the other lists use.
    const QStringList genres = listParam(query.value("Genres"), u'|');
    const QStringList years = listParam(query.value("Years"));
    const QStringList personIds = listParam(query.value("PersonIds"));
    const QStringList statuses = listParam(query.value("SeriesStatus"));
    const QString search = query.value("SearchTerm").trimmed();
    const bool hasMinRating = query.has("MinCommunityRating");
    const double minRating = query.value("MinCommunityRating").toDouble();
    // Every condition has to hold, but within genres, years, persons or statuses one match is
    // enough. Genres=Drama|Comedy with Years=1999 keeps the 1999 items that have either genre.
    items.removeIf([&](const DemoItem *i) {
        const DemoUserData d = server.m_library.userData(i->id);
        if (containsText(filters, u"IsNotFolder"_qs) && i->isFolder())
            return true;
        if (containsText(filters, u"IsFolder"_qs) && !i->isFolder())
            return true;
        if (containsText(filters, u"IsResumable"_qs) && !resumable(*i))
            return true;
        if (containsText(filters, u"IsPlayed"_qs) && !isPlayed(*i))
            return true;
        if (containsText(filters, u"IsUnplayed"_qs) && isPlayed(*i))
            return true;
        if (containsText(filters, u"IsFavorite"_qs) && !d.favorite)
            return true;
        // These two parameters have three states: absent sets no condition, true keeps marked
        // items and false keeps unmarked ones. They apply in addition to the Filters list above.
        if (query.has("IsPlayed") && isPlayed(*i) != truthy(query.value("IsPlayed")))
            return true;
        if (query.has("IsFavorite") && d.favorite != truthy(query.value("IsFavorite")))
            return true;
        if (!genres.isEmpty()
            && std::none_of(genres.cbegin(), genres.cend(), [&](const QString &g) { return containsText(i->genres, g); }))
            return true;
        if (!years.isEmpty() && !years.contains(QString::number(i->productionYear)))
            return true;
        if (!personIds.isEmpty()
            && std::none_of(i->people.cbegin(), i->people.cend(),
                            [&](const DemoCredit &c) { return personIds.contains(c.personId); }))
            return true;
        if (hasMinRating && i->communityRating < minRating)
            return true;
        // Asking for a status also limits the result to series, as other types never pass this
        // test.
        if (!statuses.isEmpty() && (i->type != u"Series" || !containsText(statuses, i->status)))
            return true;
        if (!search.isEmpty() && !i->name.contains(search, Qt::CaseInsensitive)
            && !i->originalTitle.contains(search, Qt::CaseInsensitive))
            return true;
        return false;
    });

    const QStringList sortBy = listParam(query.value("SortBy"));
    const QStringList orders = listParam(query.value("SortOrder"));
    // Keys, orders and sort names are worked out once, not in each of the many comparisons
    // a 10,000-item library takes.
    QStringList keys;
    QList<bool> descending;
    for (qsizetype k = 0; k < sortBy.size(); ++k) {
        keys.append(sortBy[k].toLower());
        // When there are fewer orders than keys, the last order is repeated: three keys with
        // "Descending,Ascending" sort descending, ascending, ascending. No order at all means
        // ascending throughout.
        const QString order = orders.isEmpty() ? u"Ascending"_qs : orders.value(k, orders.last());
        descending.append(order.compare(u"Descending", Qt::CaseInsensitive) == 0);
    }
    QHash<const DemoItem *, QString> sortNames;
    auto sortNameOf = [&](const DemoItem &i) -> const QString & {
        auto at = sortNames.find(&i);
        if (at == sortNames.end())
            at = sortNames.insert(&i, sortName(i.name));
        return *at;
    };
    // Compares two items by one key, as if ascending; the caller applies the direction. An unknown
    // key yields 0, so it counts as a tie and the next key decides.
    auto compareBy = [&](const QString &k, const DemoItem &a, const DemoItem &b) -> int {
        auto cmp = [](auto x, auto y) { return x < y ? -1 : (y < x ? 1 : 0); };
        if (k == u"sortname" || k == u"name")
            return sortNameOf(a).compare(sortNameOf(b));
        if (k == u"premieredate")
            return a.premiereDate.compare(b.premiereDate);
        if (k == u"productionyear")
            return cmp(a.productionYear, b.productionYear);
        if (k == u"datecreated" || k == u"datelastcontentadded")
            return cmp(a.addedOrder, b.addedOrder);
        if (k == u"communityrating" || k == u"criticrating")
            return cmp(a.communityRating, b.communityRating);
        if (k == u"dateplayed")
            return cmp(server.m_library.userData(a.id).lastPlayed, server.m_library.userData(b.id).lastPlayed);
        if (k == u"playcount")
            return cmp(server.m_library.userData(a.id).playCount, server.m_library.userData(b.id).playCount);
        if (k == u"runtime")
            return cmp(a.runTimeTicks, b.runTimeTicks);
        // Both names compare season and episode together, so S1E9 (1, 9) comes before S2E1 (2, 1).
        if (k == u"indexnumber" || k == u"parentindexnumber")
            return cmp(std::pair(a.parentIndexNumber, a.indexNumber), std::pair(b.parentIndexNumber, b.indexNumber));
        // The shuffled order comes from a tag of the id. Drawing a new random number per
        // comparison would break the consistent ordering that std::stable_sort requires.
        if (k == u"random")
            return tagFor(a.id, u"random"_qs).compare(tagFor(b.id, u"random"_qs));
        return 0;
    };
    // Without SortBy the items keep the order in which they were collected.
    if (!sortBy.isEmpty()) {
        // The first key that differs decides. Full ties have to return false, since the comparison
        // must be strict, and the stable sort then leaves them in their earlier order.
        std::stable_sort(items.begin(), items.end(), [&](const DemoItem *a, const DemoItem *b) {
            for (qsizetype k = 0; k < keys.size(); ++k) {
                const int c = compareBy(keys[k], *a, *b);
                if (c != 0)
                    return descending[k] ? c > 0 : c < 0;
            }
            return false;
        });
    }
    return page(items);
}

// Items and persons share this route, so an id that is not an item is tried as a person before the
// 404.
FakeResponse DemoMediaServer::Call::detailOf(const QString &id)
{
    if (const DemoItem *i = server.m_library.item(id))
        return jsonAnswer(itemJson(*i, true));
    if (const DemoPerson *p = server.m_library.person(id))
        return jsonAnswer(personJson(*p));
    return errorAnswer(404, u"Item not found"_qs);
}

// Scores every other item of the same type by the number of genres it shares and drops those with
// none. For an item with Drama and Crime, one that has both scores 2 and ranks above any that has
// only Drama, whatever their ratings. The rating decides between equal scores.
FakeResponse DemoMediaServer::Call::similarOf(const QString &id)
{
    const DemoItem *item = server.m_library.item(id);
    if (!item)
        return errorAnswer(404, u"Item not found"_qs);
    QList<std::pair<int, const DemoItem *>> scored;
    for (const DemoItem &other : server.m_library.items()) {
        if (other.id == item->id || other.type != item->type)
            continue;
        int shared = 0;
        for (const QString &g : other.genres)
            shared += containsText(item->genres, g);
        if (shared > 0)
            scored.append({shared, &other});
    }
    std::stable_sort(scored.begin(), scored.end(), [](const auto &a, const auto &b) {
        return a.first != b.first ? a.first > b.first : a.second->communityRating > b.second->communityRating;
    });
    QList<const DemoItem *> out;
    for (const auto &[score, i] : scored)
        out.append(i);
    return page(out);
}

// Always searches recursively, whether or not a parent is given, and puts the most recently played
// item first.
FakeResponse DemoMediaServer::Call::resumeList()
{
    QList<const DemoItem *> items;
    for (const DemoItem *i : ofTypes(underParent(query.value("ParentId"), true)))
        if (resumable(*i))
            items.append(i);
    std::stable_sort(items.begin(), items.end(), [&](const DemoItem *a, const DemoItem *b) {
        return server.m_library.userData(a->id).lastPlayed > server.m_library.userData(b->id).lastPlayed;
    });
    return page(items);
}

// Unlike the other lists, this one answers with a bare JSON array, without a total or a start
// index, so it does not go through page. Newest items come first, by addedOrder.
FakeResponse DemoMediaServer::Call::latestList()
{
    const QString parentId = query.value("ParentId");
    QList<const DemoItem *> items;
    // Without requested types only movies and series are listed, so the episodes and seasons of a
    // new series do not fill the row.
    if (query.has("IncludeItemTypes")) {
        items = ofTypes(underParent(parentId, true));
    } else {
        for (const DemoItem *i : underParent(parentId, true))
            if (i->type == u"Movie" || i->type == u"Series")
                items.append(i);
    }
    std::stable_sort(items.begin(), items.end(),
                     [](const DemoItem *a, const DemoItem *b) { return a->addedOrder > b->addedOrder; });
    // A missing Limit means 16 here, whereas page sends everything; an explicit 0 lifts the limit.
    const int limit = query.intValue("Limit", 16);
    QJsonArray out;
    for (const DemoItem *i : items)
        if (limit <= 0 || out.size() < limit)
            out.append(itemJson(*i, false));
    return jsonAnswer(QJsonDocument(out));
}

// Offers at most one episode per series: the one after the last played episode in list order, not
// the one after the most recently watched. With episodes 1, 2 and 4 of 6 played, it offers 5 and
// passes over 3. This relies on descendantsOf returning episodes in viewing order.
FakeResponse DemoMediaServer::Call::nextUp()
{
    const QString only = query.value("SeriesId");
    QList<const DemoItem *> out;
    for (const DemoItem &series : server.m_library.items()) {
        if (series.type != u"Series" || (!only.isEmpty() && series.id != only))
            continue;
        QList<const DemoItem *> episodes;
        for (const DemoItem *e : server.m_library.descendantsOf(series.id))
            if (e->type == u"Episode")
                episodes.append(e);
        qsizetype lastPlayed = -1;
        for (qsizetype i = 0; i < episodes.size(); ++i)
            if (server.m_library.userData(episodes[i]->id).played)
                lastPlayed = i;
        // A series with no played episode has not been started and gets no entry.
        if (lastPlayed < 0)
            continue;
        // Nothing after lastPlayed is played, so the next episode is taken. If the last episode is
        // played, the loop does not run and the series is left out.
        for (qsizetype i = lastPlayed + 1; i < episodes.size(); ++i) {
            if (!server.m_library.userData(episodes[i]->id).played) {
                out.append(episodes[i]);
                break;
            }
        }
    }
    return page(out);
}

// Collects the distinct genres below the parent, limited to the requested types. The ids are
// derived from the names, as genres are no items of their own, and the list is sent whole, without
// paging.
FakeResponse DemoMediaServer::Call::genresList()
{
    QStringList names;
    for (const DemoItem *i : ofTypes(underParent(query.value("ParentId"), true)))
        for (const QString &g : i->genres)
            if (!containsText(names, g))
                names.append(g);
    names.sort(Qt::CaseInsensitive);
    QJsonArray items;
    for (const QString &g : names)
        items.append(QJsonObject{{u"Name"_qs, g}, {u"Id"_qs, tagFor(g, u"genre"_qs)}, {u"Type"_qs, u"Genre"_qs}});
    return jsonAnswer(QJsonObject{{u"Items"_qs, items}, {u"TotalRecordCount"_qs, items.size()}});
}

// Gathers the genres and years that occur among the chosen items, so a client offers only values
// that can match. Tags and ratings are sent as empty arrays.
FakeResponse DemoMediaServer::Call::filtersOf()
{
    QStringList genres;
    QList<int> years;
    for (const DemoItem *i : ofTypes(underParent(query.value("ParentId"), true))) {
        for (const QString &g : i->genres)
            if (!containsText(genres, g))
                genres.append(g);
        // A year of 0 or less is left out of the choices.
        if (i->productionYear > 0 && !years.contains(i->productionYear))
            years.append(i->productionYear);
    }
    genres.sort(Qt::CaseInsensitive);
    std::sort(years.begin(), years.end());
    QJsonArray yearList;
    for (int y : years)
        yearList.append(y);
    return jsonAnswer(QJsonObject{{u"Genres"_qs, QJsonArray::fromStringList(genres)}, {u"Tags"_qs, QJsonArray{}},
                                  {u"OfficialRatings"_qs, QJsonArray{}}, {u"Years"_qs, yearList}});
}

// Each comparison adds 1 or 0. ItemCount is the sum of the three kinds, so seasons and collection
// folders are not part of it.
FakeResponse DemoMediaServer::Call::countsOf()
{
    int movies = 0, series = 0, episodes = 0;
    for (const DemoItem &i : server.m_library.items()) {
        movies += i.type == u"Movie";
        series += i.type == u"Series";
        episodes += i.type == u"Episode";
    }
    return jsonAnswer(QJsonObject{{u"MovieCount"_qs, movies}, {u"SeriesCount"_qs, series},
                                  {u"EpisodeCount"_qs, episodes}, {u"ItemCount"_qs, movies + series + episodes}});
}
// Pages by the same rules as page, which takes items only. The total counts all persons matching
// the search, before the slice is cut.
FakeResponse DemoMediaServer::Call::persons()
{
    const QString search = query.value("SearchTerm").trimmed();
    QList<const DemoPerson *> persons;
    for (const DemoPerson &p : server.m_library.persons())
        if (search.isEmpty() || p.name.contains(search, Qt::CaseInsensitive))
            persons.append(&p);
    const int start = ignorePaging ? 0 : std::max(0, query.intValue("StartIndex", 0));
    const int limit = ignorePaging ? 0 : query.intValue("Limit", 0);
    QJsonArray items;
    for (qsizetype i = start; i < persons.size() && (limit <= 0 || items.size() < limit); ++i)
        items.append(personJson(*persons[i]));
    return jsonAnswer(QJsonObject{{u"Items"_qs, items}, {u"TotalRecordCount"_qs, persons.size()}});
}

} // namespace tavimo::test
