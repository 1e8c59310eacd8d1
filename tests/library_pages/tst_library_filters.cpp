/*
 * Feeds filter sets, items and stored text to the library page's rule functions and compares the
 * results, mostly as exact values or exact JSON. One LibraryItemsFilters value drives two sides:
 * libraryServerQuery turns part of it into a request, and matchesAllFilters applies the bounds to
 * items on the client, including those the request leaves out. The same value is also encoded to
 * preferences and restored from them. Genre and year caches are decoded, merged and judged for
 * age, with the current time passed in as a number so that no clock is needed.
 */
#include "app/pages/library/library_items_prefs.h"
#include "app/pages/library/library_items_query.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace tavimo;

// Test tables store their cells by meta type, so filter sets and items are declared as such before
// they serve as columns.
Q_DECLARE_METATYPE(LibraryItemsFilters)
Q_DECLARE_METATYPE(MediaItem)
Q_DECLARE_METATYPE(std::optional<double>)
Q_DECLARE_METATYPE(std::optional<int>)

namespace {

// Builds an item from just the members the filters look at. The id is the same for each item, so
// it cannot tell two of them apart.
MediaItem item(QString type, std::optional<double> rating, qint64 year, QStringList genres = {}, QString status = {})
{
    MediaItem i;
    i.id = u"x"_qs;
    i.type = std::move(type);
    i.communityRating = rating;
    // Year 0 means no production year, which lets a row test the fall back to the premiere date.
    if (year)
        i.productionYear = year;
    i.genres = std::move(genres);
    // Tests for null and not for empty, so a row can pass a blank status that is present and
    // differs from having none.
    if (!status.isNull())
        i.status = status;
    return i;
}

// Parses the key text back into an object, for tests that look at single members and not at the
// whole string.
QJsonObject keyObject(const LibraryItemsFilters &f)
{
    return QJsonDocument::fromJson(libraryServerQuery(f).key().toUtf8()).object();
}

} // namespace

