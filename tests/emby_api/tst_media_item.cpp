/*
 * Checks how items, people, libraries, chapters and intro marks are read from JSON, and how items,
 * people and libraries are written again. A full episode fixture covers the broad cases: reading,
 * a write and re-read, and the order of written keys. Small inline objects in table rows then
 * isolate one rule at a time, each table feeding the slot of the same name. Two kinds of failure
 * are kept apart: an item member of a wrong kind throws a FormatError naming its key, while
 * unusable intro marks give an empty result. The slots share no state and can run alone.
 */
#include "core/errors.h"
#include "fixtures.h"
#include "server_api/services/chapter_info.h"
#include "server_api/services/intro_timestamps.h"
#include "server_api/services/library_info.h"
#include "server_api/services/media_item.h"

#include <QJsonArray>
#include <QTest>

using namespace tavimo;
using namespace tavimo::test;
using namespace std::chrono_literals;

class TestMediaItem : public QObject
{
    Q_OBJECT
private slots:
    void richItemReadsEveryField()
    {
        // The expected values below are the fixture's contents. The round trip and key order slots
        // read the same file, so an edit to it can affect three tests.
        const MediaItem m = MediaItem::fromJson(fixtureObject("jellyfin_episode_detail.json"));
        QCOMPARE(m.id, QStringLiteral("e7d6c5b4a3924f1e8d7c6b5a49382716"));
        QCOMPARE(m.type, QStringLiteral("Episode"));
        QCOMPARE(m.overview, QStringLiteral("A storm traps the crew in the lighthouse.\nOld secrets surface."));
        QCOMPARE(m.communityRating, std::optional(8.25));
        QCOMPARE(m.premiereDate, std::optional(QStringLiteral("2023-04-16T00:00:00.0000000Z")));
        // The type is spelled out because std::optional(2023) would deduce an int, while these
        // fields hold 64-bit values.
        QCOMPARE(m.productionYear, std::optional<qint64>(2023));
        QCOMPARE(m.status, std::optional(QStringLiteral("Ended")));
        QCOMPARE(m.genres, (QStringList{"Drama", "Thriller"}));
        QCOMPARE(m.tags, QStringList{"storm"}); // "Tags" is null, so the tag objects are read
        // This value and the size below do not fit in 32 bits, so a narrowing read would show
        // here.
        QCOMPARE(m.runTimeTicks, std::optional<qint64>(31812345678));
        QCOMPARE(m.size, std::optional<qint64>(2147483648000));
        QCOMPARE(m.providerIds.value("Tvdb"), QStringLiteral("9384756"));
        // The entry is kept with the text null. Had it been dropped, value() would give an empty
        // string.
        QCOMPARE(m.providerIds.value("TvRage"), QStringLiteral("null"));
        QCOMPARE(m.seriesId, std::optional(QStringLiteral("a0b1c2d3e4f5061728394a5b6c7d8e9f")));
        QCOMPARE(m.seasonName, QStringLiteral("Season 2"));
        QCOMPARE(m.parentIndexNumber, std::optional<qint64>(2));
        QCOMPARE(m.indexNumber, std::optional<qint64>(5));
        QVERIFY(m.hasImage); // only the series' primary tag
        QCOMPARE(m.playbackPositionTicks, 9000000000);
        QVERIFY(m.isFavorite);
        QVERIFY(!m.played);
        QCOMPARE(m.people.size(), 2);
        QCOMPARE(m.people[0].role, QStringLiteral("Captain Ivers"));
        QCOMPARE(m.people[0].primaryImageTag, std::optional(QStringLiteral("fa12")));
        // A person without a tag has no value at all, which is distinct from an empty tag.
        QCOMPARE(m.people[1].primaryImageTag, std::nullopt);
    }

    // Writes, reads back and writes again. Comparing the two written objects covers each written
    // field without listing them.
    void roundTripKeepsEveryField()
    {
        const MediaItem m = MediaItem::fromJson(fixtureObject("jellyfin_episode_detail.json"));
        const QJsonObject written = m.toJson().toJsonObject();
        // The source item had just a series tag, yet "Primary" is written with the text "cached".
        // That is enough for the second read to set hasImage again.
        QCOMPARE(written.value("ImageTags").toObject(), (QJsonObject{{"Primary", "cached"}}));
        QVERIFY(written.value("Status").isString());
        // contains() is also true for a null value, so this checks that the keys are present and
        // not that they hold something.
        QVERIFY(written.contains("Container") && written.contains("ParentId"));
        const MediaItem back = MediaItem::fromJson(written);
        QCOMPARE(back.toJson().toJsonObject(), written);
        QCOMPARE(back.hasImage, true);
        QCOMPARE(back.people[0].name, m.people[0].name);
        QCOMPARE(back.providerIds, m.providerIds);

        // A default item has no image and writes an empty "ImageTags" object, which must read back
        // as no image. Its missing rating is written as null and must stay missing.
        MediaItem bare;
        const QJsonObject bareJson = bare.toJson().toJsonObject();
        QCOMPARE(bareJson.value("ImageTags").toObject(), QJsonObject());
        QVERIFY(bareJson.value("CommunityRating").isNull());
        QCOMPARE(MediaItem::fromJson(bareJson).toJson().toJsonObject(), bareJson);
    }

