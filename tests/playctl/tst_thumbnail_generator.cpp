/*
 * Exercises MpvThumbnailGenerator with a hidden mpv player on a generated clip, together with its
 * cache and static helpers. A position is reduced to the key of a two-second bucket; a cached
 * picture answers at once, a capture pending for that key is shared, and otherwise the player,
 * made on first use, seeks and takes a JPEG. A capture may come back empty on a slow machine, so
 * tests that need a picture ask repeatedly and stretch the generator's sleeps.
 */
#include "await.h"
#include "fake_http_server.h"
#include "media_route.h"
#include "test_clip.h"

#include "player/mpv_player.h"
#include "player/mpv_reaper.h"
#include "player/mpv_thumbnail_generator.h"
#include "player/thumbnail_lru_cache.h"

#include <QImage>
#include <QTest>

using namespace tavimo;
using namespace std::chrono_literals;
using tavimo::test::await;

namespace {

using Thumb = std::optional<QByteArray>;

// The hidden player gets 120 + 400 ms to show a frame; under load a capture may give none,
// and the seek bar asks again at the next movement. So do the tests.
Thumb captureSoon(MpvThumbnailGenerator &generator, std::chrono::microseconds position)
{
    // An empty capture is not cached, so asking again can still succeed. Ten tries bound the loop
    // when no frame can be had.
    for (int i = 0; i < 10; ++i) {
        if (Thumb bytes = await(generator.getThumbnail(position)))
            return bytes;
    }
    return std::nullopt;
}

// The system clock with sleeps ten times as long: on a loaded machine under sanitizers a seek of
// the hidden player over the loopback relay can outlast the 120 + 400 ms of a capture.
class PatientClock final : public Clock
{
public:
    // Both readings stay real and only sleeps are stretched, 120 ms to 1200 and 400 ms to 4000, so
    // time measured with this clock exceeds the duration asked for.
    QDateTime now() const override { return Clock::system().now(); }
    qint64 monotonicMs() const override { return Clock::system().monotonicMs(); }
    QCoro::Task<> sleep(std::chrono::milliseconds duration) override
    {
        co_await Clock::system().sleep(duration * 10);
    }
};

QString clip()
{
    return tavimo::test::makeTestClip({.seconds = 20, .width = 640, .height = 360, .audio = false});
}

} // namespace