// The sort and filter rules of the library items page as pure functions: what reaches the
// server, what the client matches, and how preferences and caches are read and written.
class TestLibraryFilters : public QObject
{
    Q_OBJECT

private slots:
    void serverQuery_data()
    {
        QTest::addColumn<LibraryItemsFilters>("filters");
        QTest::addColumn<QString>("key");
        // The end of the key is the same for each row, since no row sets a status or a sort; it
        // also pins the default sort, newest first.
        const QString tail = u"\"seriesStatus\":null,\"sortBy\":\"DateCreated\",\"sortOrder\":\"Descending\"}"_qs;
        // Apart from the types, the arguments are pieces of raw JSON, so a row can pass null, a
        // number or a list.
        auto key = [&](const QString &types, const QString &genres, const QString &years, const QString &min,
                       const QString &played = u"null"_qs, const QString &fav = u"null"_qs) -> QString {
            return u"{\"types\":\"" + types + u"\",\"genres\":" + genres + u",\"years\":" + years
                   + u",\"minRating\":" + min + u",\"isPlayed\":" + played + u",\"isFavorite\":" + fav + u","
                   + tail;
        };
        LibraryItemsFilters f;
        QTest::newRow("defaults") << f << key(u"Series,Movie"_qs, u"null"_qs, u"null"_qs, u"null"_qs);
        f = {};
        f.minRating = 8;
        f.maxRating = 6;
        // The bounds are put in order first, giving 6 to 8. The query has a member for the lower
        // bound only, so 6 goes out and the upper limit of 8 is left to the client.
        QTest::newRow("ratings 8 and 6 send 6") << f << key(u"Series,Movie"_qs, u"null"_qs, u"null"_qs, u"6"_qs);
        f = {};
        f.maxRating = 6;
        // With no lower bound there is nothing to send; the client table's "upper bound only" row
        // covers the local side.
        QTest::newRow("upper bound alone stays local") << f << key(u"Series,Movie"_qs, u"null"_qs, u"null"_qs, u"null"_qs);
        f = {};
        f.yearFrom = 2000;
        f.yearTo = 1990;
        // Reversed bounds are swapped and both ends count: 2000 - 1990 + 1 = 11 years.
        QTest::newRow("1990 to 2000 sends 11 years")
            << f << key(u"Series,Movie"_qs, u"null"_qs, u"[1990,1991,1992,1993,1994,1995,1996,1997,1998,1999,2000]"_qs,
                        u"null"_qs);
        f = {};
        f.yearFrom = 1900;
        f.yearTo = 2024;
        // Years go out as a list of single values, and this range would need 125 of them. None are
        // sent, and the client table's "wide range filters locally" row shows the range still
        // applies.
        QTest::newRow("1900 to 2024 sends none") << f << key(u"Series,Movie"_qs, u"null"_qs, u"null"_qs, u"null"_qs);
        f = {};
        f.yearFrom = 1900;
        f.yearTo = 2000;
        // 2000 - 1900 is 100, which is still sent, and with both ends that makes 101 values. The
        // empty key tells the slot to check that number and not the long text.
        QTest::newRow("a range of exactly 100 years goes out") << f << QString();
        f = {};
        f.yearFrom = 1990;
        // An open range has no end to list up to, so it stays with the client.
        QTest::newRow("one bound never goes out") << f << key(u"Series,Movie"_qs, u"null"_qs, u"null"_qs, u"null"_qs);
        f = {};
        f.selectedYear = 2001;
        f.yearFrom = 1990; // a selected year wins
        QTest::newRow("selected year") << f << key(u"Series,Movie"_qs, u"null"_qs, u"[2001]"_qs, u"null"_qs);
        f = {};
        f.selectedGenres = {u"drama"_qs, u"Action"_qs, u"comedy"_qs};
        // The chosen order does not reach the key, so picking the same genres in another order
        // gives the same query. Their spelling is kept.
        QTest::newRow("genres sorted by lower case")
            << f << key(u"Series,Movie"_qs, u"[\"Action\",\"comedy\",\"drama\"]"_qs, u"null"_qs, u"null"_qs);
        f = {};
        // Unplayed is sent as false, while no choice is sent as null; mixing the two up would hide
        // played items by default.
        f.played = PlayedFilter::unplayed;
        f.favorite = FavoriteFilter::favorite;
        QTest::newRow("played and favourite")
            << f << key(u"Series,Movie"_qs, u"null"_qs, u"null"_qs, u"null"_qs, u"false"_qs, u"true"_qs);
    }

    void serverQuery()
    {
        QFETCH(LibraryItemsFilters, filters);
        QFETCH(QString, key);
        // Handles the row for the 100 year range; the other rows compare the full key.
        if (key.isEmpty()) {
            QCOMPARE(libraryServerQuery(filters).years.size(), 101);
            return;
        }
        QCOMPARE(libraryServerQuery(filters).key(), key);
    }

    void seriesStatusNarrowsTypesAndSortGoesOut()
    {
        LibraryItemsFilters f;
        f.seriesStatus = SeriesStatusFilter::continuing;
        f.sortBy = LibraryItemsSortBy::communityRating;
        f.sortOrder = LibraryItemsSortOrder::ascending;
        // A status narrows the types from "Series,Movie" to "Series", because movies are hidden by
        // that filter on the client as well.
        const QJsonObject o = keyObject(f);
        QCOMPARE(o.value(u"types").toString(), u"Series"_qs);
        QCOMPARE(o.value(u"seriesStatus").toArray().first().toString(), u"Continuing"_qs);
        QCOMPARE(o.value(u"sortBy").toString(), u"CommunityRating"_qs);
        QCOMPARE(o.value(u"sortOrder").toString(), u"Ascending"_qs);
        f.seriesStatus = SeriesStatusFilter::ended;
        QCOMPARE(libraryServerQuery(f).seriesStatus, QStringList{u"Ended"_qs});
    }

