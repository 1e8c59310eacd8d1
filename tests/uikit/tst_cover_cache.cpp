/*
 * Runs a disk-backed picture cache against a local fake HTTP server, a clock moved by hand and
 * temporary folders. The number of requests the server has seen tells a cache hit from a download,
 * so many checks come down to that count. A restart is played by letting one manager go out of
 * scope and building another on the same paths. Entries, index, store folder and pictures in
 * memory must agree, and flush() is called where a test needs the disk brought up to date before
 * looking at it. Later tests make the disk itself refuse writes and check what is still given,
 * logged and recovered.
 */
#include "core/app_diagnostics_logger.h"
#include "core/errors.h"
#include "image_services/cover_cache_manager.h"

#include "await.h"
#include "fake_http_server.h"
#include "manual_clock.h"
#include "small_file_system.h"
#include "temp_app_dirs.h"

#include <QBuffer>
#include <QJsonObject>
#include <QJsonDocument>
#include <QJsonArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QTest>

#include <cerrno>

using namespace tavimo;
using namespace std::chrono_literals;
using tavimo::test::FakeHttpServer;
using tavimo::test::FakeResponse;

namespace {

// PNG is lossless, so a test can compare a decoded pixel with the exact colour given here. The
// length of the result also serves as the expected stored size in the size tests.
QByteArray pngBytes(QColor color, QSize size = {8, 6})
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(color);
    QByteArray bytes;
    // The buffer writes straight into bytes, which must therefore be declared first and outlive
    // it.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Three equal bands, red, green and blue, across the longer side.
QByteArray bandsBytes(QSize size, const char *format)
{
    // A new QImage holds undefined pixels, so the bands must cover all of it. That asks for a
    // longer side divisible by three, such as 90, 36 or 480; a remainder would leave an unpainted
    // strip at the end.
    QImage image(size, QImage::Format_RGB32);
    const bool wide = size.width() >= size.height();
    const int band = (wide ? size.width() : size.height()) / 3;
    const QColor colours[] = {Qt::red, Qt::green, Qt::blue};
    QPainter painter(&image);
    for (int i = 0; i < 3; ++i)
        painter.fillRect(wide ? QRect(i * band, 0, band, size.height()) : QRect(0, i * band, size.width(), band),
                         colours[i]);
    // Painting is ended before the image is encoded, so no painter is still active on it when
    // save() reads the pixels.
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // Quality 100 keeps JPEG colours close to what was painted, though still not exact, which is
    // why the bands are checked with a tolerance.
    image.save(&buffer, format, 100);
    return bytes;
}

// Pure Qt::green is (0, 255, 0); the margins allow for JPEG loss and smoothing when scaled. An
// even blend with a neighbouring band, about (127, 127, 0), still fails, so a crop that is off
// centre is noticed.
bool nearlyGreen(QColor c) { return c.green() > 200 && c.red() < 60 && c.blue() < 60; }

// The body is not checked, so broken data can be served under an image type as well. Extra headers
// are added after the content type.
FakeResponse png(QByteArray body, test::Headers extra = {})
{
    FakeResponse r;
    r.body = std::move(body);
    r.headers = {{"Content-Type", "image/png"}};
    r.headers += extra;
    return r;
}

// Everything a cache needs from outside. The cache is given the address of the clock, so the
// fixture must be declared before any cache and outlive it.
struct Fixture
{
    test::TempAppDirs dirs;
    test::ManualClock clock;
    FakeHttpServer server;