class TestThumbnailGenerator : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { MpvPlayer::ensureInitialized(); }
    void cleanupTestCase() { MpvReaper::waitForAll(); }

    void bucketKeys_data()
    {
        QTest::addColumn<qint64>("micros");
        QTest::addColumn<qint64>("key");
        QTest::newRow("start") << qint64(0) << qint64(0);
        QTest::newRow("end of the first bucket") << qint64(1999999) << qint64(0);
        QTest::newRow("2 s") << qint64(2000000) << qint64(2000);
        QTest::newRow("10.2 s") << qint64(10200000) << qint64(10000);
        // Keys are bucket starts in milliseconds: 11900 ms cut down to a multiple of 2000 gives
        // 10000.
        QTest::newRow("11.9 s") << qint64(11900000) << qint64(10000);
        QTest::newRow("12.0 s") << qint64(12000000) << qint64(12000);
    }
    void bucketKeys()
    {
        QFETCH(qint64, micros);
        QTEST(MpvThumbnailGenerator::keyOf(std::chrono::microseconds(micros)), "key");
    }

    void cacheKeepsTheNewest120()
    {
        ThumbnailLruCache cache(MpvThumbnailGenerator::maxEntries);
        // 121 keys go into 120 places, so the oldest, 0, drops out. keys() runs from oldest to
        // newest.
        for (qint64 i = 0; i <= 120; ++i)
            cache.touch(i * 2000, QByteArray::number(i));
        QCOMPARE(cache.keys().size(), 120);
        QVERIFY(!cache.find(0));
        QCOMPARE(cache.keys().first(), qint64(2000));
        // A hit leaves the order; storing again makes the key the newest.
        QCOMPARE(cache.find(2000), QByteArray("1"));
        QCOMPARE(cache.keys().first(), qint64(2000));
        cache.touch(2000, "again");
        QCOMPARE(cache.keys().last(), qint64(2000));
        // The cache is full and 2000 has moved to the end, so the oldest is now 4000, which makes
        // room for 0.
        cache.touch(0, "back");
        QVERIFY(!cache.find(4000));
        QCOMPARE(cache.find(0), QByteArray("back"));
    }

    void sameBucketSharesOneCapture_data()
    {
        QTest::addColumn<bool>("network");
        QTest::newRow("local file") << false;
        QTest::newRow("network stream with headers") << true;
    }
    void sameBucketSharesOneCapture()
    {
        QFETCH(bool, network);
        tavimo::test::FakeHttpServer server;
        ThumbnailMedia media{clip(), {}};
        if (network) {
            tavimo::test::serveMedia(server, u"/clip.mkv"_qs, tavimo::test::readFileBytes(media.source));
            // Reassigned only after the clip has been read from its local path; from here on the
            // player gets just the URL and the header.
            media = {server.url(u"/clip.mkv"_qs).toString(), {{u"X-Emby-Token"_qs, u"tok"_qs}}};
        }
        // Declared before the generator, so that it is destroyed after the generator it was handed
        // to.
        PatientClock clock;
        MpvThumbnailGenerator generator(std::nullopt, media, clock);
        QVERIFY(!generator.hasPlayer());

        // Both positions lie in bucket 0 and neither call is awaited yet, so the second finds the
        // key pending.
        QCoro::Task<Thumb> first = generator.getThumbnail(200ms);
        QCoro::Task<Thumb> second = generator.getThumbnail(1900ms);
        QCOMPARE(generator.pendingKeys(), QList<qint64>{0});
        // This result may be empty on a slow machine; what matters is that both callers get the
        // same.
        const Thumb shared = await(std::move(first));
        QCOMPARE(await(std::move(second)), shared);
        QVERIFY(generator.pendingKeys().isEmpty());

        const Thumb a = captureSoon(generator, 1900ms);
        QVERIFY(a && !a->isEmpty());
        const QImage picture = QImage::fromData(*a, "JPG");
        QCOMPARE(picture.size(), QSize(320, 180));
        // A cached bucket answers without a new capture.
        QCOMPARE(await(generator.getThumbnail(200ms)), a);

        // The next bucket begins exactly here. Different bytes show that the player moved and did
        // not hand out the earlier frame again.
        const Thumb c = captureSoon(generator, 2000ms);
        QVERIFY(c && *c != *a);
        QCOMPARE(generator.cachedKeys(), (QList<qint64>{0, 2000}));

        if (network) {
            const auto requests = server.requestsTo(u"/clip.mkv"_qs);
            QVERIFY(!requests.isEmpty());
            for (const auto &r : requests)
                QCOMPARE(r.header("X-Emby-Token"), QByteArray("tok"));
        }
        await(generator.dispose());
    }

    void frameShowsTarget_data()
    {
        QTest::addColumn<std::optional<double>>("position");
        QTest::addColumn<bool>("seeking");
        QTest::addColumn<bool>("endReached");
        QTest::addColumn<bool>("shows");
        // The target is 10 s throughout.
        QTest::newRow("landed") << std::optional<double>(9.96) << false << false << true;
        QTest::newRow("still seeking") << std::optional<double>(9.96) << true << false << false;
        // The previous capture's position: libmpv has not begun this seek yet.
        QTest::newRow("seek not begun") << std::optional<double>(0.2) << false << false << false;
        QTest::newRow("position unknown") << std::optional<double>() << false << false << false;
        // No later frame will come at the end, so the last one is accepted although it is 2.5 s
        // short of the target.
        QTest::newRow("stopped at the end") << std::optional<double>(7.5) << false << true << true;
    }
    void frameShowsTarget()
    {
        QFETCH(std::optional<double>, position);
        QFETCH(bool, seeking);
        QFETCH(bool, endReached);
        QTEST(MpvThumbnailGenerator::frameShowsTarget(position, 10.0, seeking, endReached), "shows");
    }

    void disposeDuringCapture_data()
    {
        QTest::addColumn<bool>("playerOpenFirst");
        QTest::newRow("while the hidden player opens") << false;
        QTest::newRow("while waiting for the frame") << true;
    }
    void disposeDuringCapture()
    {
        QFETCH(bool, playerOpenFirst);
        PatientClock clock;
        MpvThumbnailGenerator generator(std::nullopt, {clip(), {}}, clock);
        // An earlier capture leaves the player open, so the next one skips the opening and can get
        // as far as waiting for its frame.
        if (playerOpenFirst) {
            QVERIFY(captureSoon(generator, 2s));
            QVERIFY(generator.hasPlayer());
        }
        QCoro::Task<Thumb> capturing = generator.getThumbnail(6s);
        // Runs the event loop so that the capture gets going; in the other row dispose follows at
        // once and meets the opening.
        if (playerOpenFirst)
            QTest::qWait(30);
        await(generator.dispose());
        QVERIFY(!generator.hasPlayer());
        // A capture cut off by dispose still finishes, without a picture, so its caller is not
        // left waiting.
        QCOMPARE(await(std::move(capturing)), Thumb());
        QVERIFY(generator.cachedKeys().isEmpty());
        QVERIFY(generator.pendingKeys().isEmpty());

        // Later requests make the hidden player again.
        const Thumb again = captureSoon(generator, 6s);
        QVERIFY(again && !again->isEmpty());
        QVERIFY(generator.hasPlayer());
        // The 2 s picture from before dispose is gone too: the cache starts over with the new
        // player.
        QCOMPARE(generator.cachedKeys(), QList<qint64>{6000});
    }

    void failedCreationIsNotRetried_data()
    {
        QTest::addColumn<QString>("proxy");
        QTest::addColumn<bool>("reachesServer");
        QTest::newRow("stream missing") << QString() << true;
        // libmpv would send HTTP proxy requests to a SOCKS proxy; the hidden player is refused.
        QTest::newRow("socks proxy") << u"socks5://127.0.0.1:1080"_qs << false;
    }
    void failedCreationIsNotRetried()
    {
        QFETCH(QString, proxy);
        QFETCH(bool, reachesServer);
        tavimo::test::FakeHttpServer server;
        server.on("GET", u"/missing.mkv"_qs, tavimo::test::FakeResponse::text(404, "gone"));
        MpvThumbnailGenerator generator(proxy.isEmpty() ? std::nullopt : std::optional<QString>(proxy),
                                        {server.url(u"/missing.mkv"_qs).toString(), {}});
        QCOMPARE(await(generator.getThumbnail(1s)), Thumb());
        // The player may ask more than once while opening, so the count is taken as it comes and
        // only has to stay the same afterwards.
        const qsizetype asked = server.requestsTo(u"/missing.mkv"_qs).size();
        QCOMPARE(asked > 0, reachesServer);
        QVERIFY(!generator.hasPlayer());

        // 5 s is in another bucket and 1 s in the one already tried: a failed creation holds for
        // the whole generator, not for one key.
        QCOMPARE(await(generator.getThumbnail(5s)), Thumb());
        QCOMPARE(await(generator.getThumbnail(1s)), Thumb());
        QCOMPARE(server.requestsTo(u"/missing.mkv"_qs).size(), asked);
        QVERIFY(!generator.hasPlayer());
        QVERIFY(generator.pendingKeys().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestThumbnailGenerator)
#include "tst_thumbnail_generator.moc"