    void clientMatching_data()
    {
        QTest::addColumn<LibraryItemsFilters>("filters");
        QTest::addColumn<MediaItem>("item");
        QTest::addColumn<bool>("matches");
        // One filter set is reused throughout. A row stores a copy of it as it stands at that
        // moment, so later changes and the resets with {} do not reach rows already added.
        LibraryItemsFilters f;
        f.minRating = 8;
        f.maxRating = 6;
        // 8 and 6 act as 6 to 8 with both ends included, so 7 and 8.0 pass and 8.1 does not.
        QTest::newRow("reversed bounds: 7 inside") << f << item(u"Movie"_qs, 7.0, 2000) << true;
        QTest::newRow("reversed bounds: 8 inclusive") << f << item(u"Movie"_qs, 8.0, 2000) << true;
        QTest::newRow("reversed bounds: 8.1 outside") << f << item(u"Movie"_qs, 8.1, 2000) << false;
        QTest::newRow("no rating fails a rating filter") << f << item(u"Movie"_qs, std::nullopt, 2000) << false;
        f = {};
        f.maxRating = 5;
        QTest::newRow("upper bound only") << f << item(u"Movie"_qs, 5.5, 2000) << false;
        f = {};
        f.yearFrom = 1900;
        f.yearTo = 2024;
        // The range 1900 to 2024 is too wide for the query, so rejecting 1899 rests on this check
        // alone.
        QTest::newRow("wide range filters locally") << f << item(u"Movie"_qs, 1, 1899) << false;
        f = {};
        f.yearTo = 1999;
        // The item has no production year, so 1998 has to come from the premiere date, which also
        // has blanks around it.
        MediaItem premiere = item(u"Movie"_qs, 1, 0);
        premiere.premiereDate = u" 1998-05-01T00:00:00.0000000Z "_qs;
        QTest::newRow("year from the premiere date") << f << premiere << true;
        QTest::newRow("no year fails a year filter") << f << item(u"Movie"_qs, 1, 0) << false;
        f = {};
        f.selectedGenres = {u"Drama"_qs};
        QTest::newRow("genre matches exactly") << f << item(u"Movie"_qs, 1, 1, {u"Comedy"_qs, u"Drama"_qs}) << true;
        // Matching is exact here, although genreOptions merges spellings that differ in case.
        QTest::newRow("genre case differs") << f << item(u"Movie"_qs, 1, 1, {u"drama"_qs}) << false;
        f = {};
        f.seriesStatus = SeriesStatusFilter::continuing;
        // The status is trimmed before it is compared, and the "ENDED" row below shows that case
        // does not matter.
        QTest::newRow("continuing series") << f << item(u"Series"_qs, 1, 1, {}, u" Continuing "_qs) << true;
        // The status alone would fit; the item is refused because it is no series.
        QTest::newRow("continuing hides movies") << f << item(u"Movie"_qs, 1, 1, {}, u"Continuing"_qs) << false;
        QTest::newRow("continuing hides blank status") << f << item(u"Series"_qs, 1, 1, {}, u" "_qs) << false;
        f.seriesStatus = SeriesStatusFilter::ended;
        QTest::newRow("ended series") << f << item(u"Series"_qs, 1, 1, {}, u"ENDED"_qs) << true;
        f = {};
        f.played = PlayedFilter::unplayed;
        MediaItem played = item(u"Movie"_qs, 1, 1);
        played.played = true;
        QTest::newRow("unplayed rejects played") << f << played << false;
        f = {};
        f.favorite = FavoriteFilter::notFavorite;
        MediaItem fav = item(u"Movie"_qs, 1, 1);
        fav.isFavorite = true;
        QTest::newRow("not favourite rejects favourite") << f << fav << false;
        f = {};
        f.customPrefixSelections.insert(u"语言"_qs, u"中文"_qs);
        MediaItem tagged = item(u"Movie"_qs, 1, 1);
        tagged.tags = {u"语言：中文"_qs};
        QTest::newRow("custom prefix from a tag, full-width colon") << f << tagged << true;
        // The prefix is there, in a genre, but with another value than the chosen one.
        QTest::newRow("custom prefix missing") << f << item(u"Movie"_qs, 1, 1, {u"语言:英文"_qs}) << false;
    }

    void clientMatching()
    {
        QFETCH(LibraryItemsFilters, filters);
        QFETCH(MediaItem, item);
        QFETCH(bool, matches);
        // The last argument turns custom prefixes on. With false, the "custom prefix missing" row
        // would match, as customPrefixesOnlyWhileEnabled shows.
        QCOMPARE(matchesAllFilters(item, filters, true), matches);
    }

