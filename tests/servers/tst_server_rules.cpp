// Saved-server records, address rules, route entries and the continue-watching merge rules.
#include "core/errors.h"
#include "state/continue_watching_rules.h"
#include "state/route_entries.h"
#include "state/series_playback_override.h"
#include "state/server_profile.h"
#include "state/server_url_rules.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace tavimo;

// Registers the optional types with Qt's metatype system, through which addColumn() and QFETCH
// store and fetch a table's values. An empty optional in a row then means that no result is
// expected.
Q_DECLARE_METATYPE(std::optional<int>)
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

QJsonObject object(const char *json) { return QJsonDocument::fromJson(QByteArray(json)).object(); }

// Season goes into parentIndexNumber and number into indexNumber. With the defaults the episode is
// unplayed at position 0, the shape of a next-episode entry; a position above 0 makes it one in
// progress.
MediaItem episode(const QString &id, const QString &series, int season, int number, qint64 position = 0,
                  bool played = false)
{
    MediaItem item;
    item.id = id;
    item.type = QStringLiteral("Episode");
    item.seriesId = series;
    item.seriesName = u"Series " + series;
    item.parentIndexNumber = season;
    item.indexNumber = number;
    item.playbackPositionTicks = position;
    item.played = played;
    return item;
}

// Leaves the series fields unset, so the one-entry-per-series rule does not fold movies together
// and a list of them keeps its length.
MediaItem movie(const QString &id, qint64 position = 0)
{
    MediaItem item;
    item.id = id;
    item.type = QStringLiteral("Movie");
    item.playbackPositionTicks = position;
    return item;
}

// Keeps the order of the items, so one comparison checks both which entries survived a merge and
// where they stand.
QStringList ids(const QList<MediaItem> &items)
{
    QStringList out;
    for (const MediaItem &i : items)
        out.append(i.id);
    return out;
}

// Ticks per second, each tick being 100 ns. The type must be 64 bits wide: 600 * seconds is
// 6,000,000,000, more than a 32-bit integer holds.
constexpr qint64 seconds = 10'000'000;

} // namespace