    // Cached items, people and libraries are written with their keys in a fixed order, every
    // key present, none as null only when absent.
    void writtenKeyOrder()
    {
        const MediaItem m = MediaItem::fromJson(fixtureObject("jellyfin_episode_detail.json"));
        const OrderedJsonObject written = m.toJson();
        // The keys are taken before any conversion with toJsonObject(), because QJsonObject sorts
        // its keys and would lose the written order.
        QCOMPARE(written.keys(),
                 (QStringList{"Id", "Name", "Type", "Overview", "CommunityRating", "PremiereDate", "ProductionYear",
                              "Status", "Genres", "Tags", "RunTimeTicks", "Size", "Container", "ProviderIds",
                              "SeriesId", "SeriesName", "SeasonName", "ParentIndexNumber", "IndexNumber",
                              "ImageTags", "UserData", "People", "ParentId"}));
        // An item with nothing set gives the same list, so absent values do not drop keys.
        QCOMPARE(MediaItem().toJson().keys(), written.keys());
        // The nested order is checked in the final text, which also shows that 9000000000 is
        // written as plain digits and not with an exponent.
        const QString text = written.toCompactJson();
        QVERIFY2(text.contains(u"\"UserData\":{\"PlaybackPositionTicks\":9000000000,\"Played\":false,\"IsFavorite\":true}"),
                 qPrintable(text));
        const qsizetype people = text.indexOf(u"\"People\":[{");
        // indexOf gives -1 when the list is missing, so this has to hold before the position is
        // used.
        QVERIFY(people > 0);
        QVERIFY2(text.mid(people).startsWith(u"\"People\":[{\"Name\":"), qPrintable(text.mid(people, 80)));
        QCOMPARE(m.people[0].toJson().keys(), (QStringList{"Name", "Role", "Type", "Id", "PrimaryImageTag"}));
        const LibraryInfo library{QStringLiteral("3"), QStringLiteral("Movies"), QStringLiteral("movies")};
        QCOMPARE(library.toJson().toCompactJson(),
                 QStringLiteral("{\"Id\":\"3\",\"Name\":\"Movies\",\"CollectionType\":\"movies\"}"));
    }