    void customPrefixesOnlyWhileEnabled()
    {
        LibraryItemsFilters f;
        f.customPrefixSelections.insert(u"语言"_qs, u"中文"_qs);
        // A prefix without a chosen value sets no condition.
        f.customPrefixSelections.insert(u"空"_qs, std::nullopt);
        const MediaItem plain = item(u"Movie"_qs, 1, 1);
        QVERIFY(!matchesAllFilters(plain, f, true));
        // The selection stays in the filter set but has no effect while the feature is off, so
        // turning it on again brings it back.
        QVERIFY(matchesAllFilters(plain, f, false));
        QCOMPARE(activeFilterCount(f, true), 1); // the empty value is not counted
        QCOMPARE(activeFilterCount(f, false), 0);
    }

    void filterCount()
    {
        LibraryItemsFilters f;
        QCOMPARE(activeFilterCount(f, false), 0);
        f.selectedGenres = {u"a"_qs, u"b"_qs, u"c"_qs};
        f.minRating = 5;
        // Three genres count as one filter, and the rating bound is the second.
        QCOMPARE(activeFilterCount(f, false), 2); // the pill reads "筛选（2）"
        f.yearTo = 2000;
        f.played = PlayedFilter::played;
        f.favorite = FavoriteFilter::favorite;
        f.seriesStatus = SeriesStatusFilter::ended;
        // The year bound, played, favourite and status add four to the earlier two.
        QCOMPARE(activeFilterCount(f, false), 6);
    }

