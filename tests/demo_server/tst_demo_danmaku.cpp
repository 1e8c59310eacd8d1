/*
 * Checks the fake danmaku API by using the app's own loaders as its clients. The automatic load
 * goes from a file name through a match to the comments, and the manual path goes from a title
 * search to a load by episode id. Each test starts its own server, whose episode list and request
 * log tell whether the right episode was served.
 */
#include "await.h"
#include "demo_danmaku_server.h"

#include "player/danmaku/online_danmaku_loader.h"

#include <QTest>

using namespace tavimo;
using namespace tavimo::test;

// The fake danmaku API answers the app's own loaders the way a dandanplay-compatible API does.
class TestDemoDanmaku : public QObject
{
    Q_OBJECT

private slots:
    void everyPlayableItemHasComments()
    {
        DemoDanmakuServer server;
        // 8 movies and 12 series episodes, each of which can be played and so needs comments.
        QCOMPARE(server.episodes().size(), 8 + 12);
        for (const DemoDanmakuEpisode &e : server.episodes())
            QCOMPARE(e.comments.size(), 40);
    }

    void automaticLoadMatchesByFileName_data()
    {
        QTest::addColumn<QString>("baseSuffix");
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("itemId");
        // The item id reads as series 201, season 1, episode 2, which is the S01E02 of the file
        // name.
        QTest::newRow("episode mark") << "" << "Harbor Detectives - S01E02 - Fog Signals.mkv" << "201-1-2";
        // The base address already ends in /api/v2/, and the loader must not add that part twice.
        QTest::newRow("movie by its Chinese title") << "/api/v2/" << "最后的灯塔.2021.1080p.mkv" << "102";
        // The API also answers below an extra leading path segment, as used by services that put a
        // token in the address.
        QTest::newRow("under a token segment") << "/40917236" << "Starlight Kitchen S02E03.mkv" << "202-2-3";
    }
    void automaticLoadMatchesByFileName()
    {
        QFETCH(QString, baseSuffix);
        QFETCH(QString, fileName);
        QFETCH(QString, itemId);
        DemoDanmakuServer server;
        OnlineDanmakuLoadRequest request;
        request.apiUrls = {server.baseUrl().toString() + baseSuffix};
        request.fileName = fileName;
        request.fileSizeBytes = 1000;
        request.videoDurationSeconds = DemoLibrary::clipSeconds;
        // No hash is set in the request, so the name is what the match has to go by.
        request.matchMode = u"fileNameOnly"_qs;
        const QList<DanmakuSource> sources = await(loadOnlineDanmakuSources(request));
        QCOMPARE(sources.size(), 1);
        QCOMPARE(sources[0].items.size(), 40);
        const DemoDanmakuEpisode *episode = server.episodeForItem(itemId);
        // The lookup returns a pointer that is null for an unknown item, so it is checked before
        // the loop reads the id.
        QVERIFY(episode);
        bool asked = false;
        // All episodes have 40 comments, so the count above cannot show which one was loaded; the
        // requested path can. Comparing its end lets the token segment stand in front.
        for (const RecordedRequest &r : server.requests())
            asked |= r.path.endsWith(u"/api/v2/comment/" + QString::number(episode->episodeId));
        QVERIFY(asked);
    }

    void manualSearchAndLoad()
    {
        DemoDanmakuServer server;
        const QString url = server.baseUrl().toString();
        const auto candidates = await(searchOnlineDanmakuCandidates({url}, u"Harbor Detectives"_qs, std::nullopt));
        QCOMPARE(candidates.size(), 6);
        // Results come in episode order, so index 1 is the second episode of season 1.
        QCOMPARE(candidates[1].episodeTitle, u"第2话 Fog Signals"_qs);
        QCOMPARE(candidates[1].animeTitle, u"Harbor Detectives Season 1"_qs);

        const auto source = await(loadOnlineDanmakuByEpisodeId(url, candidates[1].episodeId, u"off"_qs, false,
                                                               u"demo"_qs, candidates[1].episodeTitle));
        QVERIFY(source.has_value());
        QCOMPARE(source->items.size(), 40);

        // The fault is set after a successful load of the same episode, so the failure below can
        // come from nothing else.
        server.setFault(u"/api/v2/comment/*"_qs, {.status = 500});
        bool failed = false;
        try {
            await(loadOnlineDanmakuByEpisodeId(url, candidates[1].episodeId, u"off"_qs, false, u"demo"_qs, {}));
        } catch (const std::exception &e) {
            // The status has to appear in the error text; an unrelated exception would leave the
            // flag false.
            failed = QString::fromUtf8(e.what()).contains(u"500");
        }
        QVERIFY(failed);
    }
};

QTEST_GUILESS_MAIN(TestDemoDanmaku)
#include "tst_demo_danmaku.moc"