    // Two calls on one fixture name the same index and folder, which is how a second manager finds
    // what the first one wrote. Fields not set here keep the defaults of Config.
    CoverCacheManager::Config config(int maxEntries = 8000, int concurrency = 10)
    {
        CoverCacheManager::Config c;
        c.indexPath = dirs.cacheHome() + u"/covers.json";
        c.storeDirectory = dirs.cacheHome() + u"/covers";
        c.maxNrOfCacheObjects = maxEntries;
        c.concurrentFetches = concurrency;
        c.clock = &clock;
        return c;
    }
    // Hidden files are not listed, and a folder that does not exist gives an empty list rather
    // than an error.
    QStringList storedFiles() const { return QDir(dirs.cacheHome() + u"/covers").entryList(QDir::Files); }
};

} // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data supplies the rows for the
// one it is named after. Tests build their own Fixture, so they share no files, clock or server;
// the diagnostics logger is the one thing carried over between them.
class TestCoverCache : public QObject
{
    Q_OBJECT
private slots:
    void cacheKeyDropsCredentials_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("key");
        // Only the credential goes; the tag stays, so a picture with a new tag gets a new key.
        QTest::newRow("api_key and tag") << "http://h:8096/Items/1/Images/Primary?tag=abc&api_key=SECRET"
                                         << "http://h:8096/Items/1/Images/Primary?tag=abc";
        // When the token was the whole query, the question mark goes with it, giving the same key
        // as the plain address.
        QTest::newRow("only a token") << "https://h/i.jpg?X-Emby-Token=SECRET" << "https://h/i.jpg";
        // Names are matched without regard to case, and the parameters that stay keep their order:
        // w=300 first, then h=2.
        QTest::newRow("any case, several") << "https://h/i.jpg?w=300&Access_Token=S&TOKEN=S2&X-Plex-Token=S3&h=2"
                                           << "https://h/i.jpg?w=300&h=2";
        QTest::newRow("no query") << "https://h/p/i.png" << "https://h/p/i.png";
        // The match is on the whole name: "tokens" is not "token", and "key" is not "api_key".
        QTest::newRow("similar names stay") << "https://h/i.png?tokens=1&key=2" << "https://h/i.png?tokens=1&key=2";
    }
    // The key is worked out by a static function from the address alone, so no cache is built and
    // the hosts in the rows are never contacted.
    void cacheKeyDropsCredentials()
    {
        QFETCH(QString, url);
        QFETCH(QString, key);
        QCOMPARE(CoverCacheManager::cacheKeyFor(QUrl(url)), key);
    }

    // A picture the server says not to store is still kept and served from disk for 30 days,
    // across restarts, and fetched again once that has passed.
    void servedFromDiskForThirtyDaysWhateverTheHeaders()
    {
        Fixture f;
        f.server.on("GET", "/poster.png",
                    png(pngBytes(Qt::red), {{"Cache-Control", "no-store, max-age=0"},
                                            {"Expires", "Thu, 01 Jan 1970 00:00:00 GMT"}}));
        const QUrl url = f.server.url("/poster.png?api_key=SECRET");
        const test::Headers headers{{"User-Agent", "Tavimo/9.9"}};
        {
            CoverCacheManager cache(f.config());
            const QString path = test::await(cache.getSingleFile(url, headers));
            QVERIFY(QFile::exists(path));
            // loadImage finds the entry that getSingleFile has just made, so the request count
            // below is still one.
            QCOMPARE(test::await(cache.loadImage(url, headers)).pixelColor(0, 0), QColor(Qt::red));
            QCOMPARE(f.server.requests().size(), 1);
            // Exactly the caller's headers and the full address go over the wire.
            QCOMPARE(f.server.requests().first().header("User-Agent"), QByteArray("Tavimo/9.9"));
            // The credential is left out of the key but must still be sent, or a server that asks
            // for it would refuse the picture.
            QCOMPARE(f.server.requests().first().rawQuery, QByteArray("api_key=SECRET"));
        }
        // One day short of the limit, so the next manager must answer from disk.
        f.clock.advance(29 * 24h);
        {
            CoverCacheManager reopened(f.config());
            test::await(reopened.getSingleFile(url));
            QCOMPARE(f.server.requests().size(), 1);
        }
        // Now 31 days after the download but only two after the last use. The second request shows
        // that the 30 days run from the fetch and that using a picture does not extend them.
        f.clock.advance(2 * 24h);
        CoverCacheManager later(f.config());
        test::await(later.getSingleFile(url));
        QCOMPARE(f.server.requests().size(), 2);

        // The token never reaches the disk: not in the index, not in a file name.
        later.flush();
        QFile index(f.dirs.cacheHome() + u"/covers.json");
        QVERIFY(index.open(QIODevice::ReadOnly));
        const QByteArray indexText = index.readAll();
        // Shows that the entry really is in the index; without this, an empty index would pass the
        // check for the token too.
        QVERIFY(indexText.contains("poster.png"));
        QVERIFY(!indexText.contains("SECRET"));
        for (const QString &name : f.storedFiles())
            QVERIFY(!name.contains(u"SECRET"));
    }

    // Opening the cache drops what was not used for 30 days, its picture with it, and keeps
    // what was; the index on disk follows.
    void pictureUnusedForThirtyDaysGoesWhenTheCacheOpens()
    {
        // By the end 40 days have gone by. The old picture was last used on day 0 and goes; the
        // recent one was used on day 20, so only 20 days have passed since, and it stays.
        Fixture f;
        f.server.on("GET", "/*", png(pngBytes(Qt::gray)));
        const QUrl old = f.server.url("/old.png"), recent = f.server.url("/recent.png");
        {
            CoverCacheManager cache(f.config());
            test::await(cache.getSingleFile(old));
            test::await(cache.getSingleFile(recent));
            f.clock.advance(20 * 24h);
            test::await(cache.getSingleFile(recent));
            // Writes the index with the day 20 use in it, which the next manager depends on to
            // tell the two pictures apart.
            cache.flush();
        }
        QCOMPARE(f.storedFiles().size(), 2);
        f.clock.advance(20 * 24h);
        {
            CoverCacheManager reopened(f.config());
            QVERIFY(!reopened.contains(old));
            // The recent picture was downloaded 40 days ago, past its 30 days of validity, yet its
            // entry is kept: dropping at opening goes by last use, not by age.
            QVERIFY(reopened.contains(recent));
            reopened.flush();
        }
        QCOMPARE(f.storedFiles().size(), 1);
        CoverCacheManager again(f.config());
        QCOMPARE(again.entryCount(), 1);
        QVERIFY(again.contains(recent));
        // contains() only looks and never downloads, so the two first fetches are all the server
        // has seen.
        QCOMPARE(f.server.requests().size(), 2);
    }

    // Two calls for one address while its download is running must share that download, and both
    // must get the picture.
    void sameUrlAtOnceDownloadsOnce()
    {
        Fixture f;
        FakeResponse slow = png(pngBytes(Qt::blue));
        // The delay keeps the first download open while the second call is made.
        slow.delayMs = 200;
        f.server.on("GET", "/same.png", slow);
        CoverCacheManager cache(f.config());
        const QUrl url = f.server.url("/same.png");
        // A QCoro task starts running when it is called, not when it is awaited, so both requests
        // are under way before the first await.
        auto first = cache.loadImage(url);
        auto second = cache.loadImage(url);
        QCOMPARE(test::await(std::move(first)).pixelColor(1, 1), QColor(Qt::blue));
        QCOMPARE(test::await(std::move(second)).pixelColor(1, 1), QColor(Qt::blue));
        QCOMPARE(f.server.requests().size(), 1);
    }

    // Asks for one picture more than the limit and reads the counters before any reply can have
    // come in.
    void atMostTenDownloadsAtOnce()
    {
        // The fixture passes its own limit of 10, so the default has to be checked separately
        // here.
        QCOMPARE(CoverCacheManager::defaultConfig().concurrentFetches, 10);
        Fixture f;
        FakeResponse slow = png(pngBytes(Qt::green));
        slow.delayMs = 400;
        f.server.on("GET", "/p/*", slow);
        CoverCacheManager cache(f.config());
        std::vector<QCoro::Task<QString>> tasks;
        // Eleven different addresses, since equal ones would share a download and never fill the
        // limit.
        for (int i = 0; i < 11; ++i)
            tasks.push_back(cache.getSingleFile(f.server.url(u"/p/" + QString::number(i) + u".png")));
        // Control has not gone back to the event loop since the calls, so no download can have
        // finished: ten hold a place and the eleventh waits.
        QCOMPARE(cache.runningFetches(), 10);
        QCOMPARE(cache.queuedFetches(), 1);
        for (auto &task : tasks)
            QVERIFY(QFile::exists(test::await(std::move(task))));
        QCOMPARE(f.server.requests().size(), 11);
        // Each finished download must give its place back; a place that leaked would show here as
        // a count above zero.
        QCOMPARE(cache.runningFetches(), 0);
        QCOMPARE(cache.queuedFetches(), 0);
    }

    // Seen from the server (below the network library's own six connections per host): a
    // queued download goes out only when a running one has finished, in the order asked.
    void queuedDownloadStartsWhenOneEnds()
    {
        Fixture f;
        // Held until the three running ones have been seen alone, however slow the machine.
        FakeResponse slow = png(pngBytes(Qt::green));
        // The hold is a shared pointer, so the copy of the reply kept by the server and the one
        // here refer to the same hold, and releasing it here frees the waiting replies.
        slow.hold = std::make_shared<test::FakeHold>();
        f.server.on("GET", "/q/*", slow);
        // Three is below the six connections the network library allows per host, so what the
        // server sees is the limit of the cache and not that of the library.
        CoverCacheManager cache(f.config(8000, 3));
        std::vector<QCoro::Task<QString>> tasks;
        for (int i = 0; i < 5; ++i)
            tasks.push_back(cache.getSingleFile(f.server.url(u"/q/" + QString::number(i) + u".png")));
        QTRY_COMPARE_WITH_TIMEOUT(f.server.requests().size(), 3, 20000);
        // Gives a fourth request time to arrive if the limit did not hold; checking at once could
        // pass too early.
        QTest::qWait(150);
        QCOMPARE(f.server.requests().size(), 3);
        // All three waiting replies are let go together. The two queued downloads must then pass
        // without another release, as nothing below gives one.
        QCOMPARE(slow.hold->release(), 3);
        for (auto &task : tasks)
            test::await(std::move(task));
        QStringList order;
        for (const auto &r : f.server.requests())
            order.append(r.path);
        // Only the last two are checked for order. The first three go out side by side on separate
        // connections and may arrive in any order.
        QCOMPARE(order.mid(3), (QStringList{u"/q/3.png"_qs, u"/q/4.png"_qs}));
    }

    // With a limit of three, uses fall at minutes 0 (a), 1 (b), 2 (c), 3 (a again) and 4 (d). The
    // fourth entry makes one too many, and b, last used at minute 1, is the one to go.
    void leastRecentlyUsedGoBeyondTheLimit()
    {
        Fixture f;
        f.server.on("GET", "/*", png(pngBytes(Qt::gray)));
        CoverCacheManager cache(f.config(3));
        // Moving the clock after each use gives every use its own time, so the order does not rest
        // on ties.
        auto get = [&](const char *name) {
            test::await(cache.getSingleFile(f.server.url(QString::fromLatin1(name))));
            f.clock.advance(1min);
        };
        get("/a.png");
        get("/b.png");
        get("/c.png");
        get("/a.png"); // a is used again, so b is now the oldest
        get("/d.png");
        QCOMPARE(cache.entryCount(), 3);
        QVERIFY(!cache.contains(f.server.url("/b.png")));
        for (const char *kept : {"/a.png", "/c.png", "/d.png"})
            QVERIFY2(cache.contains(f.server.url(QString::fromLatin1(kept))), kept);
        cache.flush();
        QCOMPARE(f.storedFiles().size(), 3);
        // Five uses but four downloads: the second use of a came from disk.
        QCOMPARE(f.server.requests().size(), 4);
    }

    // Past the limit the oldest go, in the order they were used, even when the clock has not
    // moved between them; the picture just fetched always stays, and the index on disk agrees.
    void oldestGoPastTheLimitNewestStay()
    {
        // The clock is never advanced in this test, so times of use cannot settle the order; the
        // order of the calls has to.
        Fixture f;
        f.server.on("GET", "/*", png(pngBytes(Qt::gray)));
        constexpr int limit = 40;
        auto url = [&](int i) { return f.server.url(u"/p/" + QString::number(i) + u".png"); };
        {
            CoverCacheManager cache(f.config(limit));
            // Fetches pictures 0 to 64 under a limit of 40, so 0 to 24 must go and 25 to 64 must
            // stay.
            for (int i = 0; i < limit + 25; ++i)
                test::await(cache.getSingleFile(url(i)));
            QCOMPARE(cache.entryCount(), limit);
            for (int i = 0; i < 25; ++i)
                QVERIFY2(!cache.contains(url(i)), qPrintable(url(i).path()));
            for (int i = 25; i < limit + 25; ++i)
                QVERIFY2(cache.contains(url(i)), qPrintable(url(i).path()));
            // Used again, the oldest survivor becomes the newest.
            test::await(cache.getSingleFile(url(25)));
            // One entry over the limit again. Picture 25 was used a moment ago, which leaves 26 as
            // the oldest and the one to go.
            test::await(cache.getSingleFile(url(1000)));
            QVERIFY(cache.contains(url(25)));
            QVERIFY(!cache.contains(url(26)));
            QVERIFY(cache.contains(url(1000)));
            cache.flush();
            QCOMPARE(f.storedFiles().size(), limit);
        }
        // The new manager has only the disk to go by, so this shows that the evictions and the
        // last additions reached the index.
        CoverCacheManager reopened(f.config(limit));
        QCOMPARE(reopened.entryCount(), limit);
        QVERIFY(reopened.contains(url(1000)));
        QVERIFY(reopened.contains(url(25)));
        QVERIFY(!reopened.contains(url(26)));
    }

    void failedDownloadStoresNothing()
    {
        Fixture f;
        f.server.on("GET", "/missing.png", FakeResponse::text(404, "gone"));
        CoverCacheManager cache(f.config());
        const QUrl url = f.server.url("/missing.png");
        // A plain try block instead of the throwing macro, because the message and status of the
        // error are checked as well.
        try {
            test::await(cache.getSingleFile(url));
            QFAIL("a 404 must fail");
        } catch (const ApiError &e) {
            QCOMPARE(e.message(), u"HTTP 404"_qs);
            QCOMPARE(e.status(), 404);
        }
        QVERIFY(!cache.contains(url));
        QVERIFY(f.storedFiles().isEmpty());
        // Nothing is remembered: the next display asks again.
        QVERIFY_THROWS_EXCEPTION(ApiError, test::await(cache.getSingleFile(url)));
        // One request for each attempt: the first failure did not stop the second from going out.
        QCOMPARE(f.server.requests().size(), 2);
    }

    // A hostile or broken server: a body over the per-picture cap is cut off and stores
    // nothing; a body that is not a picture is dropped once it fails, and fetched again.
    void oversizedAndCorruptBodies()
    {
        Fixture f;
        // 300 KiB against the cap of 200 KiB set below.
        f.server.on("GET", "/huge.png", png(QByteArray(300 * 1024, 'x')));
        // Starts with the PNG signature, so a look at the first bytes alone would take it for a
        // picture; it fails when it is decoded.
        f.server.on("GET", "/corrupt.png", png(QByteArray("\x89PNG\r\n\x1a\n this is not a picture")));
        CoverCacheManager::Config config = f.config();
        config.maxImageBytes = 200 * 1024;
        CoverCacheManager cache(config);

        const QUrl huge = f.server.url("/huge.png");
        QVERIFY_THROWS_EXCEPTION(FormatError, test::await(cache.loadImage(huge)));
        QVERIFY(!cache.contains(huge));
        QVERIFY(f.storedFiles().isEmpty());

        const QUrl corrupt = f.server.url("/corrupt.png");
        QVERIFY_THROWS_EXCEPTION(FormatError, test::await(cache.loadImage(corrupt)));
        QVERIFY(!cache.contains(corrupt));
        // Lets any pending work on the disk finish first, so that a leftover file would be seen.
        cache.flush();
        QVERIFY(f.storedFiles().isEmpty());
        // The server has mended the picture: the next display gets it, not a remembered failure.
        f.server.on("GET", "/corrupt.png", png(pngBytes(Qt::yellow)));
        QCOMPARE(test::await(cache.loadImage(corrupt)).pixelColor(0, 0), QColor(Qt::yellow));
        // Counts this address alone: one request for the broken body and one for the mended one.
        QCOMPARE(f.server.requestsTo(u"/corrupt.png"_qs).size(), 2);
    }

    // A picture asked for at a fill size comes cropped to the centre part of that shape and
    // scaled to exactly that size, whether the decoder crops natively (JPEG) or not (PNG).
    void fillSizeCropsTheCentreAndScales_data()
    {
        QTest::addColumn<QSize>("source");
        QTest::addColumn<QByteArray>("format");
        QTest::addColumn<QSize>("fill");
        // The largest square in 90x30 is 30x30, and centred it covers x from 30 to 60, exactly the
        // green band. The tall PNG works the same way downwards, with 12x12 taken from y 12 to 24
        // and enlarged to 40x40.
        QTest::newRow("wide png, smaller") << QSize(90, 30) << QByteArray("PNG") << QSize(20, 20);
        QTest::newRow("tall png, larger") << QSize(12, 36) << QByteArray("PNG") << QSize(40, 40);
        // A 40x60 shape at the full height of 160 is about 107 wide, so the centre crop runs from
        // about x 187 to 293, well inside the green band from 160 to 320.
        QTest::newRow("wide jpeg, poster") << QSize(480, 160) << QByteArray("JPEG") << QSize(40, 60);
        QTest::newRow("tall jpeg, smaller") << QSize(160, 480) << QByteArray("JPEG") << QSize(50, 50);
    }
    void fillSizeCropsTheCentreAndScales()
    {
        QFETCH(QSize, source);
        QFETCH(QByteArray, format);
        QFETCH(QSize, fill);
        Fixture f;
        FakeResponse r;
        // Neither the address nor a header names the format here, so the picture has to be
        // recognised from its bytes.
        r.body = bandsBytes(source, format.constData());
        f.server.on("GET", "/bands", r);
        CoverCacheManager cache(f.config());
        const QUrl url = f.server.url("/bands");
        const QImage image = test::await(cache.loadImage(url, {}, fill));
        QCOMPARE(image.size(), fill);
        // Only the middle band is left, the corners too.
        const int inset = 2;
        for (const QPoint at : {QPoint(inset, inset), QPoint(fill.width() - 1 - inset, fill.height() - 1 - inset),
                                QPoint(fill.width() / 2, fill.height() / 2)})
            QVERIFY2(nearlyGreen(image.pixelColor(at)), qPrintable(image.pixelColor(at).name()));

        // Each size is kept on its own; the whole picture is not held for a sized request.
        QCOMPARE(cache.memoryImage(url, fill)->size(), fill);
        // Without a size, memoryImage asks for the whole picture, which nobody has loaded yet. The
        // load below then makes it from the stored file, so the request count stays at one.
        QVERIFY(!cache.memoryImage(url));
        QCOMPARE(test::await(cache.loadImage(url)).size(), source);
        QCOMPARE(f.server.requests().size(), 1);
    }

    // Sized pictures share the fate of their entry: evicted with it, and a body that does not
    // decode fails at any size.
    void sizedPicturesFollowTheirEntry()
    {
        Fixture f;
        f.server.on("GET", "/a.png", png(pngBytes(Qt::red, {40, 60})));
        f.server.on("GET", "/b.png", png(pngBytes(Qt::blue, {40, 60})));
        f.server.on("GET", "/bad.png", png(QByteArray("\x89PNG\r\n\x1a\n not a picture")));
        // With room for a single entry, fetching b must push a out.
        CoverCacheManager cache(f.config(1));
        const QUrl a = f.server.url("/a.png");
        // 10x15 has the same shape as 40x60, so this only scales the picture to a quarter and
        // crops nothing.
        test::await(cache.loadImage(a, {}, {10, 15}));
        QVERIFY(cache.memoryImage(a, {10, 15}));
        f.clock.advance(1min);
        test::await(cache.loadImage(f.server.url("/b.png"), {}, {10, 15}));
        QVERIFY(!cache.contains(a));
        // The sized copy in memory must go with the entry, or a picture no longer in the cache
        // would still be handed out.
        QVERIFY(!cache.memoryImage(a, {10, 15}));

        const QUrl bad = f.server.url("/bad.png");
        QVERIFY_THROWS_EXCEPTION(FormatError, test::await(cache.loadImage(bad, {}, {10, 15})));
        QVERIFY(!cache.contains(bad));
    }

    void totalBytesEvictTheLeastRecentlyUsed()
    {
        Fixture f;
        const QByteArray big = pngBytes(Qt::gray, {200, 200});
        f.server.on("GET", "/*", png(big));
        CoverCacheManager::Config config = f.config();
        // Room for two and a half pictures of equal size: two fit and a third goes over. The entry
        // limit of 8000 plays no part.
        config.maxTotalBytes = 2 * big.size() + big.size() / 2;
        CoverCacheManager cache(config);
        // The uses fall at minutes 0, 1, 2 and 3, so when c arrives b is the oldest, a having been
        // used again at minute 2.
        for (const char *name : {"/a.png", "/b.png", "/a.png", "/c.png"}) {
            test::await(cache.getSingleFile(f.server.url(QString::fromLatin1(name))));
            f.clock.advance(1min);
        }
        QVERIFY(cache.totalSizeBytes() <= config.maxTotalBytes);
        QVERIFY(!cache.contains(f.server.url("/b.png")));
        QVERIFY(cache.contains(f.server.url("/a.png")));
        QVERIFY(cache.contains(f.server.url("/c.png")));
        cache.flush();
        QCOMPARE(f.storedFiles().size(), 2);
    }

    // The index is written by hand: what it holds must read back as the same entries.
    void indexKeepsAwkwardTextsAcrossARestart()
    {
        Fixture f;
        const QByteArray body = pngBytes(Qt::green);
        // A raw string, so this holds real quotes and a backslash followed by t. Written to JSON
        // without escaping, the quotes would end the text early and the backslash would read back
        // as a tab.
        const QByteArray eTag = R"(W/"v1\tag")";
        f.server.on("GET", "/海报 é.png", png(body, {{"ETag", eTag}}));
        f.server.on("GET", "/plain.png", png(body));
        // Non-ASCII letters, a space and encoded quotes in the address test how the key is
        // written, while the token must still be left out of it.
        const QUrl awkward = f.server.url("/海报 é.png?x=%22q%22&api_key=SECRET");
        const QUrl plain = f.server.url("/plain.png");
        {
            CoverCacheManager cache(f.config());
            test::await(cache.getSingleFile(awkward));
            test::await(cache.getSingleFile(plain));
            cache.flush();
        }
        QFile index(f.dirs.cacheHome() + u"/covers.json");
        QVERIFY(index.open(QIODevice::ReadOnly));
        QJsonParseError error;
        // Qt's parser reads the index here, so a mistake in the hand-written output cannot be
        // hidden by a reader that makes the same one.
        const QJsonDocument doc = QJsonDocument::fromJson(index.readAll(), &error);
        QCOMPARE(error.error, QJsonParseError::NoError);
        const QJsonArray entries = doc.object().value(u"entries").toArray();
        QCOMPARE(entries.size(), 2);
        bool seen = false;
        for (const QJsonValue &v : entries) {
            const QJsonObject o = v.toObject();
            if (o.value(u"key").toString() != CoverCacheManager::cacheKeyFor(awkward))
                continue;
            seen = true;
            QCOMPARE(o.value(u"eTag").toString(), QString::fromUtf8(eTag));
            QCOMPARE(o.value(u"length").toInteger(), body.size());
            QVERIFY(o.value(u"validTill").toInteger() > o.value(u"touched").toInteger());
        }
        // The checks in the loop run only for a matching key; without this, an index lacking that
        // key would pass.
        QVERIFY2(seen, "the awkward address is in the index under its key");

        CoverCacheManager reopened(f.config());
        QVERIFY(reopened.contains(awkward));
        QVERIFY(reopened.contains(plain));
        // Beyond being listed, the entry must lead to its file: the request count stays at the two
        // first downloads.
        test::await(reopened.getSingleFile(awkward));
        QCOMPARE(f.server.requests().size(), 2);
    }

    // On a full disk the index stays as it was, so its pictures stay named, whether it fits the
    // device's write buffer or not; the failure is logged with the system's reason, and the
    // index is written once there is room again.
    void fullDiskKeepsTheIndex_data()
    {
        QTest::addColumn<int>("entries");
        QTest::newRow("small index") << 3;
        QTest::newRow("index over 16 KiB") << 200;
    }
    void fullDiskKeepsTheIndex()
    {
        QFETCH(int, entries);
        Fixture f;
        test::SmallFileSystem fs;
        REQUIRE_SMALL_FILE_SYSTEM(fs);
        CoverCacheManager::Config config = f.config();
        // Only the index lies on the small file system. The pictures stay in the ordinary folder,
        // so a full disk can hit nothing but the index.
        config.indexPath = fs.path() + u"/covers.json";
        // The pictures are put in place by hand before any cache exists, so the folder has to be
        // made here.
        QVERIFY(QDir().mkpath(config.storeDirectory));
        const QByteArray picture = pngBytes(Qt::green);
        const qint64 seenAt = f.clock.nowMs();
        QJsonArray list;
        for (int i = 0; i < entries; ++i) {
            const QString file = QStringLiteral("p%1.png").arg(i);
            QFile out(config.storeDirectory + u'/' + file);
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write(picture);
            // The key comes from the same function the cache uses, so a lookup by address finds
            // the entry. It is valid for 86,400,000 ms, one day, far more than the minute the
            // clock moves later.
            list.append(QJsonObject{{"key", CoverCacheManager::cacheKeyFor(f.server.url(QStringLiteral("/cover/%1.png").arg(i)))},
                                    {"file", file},
                                    {"validTill", seenAt + 86'400'000},
                                    {"touched", seenAt},
                                    {"length", picture.size()},
                                    {"eTag", ""}});
        }
        {
            // The braces close the file, so its content is on disk before it is read back and
            // before the cache opens it.
            QFile index(config.indexPath);
            QVERIFY(index.open(QIODevice::WriteOnly));
            index.write(QJsonDocument(QJsonObject{{"entries", list}}).toJson(QJsonDocument::Compact));
        }
        const auto readIndex = [&] {
            QFile index(config.indexPath);
            return index.open(QIODevice::ReadOnly) ? index.readAll() : QByteArray();
        };
        const QByteArray before = readIndex();
        // Makes sure each row is on its own side of 16 KiB (16,384 bytes), or both rows could end
        // up testing the same case.
        QVERIFY(entries < 10 ? before.size() < 16 * 1024 : before.size() > 16 * 1024);
        // Gives -1 when the index cannot be read or lacks the entry, so the polling below keeps
        // trying instead of failing.
        const auto touchedOfFirst = [&] {
            for (const QJsonValue &v : QJsonDocument::fromJson(readIndex()).object().value(u"entries").toArray())
                if (v.toObject().value(u"file").toString() == u"p0.png")
                    return v.toObject().value(u"touched").toInteger();
            return qint64(-1);
        };

        CoverCacheManager cache(config);
        // Checked before the disk is filled, so the entries are known to have been read from the
        // index.
        QCOMPARE(cache.entryCount(), entries);
        QVERIFY(fs.fill());
        // The logger is shared by the whole program, so only what is added after this point counts
        // for this test.
        const qsizetype logStart = AppDiagnosticsLogger::instance().snapshot().size();
        f.clock.advance(1min);
        // The picture is already stored, so this use changes nothing but its time of last use.
        // That is enough to make the index need writing.
        test::await(cache.getSingleFile(f.server.url("/cover/0.png")));
        cache.flush();
        QCOMPARE(readIndex(), before);
        QStringList errors;
        for (const AppDiagnosticsLogEntry &e : AppDiagnosticsLogger::instance().snapshot().mid(logStart))
            if (e.message == u"Cover cache index write failed")
                errors.append(e.data.value(QStringLiteral("error")));
        // Exactly one failure is expected, carrying the system's own text for a full disk.
        QCOMPARE(errors, QStringList{qt_error_string(ENOSPC)});

        fs.makeRoom();
        // The cache is not called again after room is made, so it has to retry by itself. The new
        // time is the old one plus the minute (60,000 ms) the clock was moved.
        QTRY_COMPARE_WITH_TIMEOUT(touchedOfFirst(), seenAt + 60'000, 30000);
        QCOMPARE(QJsonDocument::fromJson(readIndex()).object().value(u"entries").toArray().size(), entries);
        // No address was set up on the server; everything had to come from the files placed by
        // hand.
        QVERIFY(f.server.requests().isEmpty());
    }

    // A store folder that takes no picture (full, or read-only): every picture downloaded is
    // still given, at its fill size too, and stored nowhere; the failure is logged once, and
    // once there is room the next picture is stored as ever.
    void pictureTheDiskDoesNotTakeIsStillGiven_data()
    {
        QTest::addColumn<bool>("readOnly");
        QTest::newRow("disk full") << false;
        QTest::newRow("read-only folder") << true;
    }
    void pictureTheDiskDoesNotTakeIsStillGiven()
    {
        QFETCH(bool, readOnly);
        Fixture f;
        test::SmallFileSystem fs;
        REQUIRE_SMALL_FILE_SYSTEM(fs);
        CoverCacheManager::Config config = f.config();
        // The reverse of the index test: here the store folder is on the small file system and the
        // index on the ordinary one.
        config.storeDirectory = fs.path() + u"/covers";
        const QColor colours[] = {Qt::red, Qt::green, Qt::blue};
        for (int i = 0; i < 3; ++i)
            f.server.on("GET", QStringLiteral("/p%1.png").arg(i), png(pngBytes(colours[i], {40, 30})));
        CoverCacheManager cache(config);
        QCOMPARE(cache.entryCount(), 0); // opened: its folder made
        QVERIFY(readOnly ? fs.setReadOnly(true) : fs.fill());
        const qsizetype logStart = AppDiagnosticsLogger::instance().snapshot().size();

        // Two pictures fail to be stored, yet a single log entry is expected below, which shows
        // that the second failure is not logged again.
        for (int i = 0; i < 2; ++i) {
            const QUrl url = f.server.url(QStringLiteral("/p%1.png").arg(i));
            const QImage whole = test::await(cache.loadImage(url));
            QCOMPARE(whole.size(), QSize(40, 30));
            QCOMPARE(whole.pixelColor(5, 5), colours[i]);
            // Each picture has one plain colour, so the crop from 40x30 to 20x20 cannot change
            // what the centre pixel should be.
            const QImage sized = test::await(cache.loadImage(url, {}, QSize(20, 20)));
            QCOMPARE(sized.size(), QSize(20, 20));
            QCOMPARE(sized.pixelColor(10, 10), colours[i]);
            QVERIFY(!cache.contains(url));
            // Whoever needs the file itself is told there is none.
            QVERIFY_THROWS_EXCEPTION(AppError, test::await(cache.getSingleFile(url)));
        }
        cache.flush();
        // Hidden files are listed as well, so a half-written temporary file left behind would be
        // found.
        QVERIFY(QDir(config.storeDirectory).entryList(QDir::Files | QDir::Hidden).isEmpty());
        QStringList logged;
        for (const AppDiagnosticsLogEntry &e : AppDiagnosticsLogger::instance().snapshot().mid(logStart))
            if (e.category == u"cover_cache" && e.message.startsWith(u"Cover cache picture"))
                logged.append(e.message + u": "_qs + e.data.value(QStringLiteral("error")));
        QCOMPARE(logged, QStringList{u"Cover cache picture not stored; shown from memory: "_qs
                                     + qt_error_string(readOnly ? EROFS : ENOSPC)});

        if (readOnly)
            QVERIFY(fs.setReadOnly(false));
        else
            fs.makeRoom();
        // This picture has not been asked for before, so what follows is a first download into a
        // folder that takes writes again.
        const QUrl last = f.server.url("/p2.png");
        QCOMPARE(test::await(cache.loadImage(last)).pixelColor(5, 5), QColor(Qt::blue));
        QVERIFY(cache.contains(last));
        QVERIFY(QFile::exists(test::await(cache.getSingleFile(last))));
    }

    // An index that is a link to a file not made yet: written through while the link's folder
    // takes writes, else the link is set aside and the index written in its place; either way
    // the entries are there after a restart.
    void indexThatIsADanglingLinkKeepsItsEntries_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("writtenThrough");
        // Targets are relative to the cache folder. The test makes "dotfiles" but not "gone", so
        // only the first has a folder to write into; READONLY is a marker replaced below.
        QTest::newRow("target's folder there") << "dotfiles/covers.json" << true;
        QTest::newRow("target's folder gone") << "gone/covers.json" << false;
        QTest::newRow("target's folder read-only") << "READONLY/covers.json" << false;
    }
    void indexThatIsADanglingLinkKeepsItsEntries()
    {
        QFETCH(QString, target);
        QFETCH(bool, writtenThrough);
        Fixture f;
        test::SmallFileSystem fs;
        REQUIRE_SMALL_FILE_SYSTEM(fs);
        QVERIFY(fs.setReadOnly(true));
        const QString cacheHome = f.dirs.cacheHome();
        QVERIFY(QDir(cacheHome).mkpath(u"dotfiles"_qs));
        // For the third row, "READONLY/covers.json" loses its first eight letters and becomes
        // "/covers.json" on the small file system, which has just been made read-only.
        const QString targetPath = target.startsWith(u"READONLY")
            ? QString(fs.path() + target.mid(qstrlen("READONLY")))
            : QString(cacheHome + u'/' + target);
        CoverCacheManager::Config config = f.config();
        // The link must be in place before the cache is built, so the cache finds it where its
        // index should be. The target file itself does not exist yet.
        QVERIFY(QFile::link(targetPath, config.indexPath));
        f.server.on("GET", "/kept.png", png(pngBytes(Qt::green)));
        const QUrl url = f.server.url("/kept.png");
        {
            CoverCacheManager cache(config);
            // There is no flush() here, so the index has to reach the disk by the time the cache
            // has been destroyed.
            test::await(cache.loadImage(url));
        } // the app quits
        CoverCacheManager reopened(config);
        QVERIFY(reopened.contains(url));
        QCOMPARE(QFileInfo(config.indexPath).isSymLink(), writtenThrough);
        // Qt lists a link whose target is missing only when QDir::System is given; without it, the
        // link set aside would not show up.
        const QStringList aside = QDir(cacheHome).entryList({u"covers.json.unreadable-*"_qs}, QDir::System);
        QCOMPARE(aside.size(), writtenThrough ? 0 : 1);
        // Written through, the target has become a real file. Otherwise the link set aside must
        // still point where it did, so nothing the user set up is lost.
        if (writtenThrough)
            QVERIFY(QFileInfo(targetPath).isFile());
        else
            QCOMPARE(QFileInfo(cacheHome + u'/' + aside.value(0)).symLinkTarget(), targetPath);
        QVERIFY(fs.setReadOnly(false));
    }

    void sizeAndEmptying()
    {
        Fixture f;
        // Two different pictures, so a total that counted one of them twice would not match the
        // sum.
        const QByteArray one = pngBytes(Qt::red, {10, 10}), two = pngBytes(Qt::blue, {30, 20});
        f.server.on("GET", "/one.png", png(one));
        f.server.on("GET", "/two.png", png(two));
        CoverCacheManager cache(f.config());
        test::await(cache.loadImage(f.server.url("/one.png")));
        test::await(cache.loadImage(f.server.url("/two.png")));
        // The total is the length of the files as served, not the memory the decoded pictures
        // take.
        QCOMPARE(cache.totalSizeBytes(), one.size() + two.size());

        cache.emptyCache();
        // The total drops at once; the folder is looked at only after flush().
        QCOMPARE(cache.totalSizeBytes(), 0);
        cache.flush();
        QVERIFY(f.storedFiles().isEmpty());
        QVERIFY(!cache.memoryImage(f.server.url("/one.png")));
        test::await(cache.loadImage(f.server.url("/one.png")));
        // With neither file nor memory copy left, the picture has to be downloaded a second time.
        QCOMPARE(f.server.requestsTo(u"/one.png"_qs).size(), 2);
        QCOMPARE(cache.totalSizeBytes(), one.size());
    }
};

// Supplies main() with the application object that the event loop needs. The moc output is
// included after it because a class with Q_OBJECT defined in a .cpp file has no header to generate
// it from.
QTEST_MAIN(TestCoverCache)
#include "tst_cover_cache.moc"