    void imageRule_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("hasImage");
        QTest::newRow("primary tag object") << QByteArray("{\"ImageTags\":{\"Primary\":\"x\"}}") << true;
        QTest::newRow("backdrop only") << QByteArray("{\"ImageTags\":{},\"BackdropImageTags\":[\"b\"]}") << true;
        // A tag of blanks counts as no image.
        QTest::newRow("blank primary tag") << QByteArray("{\"ImageTags\":{},\"PrimaryImageTag\":\"  \"}") << false;
        QTest::newRow("parent thumb") << QByteArray("{\"ParentThumbImageTag\":\"t\"}") << true;
        // A number is accepted as a tag here, although a number as "Id" fails the whole read in
        // the table of wrong kinds.
        QTest::newRow("numeric series tag") << QByteArray("{\"SeriesPrimaryImageTag\":7}") << true;
        // Null "ImageTags" is accepted as absent; a list in its place is an error.
        QTest::newRow("nothing") << QByteArray("{\"ImageTags\":null,\"BackdropImageTags\":[]}") << false;
    }
    void imageRule()
    {
        QFETCH(QByteArray, json);
        QTEST(MediaItem::fromJson(parseObject(json)).hasImage, "hasImage");
    }

    void nameLists_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QStringList>("genres");
        // " drama " equals "Drama" once trimmed and compared without case, so the first spelling
        // stays and five entries become two.
        QTest::newRow("case duplicates and blanks")
            << QByteArray("{\"Genres\":[\"Drama\",\" drama \",\"\",null,\"Comedy\"]}") << QStringList{"Drama", "Comedy"};
        QTest::newRow("jellyfin objects") << QByteArray("{\"GenreItems\":[{\"Name\":\"Drama\",\"Id\":\"1\"},{\"name\":\"Comedy\"}]}")
                                          << QStringList{"Drama", "Comedy"};
        QTest::newRow("null falls through") << QByteArray("{\"Genres\":null,\"genres\":[\"Sci-Fi\"]}") << QStringList{"Sci-Fi"};
        // A genre value that is not a list gives no genres and does not fail the read, unlike
        // "People" or "UserData" of a wrong kind.
        QTest::newRow("not a list") << QByteArray("{\"Genres\":\"Drama\"}") << QStringList{};
        QTest::newRow("numbers as text") << QByteArray("{\"Genres\":[1984]}") << QStringList{"1984"};
    }
    void nameLists()
    {
        QFETCH(QByteArray, json);
        QTEST(MediaItem::fromJson(parseObject(json)).genres, "genres");
    }

    void userDataIsLenientWhereServersDiffer()
    {
        // The text "true" and the number 1 are not JSON booleans, so both flags read as false
        // without an error. The missing position reads as 0.
        const MediaItem m = MediaItem::fromJson(parseObject("{\"UserData\":{\"Played\":\"true\",\"IsFavorite\":1}}"));
        QVERIFY(!m.played);
        QVERIFY(!m.isFavorite);
        QCOMPARE(m.playbackPositionTicks, 0);
    }

    void wrongKindsFailTheRead_data()
    {
        // The key column is the member the error must name: a person who is no object is reported
        // under "People", a bad member inside a person under its own "Name".
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("key");
        QTest::newRow("ticks as text") << QByteArray("{\"RunTimeTicks\":\"123\"}") << "RunTimeTicks";
        QTest::newRow("fractional year") << QByteArray("{\"ProductionYear\":2019.5}") << "ProductionYear";
        QTest::newRow("person not an object") << QByteArray("{\"People\":[\"Mara\"]}") << "People";
        QTest::newRow("user data not an object") << QByteArray("{\"UserData\":[]}") << "UserData";
        QTest::newRow("id as number") << QByteArray("{\"Id\":42}") << "Id";
        QTest::newRow("image tags as list") << QByteArray("{\"ImageTags\":[]}") << "ImageTags";
        QTest::newRow("person name as number") << QByteArray("{\"People\":[{\"Name\":5}]}") << "Name";
    }
    void wrongKindsFailTheRead()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, key);
        try {
            MediaItem::fromJson(parseObject(json));
            // Reached when fromJson returns without throwing.
            QFAIL("read should fail");
        } catch (const FormatError &e) {
            // The quotes are part of the search, so "Id" cannot match inside a longer word of the
            // message.
            QVERIFY2(e.message().contains(u'"' + key + u'"'), qPrintable(e.message()));
        }
    }

    void libraryInfoRoundTrip()
    {
        const QJsonObject views = fixtureObject("emby_views.json");
        // first() needs a non-empty list, so the fixture must keep at least one view.
        const LibraryInfo lib = LibraryInfo::fromJson(views.value("Items").toArray().first().toObject());
        QCOMPARE(lib.collectionType, QStringLiteral("movies"));
        const LibraryInfo back = LibraryInfo::fromJson(lib.toJson().toJsonObject());
        QCOMPARE(back.id, QStringLiteral("3"));
        QCOMPARE(back.name, QStringLiteral("Movies"));
        QCOMPARE(back.collectionType, lib.collectionType);
    }

    void introTimestamps_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<qint64>("start"); // -1: none
        QTest::addColumn<qint64>("end");
        // A start of 0 is valid, and the end is accepted as text with blanks around it.
        QTest::newRow("plugin keys, end as text")
            << QByteArray("{\"IntroStartPositionTicks\":0,\"IntroEndPositionTicks\":\" 900000000 \"}") << 0LL << 900000000LL;
        QTest::newRow("seconds-style fallback keys, fraction truncated")
            << QByteArray("{\"Start\":12.9,\"End\":95}") << 12LL << 95LL;
        QTest::newRow("null falls through") << QByteArray("{\"IntroStart\":null,\"StartTicks\":5,\"EndTicks\":6}") << 5LL << 6LL;
        // The end must lie after the start, so an intro of no length is refused.
        QTest::newRow("start equals end") << QByteArray("{\"Start\":10,\"End\":10}") << -1LL << -1LL;
        QTest::newRow("negative start") << QByteArray("{\"Start\":-1,\"End\":10}") << -1LL << -1LL;
        QTest::newRow("missing end") << QByteArray("{\"Start\":1}") << -1LL << -1LL;
        QTest::newRow("unparsable text") << QByteArray("{\"Start\":\"soon\",\"End\":10}") << -1LL << -1LL;
    }
    void introTimestamps()
    {
        QFETCH(QByteArray, json);
        QFETCH(qint64, start);
        QFETCH(qint64, end);
        const auto intro = IntroTimestamps::tryParse(parseObject(json));
        // The row expects no result; returning here keeps the checks below from reading an empty
        // optional.
        if (start < 0) {
            QVERIFY(!intro);
            return;
        }
        QVERIFY(intro);
        QCOMPARE(intro->startTicks, start);
        QCOMPARE(intro->endTicks, end);
    }

    // Ten ticks make one microsecond. 15 ticks are 1.5 and give 2, 14 give 1, and -15 give -2. 25
    // ticks are 2.5 and give 3, where rounding half to even would give 2. 900000000 ticks are 90
    // seconds.
    void tickDurationsRoundHalfAwayFromZero()
    {
        // The extra parentheses are needed because the comma inside the braces would otherwise
        // split the macro's arguments.
        QCOMPARE((ChapterInfo{QString(), 15}.start()), 2us);
        QCOMPARE((ChapterInfo{QString(), 14}.start()), 1us);
        QCOMPARE(ChapterInfo::fromJson(parseObject("{\"Name\":\"Intro\",\"StartPositionTicks\":900000000}")).start(), 90s);
        QCOMPARE((IntroTimestamps{-15, 25}.start()), -2us);
        QCOMPARE((IntroTimestamps{-15, 25}.end()), 3us);
    }
};

QTEST_GUILESS_MAIN(TestMediaItem)
#include "tst_media_item.moc"