// QtTest runs each private slot as a test, and a slot with a partner named like it plus "_data"
// once per row of that table. The slots share no members, so each one can run alone.
class TestServerRules : public QObject
{
    Q_OBJECT

private slots:
    // The field column picks which part of the parsed profile is turned into text for the
    // comparison. The combined field joins five values with slashes, the user id being the last:
    // "emby/emby///" is type emby, prefix emby, then empty name, token and user id.
    void profileFromJson_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("expected");
        QTest::newRow("minimal: emby with emby prefix") << QByteArray("{\"id\":\"a1\",\"baseUrl\":\"https://h\"}")
                                                        << "type/prefix/name/token" << "emby/emby///";
        // The type is matched after trimming and without regard to case. The default prefix does
        // not follow the type: a Jellyfin record without one still gets "emby".
        QTest::newRow("type with blanks and case") << QByteArray("{\"id\":\"a\",\"baseUrl\":\"b\",\"serverType\":\" Jellyfin \"}")
                                                   << "type/prefix/name/token" << "jellyfin/emby///";
        // An unknown type falls back to emby instead of refusing the record.
        QTest::newRow("unknown type") << QByteArray("{\"id\":\"a\",\"baseUrl\":\"b\",\"serverType\":\"other\"}")
                                      << "type/prefix/name/token" << "emby/emby///";
        // A prefix that is present but empty differs from a missing one, which becomes "emby". The
        // four slashes of the expected text show the empty second value.
        QTest::newRow("empty prefix stays") << QByteArray("{\"id\":\"a\",\"baseUrl\":\"b\",\"apiPrefix\":\"\"}")
                                            << "type/prefix/name/token" << "emby////";
        QTest::newRow("code as text") << QByteArray("{\"id\":\"a\",\"baseUrl\":\"b\",\"lastErrorCode\":\"503\"}") << "code" << "503";
        QTest::newRow("code not a number") << QByteArray("{\"id\":\"a\",\"baseUrl\":\"b\",\"lastErrorCode\":\"abc\"}") << "code" << "none";
        // A fraction is dropped, not rounded, unlike in readIntOpt(), where 1.5 gives 2.
        QTest::newRow("code with fraction") << QByteArray("{\"id\":\"a\",\"baseUrl\":\"b\",\"lastErrorCode\":404.5}") << "code" << "none";
        // The first occurrence keeps its place, so x, y, x gives x, y.
        QTest::newRow("hidden ids collapse") << QByteArray("{\"id\":\"a\",\"baseUrl\":\"b\",\"hiddenLibraries\":[\"x\",\"y\",\"x\"]}")
                                             << "hidden" << "x,y";
        // The number 1 is passed over, so the object becomes entry 0. Its null name reads as empty
        // text, which leaves nothing before the equals sign.
        QTest::newRow("routes skip non-objects")
            << QByteArray("{\"id\":\"a\",\"baseUrl\":\"b\",\"customDomains\":[1,{\"name\":null,\"url\":\"https://r\"}]}") << "routes"
            << "=https://r";
        QTest::newRow("remarks as text") << QByteArray("{\"id\":\"a\",\"baseUrl\":\"b\",\"domainRemarks\":{\"https://r\":5}}")
                                         << "remarks" << "https://r=5";
    }
    // The list fields are read with value(0), which gives a default-constructed entry for an empty
    // list, so a lost entry shows as a failed comparison and not as an index assertion. The last
    // branch takes every other field name as remarks; a new field needs a branch of its own before
    // it.
    void profileFromJson()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, field);
        QFETCH(QString, expected);
        const ServerProfile p = ServerProfile::fromJson(QJsonDocument::fromJson(json).object());
        QString actual;
        if (field == u"type/prefix/name/token")
            actual = toId(p.serverType) + u'/' + p.apiPrefix + u'/' + p.name + u'/' + p.token + u'/' + p.userId;
        else if (field == u"code")
            actual = p.lastErrorCode ? QString::number(*p.lastErrorCode) : QStringLiteral("none");
        else if (field == u"hidden")
            actual = p.hiddenLibraries.join(u',');
        else if (field == u"routes")
            actual = p.customDomains.value(0).name + u'=' + p.customDomains.value(0).url;
        else
            actual = p.domainRemarks.value(0).first + u'=' + p.domainRemarks.value(0).second;
        QCOMPARE(actual, expected);
    }

    // A wrong JSON kind in these fields refuses the whole record. That is stricter than
    // lastErrorCode, where an unusable value only leaves the code unset.
    void profileFromJsonRejectsWrongKinds_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::newRow("name is a number") << QByteArray("{\"id\":\"a\",\"baseUrl\":\"b\",\"name\":5}");
        QTest::newRow("hidden member not text") << QByteArray("{\"id\":\"a\",\"baseUrl\":\"b\",\"hiddenLibraries\":[1]}");
        QTest::newRow("routes not a list") << QByteArray("{\"id\":\"a\",\"baseUrl\":\"b\",\"customDomains\":{}}");
        QTest::newRow("remarks not an object") << QByteArray("{\"id\":\"a\",\"baseUrl\":\"b\",\"domainRemarks\":[]}");
    }
    // Passes only when a FormatError is thrown; a normal return or an unrelated exception type
    // fails the row.
    void profileFromJsonRejectsWrongKinds()
    {
        QFETCH(QByteArray, json);
        QVERIFY_THROWS_EXCEPTION(FormatError, ServerProfile::fromJson(QJsonDocument::fromJson(json).object()));
    }

    // Covers two outputs with different ordering: toJson() gives a QJsonObject, which sorts its
    // keys, while toJsonText() writes text with a fixed field order, with or without the token.
    void profileJsonRoundTripAndStoredForm()
    {
        ServerProfile p;
        p.id = QStringLiteral("id1");
        p.serverType = MediaServerType::Brolt;
        p.username = QStringLiteral("me");
        p.name = QStringLiteral("Home");
        p.remark = QStringLiteral("note");
        p.baseUrl = QStringLiteral("https://h");
        p.token = QStringLiteral("secret-token");
        p.userId = QStringLiteral("u");
        p.lastErrorCode = 401;
        // Deliberately out of alphabetical order: a JSON array keeps its order, so z must still
        // come before a after the round trip.
        p.hiddenLibraries = {QStringLiteral("z"), QStringLiteral("a")};
        p.domainRemarks = {{QStringLiteral("https://z"), QStringLiteral("last")}, {QStringLiteral("https://a"), QStringLiteral("first")}};
        p.customDomains = {{QStringLiteral("r"), QStringLiteral("https://r")}};
        ServerProfile sorted = p; // a JSON object gives its keys back sorted
        std::sort(sorted.domainRemarks.begin(), sorted.domainRemarks.end());
        QCOMPARE(ServerProfile::fromJson(p.toJson()), sorted);

        // Without the token both its value and its key have to be absent; an empty or null "token"
        // member would fail the second check.
        const QByteArray stored = p.toJsonText(/*withToken=*/false);
        QVERIFY(!stored.contains("secret-token"));
        QVERIFY(!stored.contains("\"token\""));
        // Pins the compact form and the leading fields id, serverType, username. Reordering the
        // fields or adding white space breaks this check.
        QVERIFY(stored.startsWith("{\"id\":\"id1\",\"serverType\":\"brolt\",\"username\""));
        // An icon address that was not set is written as null and not left out.
        QVERIFY(stored.contains("\"remark\":\"note\",\"iconUrl\":null"));
        // The text form keeps the remarks in list order, z before a, where the object form would
        // sort them.
        QVERIFY(stored.contains("{\"https://z\":\"last\",\"https://a\":\"first\"}"));
        // With the token included, it sits between baseUrl and userId.
        QVERIFY(p.toJsonText(true).contains("\"baseUrl\":\"https://h\",\"token\":\"secret-token\",\"userId\""));
    }

    void normalizeUrl_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        QTest::newRow("address and port") << "192.168.1.5:8096" << "https://192.168.1.5:8096";
        // "media" is a well-formed scheme name, so the text counts as having one already and comes
        // back unchanged. isValidHttpUrl() rejects this same text.
        QTest::newRow("name and port reads as a scheme") << "media:8096" << "media:8096";
        QTest::newRow("host and path") << " h2.lan/web " << "https://h2.lan/web";
        // Only the outer blanks go; the upper case and the default port 80 stay.
        // normalizeServerBaseUrl() does more: it lowers the host's case and drops the default
        // port.
        QTest::newRow("full url unchanged") << " HTTP://H:80/x " << "HTTP://H:80/x";
        QTest::newRow("blank") << "  " << "";
    }
    // The call needs its namespace: inside the class the plain name finds this slot and hides the
    // free function. The other slots named after the function they test do the same.
    void normalizeUrl()
    {
        QFETCH(QString, input);
        QFETCH(QString, expected);
        QCOMPARE(tavimo::normalizeUrl(input), expected);
    }

    // Beyond tidying the address, this cuts the web client's path from the end, so that an address
    // copied from a browser leads to the server's root.
    void normalizeServerBaseUrl_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        QTest::newRow("web index") << "https://h:8920/web/index.html" << "https://h:8920";
        QTest::newRow("case ignored") << "https://h/WEB/Index.HTML" << "https://h";
        // Only the web part is cut; a path before it, here /emby, belongs to the server address.
        QTest::newRow("prefix kept") << "https://h/emby/web" << "https://h/emby";
        // A path ending in a slash does not match the web suffix, so nothing is cut here.
        QTest::newRow("trailing slash kept") << "https://h/web/" << "https://h/web/";
        QTest::newRow("repeated, query, fragment") << "https://h/web/web/index.html?a=1#x" << "https://h";
        QTest::newRow("default port dropped") << "https://H:443/web" << "https://h";
        // Text that is no address is trimmed and otherwise returned as it was, without an error.
        QTest::newRow("not a url") << " not a url " << "not a url";
    }
    void normalizeServerBaseUrl()
    {
        QFETCH(QString, input);
        QFETCH(QString, expected);
        QCOMPARE(tavimo::normalizeServerBaseUrl(input), expected);
    }

    void urlChecksAndNames()
    {
        QVERIFY(isValidHttpUrl(u"HTTPS://h"));
        QVERIFY(!isValidHttpUrl(u"media:8096"));
        QVERIFY(!isValidHttpUrl(u"ftp://h"));
        QVERIFY(!isValidHttpUrl(u"https://"));
        QCOMPARE(suggestServerName(u"https://media.lan:8096/emby"), u"media.lan");
        QCOMPARE(suggestServerName(u"no host here"), u"no host here");
    }

    void extractHttpStatusCode_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<std::optional<int>>("expected");
        QTest::newRow("login reason") << "登录失败：https://h/emby/Users/AuthenticateByName: HTTP 401"
                                      << std::optional<int>(401);
        QTest::newRow("webdav") << "PROPFIND failed (404)" << std::optional<int>(404);
        // 999 is no status code, but it does not end the search: the scan goes on and finds 500.
        QTest::newRow("out of range first") << "HTTP 999 then (500)" << std::optional<int>(500);
        QTest::newRow("square") << "failed [503]" << std::optional<int>(503);
        // Only ASCII brackets and digits count.
        QTest::newRow("full-width brackets") << "拉取媒体库失败（401）" << std::optional<int>();
        QTest::newRow("full-width square") << "失败［503］" << std::optional<int>();
        // QChar::isDigit() accepts full-width digits too, so a matcher built on it would fail this
        // row.
        QTest::newRow("full-width digits") << "HTTP ４０１ (４０４)" << std::optional<int>();
        // The full-width group is passed over and does not stop the scan, so the ASCII group after
        // it still counts.
        QTest::newRow("full-width then ASCII") << "拉取媒体库失败（401）(500)" << std::optional<int>(500);
        // A longer number is not cut down to its first three digits, so 4040 does not become 404.
        QTest::newRow("four digits") << "code 4040" << std::optional<int>();
        QTest::newRow("blank") << "  " << std::optional<int>();
    }
    void extractHttpStatusCode()
    {
        QFETCH(QString, text);
        QFETCH(std::optional<int>, expected);
        QCOMPARE(tavimo::extractHttpStatusCode(text), expected);
    }

    // The text is a login failure message listing attempts as "address: HTTP code", parted by " |
    // ". The base address is what remains of an attempt once the login path, and an API prefix
    // before it, are cut off.
    void tryExtractAuthBaseUrl_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<std::optional<QString>>("expected");
        QTest::newRow("401 preferred, prefix cut")
            << "登录失败：https://h:8920/emby/Users/AuthenticateByName: HTTP 401 | "
               "https://h:8920/Users/AuthenticateByName: HTTP 404"
            << std::optional<QString>("https://h:8920");
        QTest::newRow("first match without 401")
            << "登录失败：https://a/emby/Users/AuthenticateByName: HTTP 500 | https://b/emby/Users/AuthenticateByName: HTTP 404"
            << std::optional<QString>("https://a");
        // Never the login request itself as a server address.
        QTest::newRow("prefix-less login path") << "登录失败：https://h/Users/AuthenticateByName: HTTP 401"
                                                << std::optional<QString>("https://h");
        QTest::newRow("jellyfin prefix") << "登录失败：http://10.0.0.2:8096/jellyfin/Users/AuthenticateByName: HTTP 403"
                                         << std::optional<QString>("http://10.0.0.2:8096");
        // Only the known API prefix next to the login path is cut; /media before it is part of the
        // server address and stays.
        QTest::newRow("server path kept") << "登录失败：https://h/media/emby/Users/AuthenticateByName: HTTP 401"
                                          << std::optional<QString>("https://h/media");
        // The attempt has neither a login path nor an HTTP status, so there is no result, although
        // an address is in the text.
        QTest::newRow("no status") << "登录失败：http://10.0.0.2:8096: DNS/网络不可达 (refused)" << std::optional<QString>();
    }
    void tryExtractAuthBaseUrl()
    {
        QFETCH(QString, text);
        QFETCH(std::optional<QString>, expected);
        QCOMPARE(tavimo::tryExtractAuthBaseUrl(text), expected);
    }

    // Custom routes are all named "c" and advertised ones "s" by the test below, so the name in an
    // expected entry tells which list it came from. "登录线路" names the entry made from the current
    // address.
    void buildRouteEntries_data()
    {
        QTest::addColumn<QString>("current");
        QTest::addColumn<QStringList>("custom");
        QTest::addColumn<QStringList>("advertised");
        QTest::addColumn<QStringList>("expected"); // name|url|custom
        // The current address is already among the custom routes, so it gets no login entry of its
        // own.
        QTest::newRow("current is a custom route") << "https://a" << QStringList{"https://a"} << QStringList{}
                                                   << QStringList{"c|https://a|1"};
        QTest::newRow("blank current, no routes") << " " << QStringList{} << QStringList{} << QStringList{};
        // The leading blank keeps the custom route from being recognised as the current address,
        // so a login entry appears. The custom route does not show up as a second entry for the
        // same address.
        QTest::newRow("custom route behind a blank")
            << "https://a" << QStringList{" https://a"} << QStringList{} << QStringList{"登录线路|https://a|0"};
        QTest::newRow("advertised duplicate dropped") << "https://a" << QStringList{"https://a"} << QStringList{"https://a"}
                                                      << QStringList{"c|https://a|1"};
        QTest::newRow("login, custom, advertised")
            << " https://login " << QStringList{"https://c", ""} << QStringList{"https://s", "https://c"}
            << QStringList{"登录线路|https://login|0", "c|https://c|1", "s|https://s|0"};
    }
    // Flattens each entry to "name|url|1" or "name|url|0", so that one list comparison checks
    // order, names, addresses and the custom flag.
    void buildRouteEntries()
    {
        QFETCH(QString, current);
        QFETCH(QStringList, custom);
        QFETCH(QStringList, advertised);
        QFETCH(QStringList, expected);
        QList<DomainInfo> customDomains, serverDomains;
        for (const QString &url : custom)
            customDomains.append({QStringLiteral("c"), url});
        for (const QString &url : advertised)
            serverDomains.append({QStringLiteral("s"), url});
        QStringList actual;
        for (const RouteEntry &e : tavimo::buildRouteEntries(current, customDomains, serverDomains))
            actual.append(e.domain.name + u'|' + e.domain.url + u'|' + (e.isCustom ? u'1' : u'0'));
        QCOMPARE(actual, expected);
    }

    // Each call adds one source to the same result list, so later sources are weighed against
    // entries already there. Per series a single entry survives.
    void continueWatchingFetchMerge()
    {
        // In progress beats next up of the same series by its position.
        QList<MediaItem> result;
        appendContinueWatchingEntries(result, {episode("e3", "S", 1, 3, 600 * seconds)});
        appendContinueWatchingEntries(result, {episode("e4", "S", 1, 4)});
        QCOMPARE(ids(result), QStringList{"e3"});

        // Both unplayed at 0: the later season, then the later episode.
        result.clear();
        // Episode 9 of season 1 loses to season 2 although its number is higher; within season 2,
        // episode 1 beats episode 0.
        appendContinueWatchingEntries(result, {episode("a", "S", 1, 9), episode("b", "S", 2, 1), episode("c", "S", 2, 0)});
        QCOMPARE(ids(result), QStringList{"b"});

        // At the limit, the rest of a source adds nothing.
        result.clear();
        QList<MediaItem> many;
        // Two more movies than fit: ids 0 to 19 fill the list, and 20 and 21 are left out.
        for (int i = 0; i < 22; ++i)
            many.append(movie(QString::number(i), seconds));
        appendContinueWatchingEntries(result, many);
        QCOMPARE(result.size(), continueWatchingLimit);
        QCOMPARE(result.last().id, u"19");
    }

    // The first argument is the local list, the second what the server now lists. The server
    // decides here, unlike in the fetch merge, where the larger position wins within a series.
    void continueWatchingRefreshMerge()
    {
        // A local-only next episode stays at the end when the server lists nothing of its series.
        const MediaItem localNext = episode("e5", "S", 1, 5);
        QList<MediaItem> merged = mergeContinueWatching({localNext}, {movie("m1", seconds)});
        QCOMPARE(ids(merged), (QStringList{"m1", "e5"}));

        // ... and takes the place of the last entry of a full list.
        QList<MediaItem> full;
        for (int i = 0; i < 20; ++i)
            full.append(movie(u"m" + QString::number(i), seconds));
        // The full list holds m0 to m19. The size stays 20: m19 makes way for e5, and m18 at index
        // 18 shows that nothing else moved.
        merged = mergeContinueWatching({localNext}, full);
        QCOMPARE(merged.size(), 20);
        QCOMPARE(merged.last().id, u"e5");
        QCOMPARE(merged.at(18).id, u"m18");

        // The server moved on to the next episode: it wins although its position is smaller.
        merged = mergeContinueWatching({episode("e2", "S", 1, 2, 300 * seconds)}, {episode("e3", "S", 1, 3, 100 * seconds)});
        QCOMPARE(ids(merged), QStringList{"e3"});

        // Entries that are neither listed nor local-only are dropped.
        merged = mergeContinueWatching({movie("gone", seconds)}, {movie("m1", seconds)});
        QCOMPARE(ids(merged), QStringList{"m1"});
    }

    // Checks the cleaning of a list, then the helpers that the ordering and the refresh rest on.
    void continueWatchingNormalizeAndOrder()
    {
        // Ids are trimmed before comparing, so " x " repeats "x" and is dropped. Of the two
        // episodes of S, a wins with a position of just 5 ticks, although b is the later episode
        // at 0.
        const QList<MediaItem> normalized =
            normalizeContinueWatching({movie("x"), movie(" x "), episode("a", "S", 1, 1, 5), episode("b", "S", 1, 2)});
        QCOMPARE(ids(normalized), (QStringList{"x", "a"}));

        // Both episodes are season 1, episode 1, so only the premiere date can tell them apart;
        // the one without a date sorts first.
        MediaItem dated = episode("d", "S", 1, 1);
        // Seven fractional digits are finer than the milliseconds a QDateTime holds, and the
        // parser has to accept them all the same.
        dated.premiereDate = QStringLiteral("2021-05-01T00:00:00.0000000Z");
        const MediaItem undated = episode("u", "S", 1, 1);
        QVERIFY(compareEpisodeOrder(undated, dated) < 0);
        QVERIFY(tryParsePremiereDate(dated.premiereDate).has_value());
        QVERIFY(!tryParsePremiereDate(QStringLiteral("soon")).has_value());

        // Only the episode at position 0 is kept. One second of progress, or being a movie, is
        // enough to lose the entry when the server does not list it.
        QVERIFY(shouldKeepLocalOnlyContinueWatchingEntryOnRefresh(episode("n", "S", 1, 2)));
        QVERIFY(!shouldKeepLocalOnlyContinueWatchingEntryOnRefresh(episode("n", "S", 1, 2, seconds)));
        QVERIFY(!shouldKeepLocalOnlyContinueWatchingEntryOnRefresh(movie("m")));
    }

    // Numbers are rounded, number text is trimmed and parsed, and the other kinds in the table
    // give an empty optional instead of an error.
    void readIntOpt_data()
    {
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<std::optional<int>>("expected");
        QTest::newRow("integer") << QJsonValue(3) << std::optional<int>(3);
        QTest::newRow("half rounds up") << QJsonValue(1.5) << std::optional<int>(2);
        // Halves go away from zero on both sides. Adding 0.5 and rounding down would turn -1.5
        // into -1.
        QTest::newRow("negative half away from zero") << QJsonValue(-1.5) << std::optional<int>(-2);
        QTest::newRow("text") << QJsonValue(" 2 ") << std::optional<int>(2);
        QTest::newRow("bad text") << QJsonValue("x") << std::optional<int>();
        // A bool is not read as 0 or 1.
        QTest::newRow("bool") << QJsonValue(true) << std::optional<int>();
        QTest::newRow("null") << QJsonValue(QJsonValue::Null) << std::optional<int>();
    }
    void readIntOpt()
    {
        QFETCH(QJsonValue, value);
        QFETCH(std::optional<int>, expected);
        QCOMPARE(SeriesPlaybackOverride::readIntOpt(value), expected);
    }
};

// Runs on a QCoreApplication, so no display is needed. The .moc include after it is required
// because a class with Q_OBJECT is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestServerRules)
#include "tst_server_rules.moc"