    void customPrefixParsing_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<QString>("value");
        QTest::newRow("ascii colon") << u" 语言:中文 "_qs << u"语言"_qs << u"中文"_qs;
        QTest::newRow("full-width colon") << u"语言：中文"_qs << u"语言"_qs << u"中文"_qs;
        // The first colon of either width splits the text, and later ones stay in the value.
        QTest::newRow("earlier colon wins") << u"a：b:c"_qs << u"a"_qs << u"b:c"_qs;
        QTest::newRow("value keeps colons") << u"k:v:w"_qs << u"k"_qs << u"v:w"_qs;
        // Splitting at the first colon would leave an empty prefix, so the search moves on to the
        // full-width colon and the prefix becomes ":a".
        QTest::newRow("leading colon skipped for a later one") << u":a：b"_qs << u":a"_qs << u"b"_qs;
        QTest::newRow("starts with its only colon") << u":中文"_qs << QString() << QString();
        QTest::newRow("ends with it") << u"语言:"_qs << QString() << QString();
        // Trimming leaves ":x", whose only colon has nothing before it.
        QTest::newRow("blank prefix") << u" :x"_qs << QString() << QString();
        QTest::newRow("blank value") << u"a: "_qs << QString() << QString();
        QTest::newRow("no colon") << u"语言"_qs << QString() << QString();
        QTest::newRow("empty") << u"  "_qs << QString() << QString();
    }

    void customPrefixParsing()
    {
        QFETCH(QString, text);
        QFETCH(QString, prefix);
        QFETCH(QString, value);
        const auto parsed = parseCustomPrefix(text);
        // A null prefix in the table stands for no result. The strings inside are read only after
        // has_value() was compared, behind the check below.
        QCOMPARE(parsed.has_value(), !prefix.isNull());
        if (parsed) {
            QCOMPARE(parsed->first, prefix);
            QCOMPARE(parsed->second, value);
        }
    }

    void numberFields()
    {
        // Ratings are held within 0 and 10, so 12 becomes 10 and -1 becomes 0. Text that is no
        // number gives no value and is not clamped.
        QCOMPARE(parseRating(u" 12 "_qs), std::optional<double>(10));
        QCOMPARE(parseRating(u"-1"_qs), std::optional<double>(0));
        QCOMPARE(parseRating(u"7.5"_qs), std::optional<double>(7.5));
        QCOMPARE(parseRating(u"abc"_qs), std::optional<double>());
        // Years are held within 1800 and 3000, so 1700 becomes 1800 and 99999 becomes 3000. "19x"
        // is refused as a whole, not read as 19.
        QCOMPARE(parseYear(u"1700"_qs), std::optional<int>(1800));
        QCOMPARE(parseYear(u"99999"_qs), std::optional<int>(3000));
        QCOMPARE(parseYear(u"19x"_qs), std::optional<int>());
        // A whole rating is shown with one decimal, while 7.25 keeps both of its own.
        QCOMPARE(ratingFieldText(7.0), u"7.0"_qs);
        QCOMPARE(ratingFieldText(7.25), u"7.25"_qs);
        QCOMPARE(ratingFieldText(std::nullopt), QString());
    }

    void optionLists()
    {
        // " Drama " and "drama" are one genre once trimmed and compared without case, and the
        // first spelling is kept.
        QList<MediaItem> items{item(u"Movie"_qs, 1, 2001, {u" Drama "_qs, u"语言:中文"_qs}),
                               item(u"Movie"_qs, 1, 1999, {u"drama"_qs, u"Action"_qs})};
        // With the last argument true, the genre holding a colon is left out of the list. "Old" is
        // listed although no item has it, so a selected genre does not vanish from its own
        // choices.
        QCOMPARE(genreOptions(items, std::nullopt, {u"Old"_qs}, true),
                 (QStringList{u"Action"_qs, u"Drama"_qs, u"Old"_qs}));
        QCOMPARE(genreOptions(items, std::nullopt, {}, false),
                 (QStringList{u"Action"_qs, u"Drama"_qs, u"语言:中文"_qs}));
        // A list passed as the second argument replaces the genres found in the items; nothing
        // from them is added.
        QCOMPARE(genreOptions(items, QStringList{u"Sci-Fi"_qs}, {}, false), QStringList{u"Sci-Fi"_qs});
        // Years run from newest to oldest, and the selected 1980 is added although no item has it.
        QCOMPARE(yearOptions(items, std::nullopt, 1980), (QList<int>{2001, 1999, 1980}));
        // 0 is no year and is dropped, and the repeated 2010 appears once.
        QCOMPARE(yearOptions(items, QList<int>{2010, 0, 2010}, std::nullopt), QList<int>{2010});
        MediaItem odd = item(u"Movie"_qs, 1, 0);
        odd.premiereDate = u"1987?"_qs;
        // What follows the four digits does not matter, so "1987?" still gives a year; "abc" gives
        // an empty text.
        QCOMPARE(itemYearText(odd), u"1987"_qs);
        odd.premiereDate = u"abc"_qs;
        QCOMPARE(itemYearText(odd), QString());
    }

    void prefsRoundTripExactJson()
    {
        LibraryItemsFilters f;
        f.sortBy = LibraryItemsSortBy::runtime;
        f.sortOrder = LibraryItemsSortOrder::ascending;
        f.minRating = 7.5;
        f.yearFrom = 1990;
        f.selectedGenres = {u"Drama"_qs, u"Action"_qs};
        f.seriesStatus = SeriesStatusFilter::ended;
        f.played = PlayedFilter::unplayed;
        f.favorite = FavoriteFilter::notFavorite;
        f.customPrefixSelections.insert(u"语言"_qs, u" 中文 "_qs);
        f.customPrefixSelections.insert(u"空"_qs, std::nullopt);
        const QString text = encodeLibraryItemsPrefs(f);
        // Fixes the order and spelling of the stored members. Unset bounds are written as null.
        // Genres keep the order in which they were chosen, unlike in the server key. The prefix
        // value is trimmed, and the prefix without a value is not written.
        QCOMPARE(text, u"{\"sortBy\":\"Runtime\",\"sortOrder\":\"Ascending\",\"minRating\":7.5,\"maxRating\":null,"
                       "\"selectedYear\":null,\"yearFrom\":1990,\"yearTo\":null,\"selectedGenres\":[\"Drama\",\"Action\"],"
                       "\"seriesStatus\":\"ended\",\"played\":\"unplayed\",\"favorite\":\"notFavorite\","
                       "\"customPrefixSelections\":{\"语言\":\"中文\"}}"_qs);
        // Default filters are passed as the current ones, so the values checked below must come
        // from the text.
        const auto back = decodeLibraryItemsPrefs(text, {});
        QVERIFY(back);
        QCOMPARE(back->selectedGenres, f.selectedGenres);
        QCOMPARE(back->customPrefixSelections.value(u"语言"_qs), std::optional<QString>(u"中文"_qs));
        QCOMPARE(back->seriesStatus, SeriesStatusFilter::ended);
        // With no prefix selections the member is left out altogether, not written as an empty
        // object.
        QVERIFY(!encodeLibraryItemsPrefs({}).contains(u"customPrefixSelections"));
    }

    void prefsRestoreRules()
    {
        LibraryItemsFilters current;
        current.sortBy = LibraryItemsSortBy::runtime;
        // A capital "Ended" is not a known id; an unknown sort keeps the current one.
        auto r = decodeLibraryItemsPrefs(u"{\"seriesStatus\":\"Ended\",\"sortBy\":\"Nope\",\"minRating\":7,"
                                         "\"sortOrder\":\" ascending \"}"_qs,
                                         current);
        QVERIFY(r);
        QCOMPARE(r->seriesStatus, SeriesStatusFilter::all);
        QCOMPARE(r->sortBy, LibraryItemsSortBy::runtime);
        // The sort order is matched after trimming and without regard to case, which is more
        // lenient than the status id above.
        QCOMPARE(r->sortOrder, LibraryItemsSortOrder::ascending);
        // A whole number in the JSON is accepted as a rating, although the field holds a double.
        QCOMPARE(ratingFieldText(r->minRating), u"7.0"_qs);
        // A member of the wrong type abandons the whole restore.
        QVERIFY(!decodeLibraryItemsPrefs(u"{\"selectedYear\":\"2001\",\"played\":\"played\"}"_qs, current));
        QVERIFY(!decodeLibraryItemsPrefs(u"{\"minRating\":\"7\"}"_qs, current));
        // A year must be a whole number, so a fraction fails the restore and is not rounded.
        QVERIFY(!decodeLibraryItemsPrefs(u"{\"yearTo\":1999.5}"_qs, current));
        QVERIFY(!decodeLibraryItemsPrefs(u"[1]"_qs, current));
        QVERIFY(!decodeLibraryItemsPrefs(u" "_qs, current));
        // Inside the genre list the rules are softer: null and blank entries are dropped, " a " is
        // trimmed and 3 becomes text, without giving up the restore.
        const auto genres = decodeLibraryItemsPrefs(u"{\"selectedGenres\":[null,\" a \",3,\"\"]}"_qs, current);
        QCOMPARE(genres->selectedGenres, (QStringList{u"a"_qs, u"3"_qs}));
    }

    void keys()
    {
        // Saved entries are found again by the same key text, so a changed key leaves existing
        // ones unread.
        QCOMPARE(libraryItemsPrefsKey(u"s1"_qs, u"lib"_qs), u"libraryItemsPrefs_v1:s1:lib"_qs);
        // Without a server id the word none takes its place, so the key keeps its four parts.
        QCOMPARE(libraryGenresCacheKey(std::nullopt, u"lib"_qs, u"Series"_qs), u"libraryGenresCache_v1:none:lib:Series"_qs);
        QCOMPARE(libraryServerGenresKey(u"s1"_qs, u"lib"_qs, u"Series,Movie"_qs),
                 u"{\"serverId\":\"s1\",\"parentId\":\"lib\",\"types\":\"Series,Movie\"}"_qs);
    }

    void genresCacheDecode()
    {
        const auto c = decodeLibraryGenresCache(
            u"{\"genres\":[\"b\",null,\"A\",\"a\",\"\"],\"years\":[1999,\"2005\",0,null,1999],\"fetchedAt\":\"100\","
            "\"libraryTotal\":12,\"libraryLatestItemId\":\" x \"}"_qs);
        QVERIFY(c);
        // Null and blank entries go, "A" and "a" become one with the first spelling kept, and the
        // rest is sorted.
        QCOMPARE(*c->genres, (QStringList{u"A"_qs, u"b"_qs}));
        // Years may be stored as numbers or text. 0 and null are dropped, the second 1999 is
        // merged, and the newest comes first.
        QCOMPARE(*c->years, (QList<int>{2005, 1999}));
        QCOMPARE(c->fetchedAt, std::optional<qint64>(100));
        QCOMPARE(c->yearsFetchedAt, std::optional<qint64>(100)); // taken from fetchedAt: the list has years
        QCOMPARE(c->libraryLatestItemId, std::optional<QString>(u"x"_qs));
        const auto noYears = decodeLibraryGenresCache(u"{\"genres\":[\"a\"],\"fetchedAt\":100}"_qs);
        // Without a years list there is no time to borrow from fetchedAt, so both stay empty.
        QVERIFY(noYears && !noYears->years && !noYears->yearsFetchedAt);
        // A time with neither list holds nothing to use and gives no result, like text that is not
        // JSON.
        QVERIFY(!decodeLibraryGenresCache(u"{\"fetchedAt\":100}"_qs));
        QVERIFY(!decodeLibraryGenresCache(u"nope"_qs));
    }

    // An update carries just the members that changed; the stored text supplies the others, so
    // writing a new total does not lose the genres or years.
    void genresCacheMergeKeepsOtherMembers()
    {
        LibraryGenresCache u;
        u.libraryTotal = 3;
        // An empty id is a value that is set, so it is written as "" and not skipped like an unset
        // member.
        u.libraryLatestItemId = QString();
        const QString merged = mergeLibraryGenresCache(u"{\"years\":[2000],\"genres\":[\"a\"],\"extra\":1,\" \":2}"_qs, u);
        // Known members come first in a fixed order, whatever their order in the old text. The
        // unknown "extra" follows them, and the member with a blank name is dropped.
        QCOMPARE(merged, u"{\"genres\":[\"a\"],\"years\":[2000],\"libraryTotal\":3,\"libraryLatestItemId\":\"\","
                         "\"extra\":1}"_qs);
        LibraryGenresCache times;
        times.fetchedAt = 1'800'000'000'000;
        // Old text that cannot be read counts as empty, so the update is still written. The time
        // must appear in full digits, not as 1.8e12.
        QCOMPARE(mergeLibraryGenresCache(u"garbage"_qs, times), u"{\"fetchedAt\":1800000000000}"_qs);
    }

    void freshness_data()
    {
        QTest::addColumn<qint64>("ageMs");
        QTest::addColumn<bool>("hasYears");
        QTest::addColumn<bool>("genresFresh");
        QTest::addColumn<bool>("yearsFresh");
        QTest::newRow("just fetched") << qint64(0) << true << true << true;
        // The limit itself still counts as fresh; one millisecond more does not.
        QTest::newRow("one day exactly") << yearsCacheTtlMs << true << true << true;
        QTest::newRow("a day and a ms") << yearsCacheTtlMs + 1 << true << true << false;
        QTest::newRow("365 days exactly") << genresCacheTtlMs << true << true << false;
        QTest::newRow("365 days and a ms") << genresCacheTtlMs + 1 << true << false << false;
        // A time later than now, as after the clock was set back, is not fresh. Otherwise such an
        // entry could stay in use far beyond its limit.
        QTest::newRow("from the future") << qint64(-1) << true << false << false;
        // The missing list affects the genres check alone, because the years check is given
        // nothing but the two times.
        QTest::newRow("no years list is never fresh") << qint64(0) << false << false << true;
    }

    void freshness()
    {
        QFETCH(qint64, ageMs);
        QFETCH(bool, hasYears);
        QFETCH(bool, genresFresh);
        QFETCH(bool, yearsFresh);
        // A fixed moment; the age of the row is added to it to form the current time.
        const qint64 fetched = 1'800'000'000'000;
        QCOMPARE(isGenresCacheFresh(fetched, hasYears, fetched + ageMs), genresFresh);
        QCOMPARE(isYearsCacheFresh(fetched, fetched + ageMs), yearsFresh);
        // Only 10 ms have passed by these numbers, yet a fetch time of 0 is not accepted as fresh,
        // and neither is a missing one.
        QVERIFY(!isGenresCacheFresh(0, true, 10));
        QVERIFY(!isYearsCacheFresh(std::nullopt, 10));
    }
};

QTEST_GUILESS_MAIN(TestLibraryFilters)
#include "tst_library_filters.moc"
