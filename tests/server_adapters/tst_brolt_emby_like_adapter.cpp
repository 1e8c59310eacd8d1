/*
 * Checks how an adapter for an Emby-like server maps item ids to video and image ids, builds image
 * and stream addresses, and fetches items and playback info. The address tests are tables of
 * inputs and expected text and need no server. The fetching tests register canned answers on a
 * FakeHttpServer, pass its base URL in a session and await the adapter's result. Ids link the two
 * halves: a 26-character ULID, bare or behind one type letter, marks a partner item, and that
 * decides the stream path and the image flag.
 */
#include "await.h"
#include "core/errors.h"
#include "fake_http_server.h"
#include "server_adapters/brolt_emby_like_adapter.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTest>

using namespace tavimo;
using namespace tavimo::test;

namespace {

// Upper case and 26 characters long, from the ULID alphabet, which leaves out I, L, O and U. The
// rejection rows below change just one of these properties.
const QString ulid = QStringLiteral("01HZX5K3M7Q8R9T0V1W2X3Y4Z5");
const QString token = QStringLiteral("tok-5e1f");
const QString device = QStringLiteral("dev0123456789abc");

// Takes the base address first, while the struct starts with the token. The user id u1 is what
// puts /Users/u1/ in the routes registered below.
ServerAuthSession session(QString base, QString prefix = QStringLiteral("emby"), QString tok = token)
{
    return ServerAuthSession{tok, std::move(base), QStringLiteral("u1"), std::move(prefix), QStringLiteral("http")};
}

// The token is inserted unencoded, which holds for this one because it has only letters, digits
// and a hyphen. A row with another kind of token must spell out its query.
QString streamQuery() { return u"?token=" + token + u"&api_key=" + token; }

} // namespace

class TestBroltEmbyLikeAdapter : public QObject
{
    Q_OBJECT

private slots:
    // One row feeds three functions. Ids that are no partner ids come back trimmed but otherwise
    // unchanged as both video and image id.
    void partnerIds_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("type");
        QTest::addColumn<bool>("partner");
        QTest::addColumn<QString>("videoId");
        QTest::addColumn<QString>("imageId");
        const QString e = u'e' + ulid;
        QTest::newRow("episode ulid gets its letter") << ulid << "Episode" << true << QString(u'e' + ulid) << ulid;
        // Id and type are both trimmed before use, so " movie " still selects the letter m.
        QTest::newRow("movie ulid, padded") << QString(u"  " + ulid + u' ') << " movie " << true << QString(u'm' + ulid) << ulid;
        // A series has no letter of its own, so its video id remains the bare ULID although it
        // counts as a partner item.
        QTest::newRow("series ulid stays") << ulid << "Series" << true << ulid << ulid;
        // An id that already has its letter must not get a second one; the image id drops the
        // letter.
        QTest::newRow("video id stays as it is") << e << "Episode" << true << e << ulid;
        QTest::newRow("lower-case letter is no ulid") << ulid.toLower() << "Episode" << false << ulid.toLower() << ulid.toLower();
        QTest::newRow("letter I is no ulid") << QString(ulid.left(25) + u'I') << "Movie" << false << QString(ulid.left(25) + u'I')
                                             << QString(ulid.left(25) + u'I');
        // The type alone does not earn a letter: a Movie with a numeric id is left as 10452.
        QTest::newRow("numeric emby id") << "10452" << "Movie" << false << "10452" << "10452";
        QTest::newRow("blank") << "  " << "Movie" << false << "" << "";
    }
    void partnerIds()
    {
        QFETCH(QString, id);
        QFETCH(QString, type);
        // QTEST compares the result with the current row's column of the given name.
        QTEST(BroltEmbyLikeAdapter::looksLikeBroltItemId(id), "partner");
        QTEST(BroltEmbyLikeAdapter::computeVideoId(id, type), "videoId");
        QTEST(BroltEmbyLikeAdapter::normalizeImageId(id), "imageId");
    }

    // The expected shape is the cleaned base, /img/, a folder chosen by image type, the ULID
    // without its letter, and img.webp with the width as "@520_".
    void imageAddresses_data()
    {
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("id");
        QTest::addColumn<int>("width");
        QTest::addColumn<QString>("imageType");
        QTest::addColumn<QString>("expected");
        const QString m = u'm' + ulid;
        QTest::newRow("primary of a movie") << "http://h:8096" << m << 520 << "Primary"
                                            << QString(u"http://h:8096/img/poster/" + ulid + u"/img.webp@520_");
        QTest::newRow("lower-case primary") << "http://h" << ulid << 300 << "primary"
                                            << QString(u"http://h/img/poster/" + ulid + u"/img.webp@300_");
        // An empty type and an unknown one such as Disc both fall back to the poster folder.
        QTest::newRow("empty type") << "http://h" << ulid << 300 << "" << QString(u"http://h/img/poster/" + ulid + u"/img.webp@300_");
        QTest::newRow("unlisted type") << "http://h" << ulid << 300 << "Disc" << QString(u"http://h/img/poster/" + ulid + u"/img.webp@300_");
        QTest::newRow("padded backdrop") << "http://h" << ulid << 1600 << " Backdrop "
                                         << QString(u"http://h/img/backdrop/" + ulid + u"/img.webp@1600_");
        QTest::newRow("logo") << "http://h" << ulid << 200 << "Logo" << QString(u"http://h/img/logo/" + ulid + u"/img.webp@200_");
        // A width of zero or less leaves out the whole "@..._" part instead of writing "@0_" or
        // "@-5_".
        QTest::newRow("width 0") << "http://h" << ulid << 0 << "Thumb" << QString(u"http://h/img/thumb/" + ulid + u"/img.webp");
        QTest::newRow("negative width") << "http://h" << ulid << -5 << "Banner" << QString(u"http://h/img/banner/" + ulid + u"/img.webp");
        // Both the page name and the web folder go, so /media/web/index.html leaves /media.
        QTest::newRow("web page in the base") << "https://h.example/media/web/index.html" << ulid << 200 << "Primary"
                                              << QString(u"https://h.example/media/img/poster/" + ulid + u"/img.webp@200_");
        // With a trailing slash the web folder is kept and just the slash goes; without one, as in
        // the next row, the folder is removed whatever its case.
        QTest::newRow("web folder in the base") << "http://h/WEB/" << ulid << 200 << "Primary"
                                                << QString(u"http://h/WEB/img/poster/" + ulid + u"/img.webp@200_");
        QTest::newRow("web folder without slash") << "http://h/Web" << ulid << 200 << "Primary"
                                                  << QString(u"http://h/img/poster/" + ulid + u"/img.webp@200_");
        // A final emby segment is removed in any case, but the path before it stays: /x/EMBY
        // becomes /x.
        QTest::newRow("emby in any case") << "http://h:8096/x/EMBY" << ulid << 200 << "Primary"
                                          << QString(u"http://h:8096/x/img/poster/" + ulid + u"/img.webp@200_");
        // As with the web folder, the trailing slash makes the difference and /emby is kept.
        QTest::newRow("emby with a slash stays") << "http://h/emby/" << ulid << 200 << "Primary"
                                                 << QString(u"http://h/emby/img/poster/" + ulid + u"/img.webp@200_");
        // Two changes in one row: 443 is the default for https and disappears, and so does the
        // final /emby.
        QTest::newRow("default port left out") << "https://h:443/emby" << ulid << 200 << "Primary"
                                               << QString(u"https://h/img/poster/" + ulid + u"/img.webp@200_");
        // The slashes inside the id become %2F, so "a/../b" cannot add path segments or climb out
        // of the poster folder.
        QTest::newRow("id with a slash stays one segment") << "http://h" << "a/../b" << 200 << "Primary"
                                                           << "http://h/img/poster/a%2F..%2Fb/img.webp@200_";
        // The text is trimmed to "h x/", loses its trailing slash and gets the image path
        // appended, with the inner space left as it is.
        QTest::newRow("unparseable base is joined as text") << " h x/ " << ulid << 200 << "Primary"
                                                            << QString(u"h x/img/poster/" + ulid + u"/img.webp@200_");
    }
    void imageAddresses()
    {
        QFETCH(QString, base);
        QFETCH(QString, id);
        QFETCH(int, width);
        QFETCH(QString, imageType);
        BroltEmbyLikeAdapter adapter(device);
        QTEST(adapter.imageUrl(session(base), id, width, imageType), "expected");
    }

    // Width comes before the id here, the reverse of imageUrl. The first case drops /emby from the
    // base and the letter e from the id; the second has no width and encodes the space as %20.
    void personImages()
    {
        BroltEmbyLikeAdapter adapter(device);
        QCOMPARE(adapter.personImageUrl(session(QStringLiteral("http://h/emby")), 240, QString(u'e' + ulid)),
                 QString(u"http://h/img/person/" + ulid + u"/img.webp@240_"));
        QCOMPARE(adapter.personImageUrl(session(QStringLiteral("http://h")), 0, QStringLiteral("p 1")),
                 QStringLiteral("http://h/img/person/p%201/img.webp"));
    }

    // Stream addresses need the server prefix that image addresses strip. It is added only where
    // the base does not already end in it.
    void originalStreamAddresses_data()
    {
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<QString>("tok");
        QTest::addColumn<QString>("container");
        QTest::addColumn<QString>("videoId");
        QTest::addColumn<QString>("expected");
        const QString e = u'e' + ulid;
        QTest::newRow("prefix already in the base") << "http://h:8096/emby" << "emby" << token << "mkv" << e
                                                    << QString(u"http://h:8096/emby/videos/" + e + u"/original.mkv" + streamQuery());
        // The comparison ignores case and the slashes around the prefix, yet the base keeps its
        // own spelling: /Emby/ with "/emby/" gives one /Emby.
        QTest::newRow("prefix in the base, other case") << "http://h/Emby/" << "/emby/" << token << "mp4" << e
                                                        << QString(u"http://h/Emby/videos/" + e + u"/original.mp4" + streamQuery());
        // An empty prefix still leads to /emby, not to a path without a prefix.
        QTest::newRow("no prefix adds emby") << "http://h" << "" << token << "mkv" << e
                                             << QString(u"http://h/emby/videos/" + e + u"/original.mkv" + streamQuery());
        QTest::newRow("session prefix") << "https://h:8920" << "jellyfin" << token << "ts" << e
                                        << QString(u"https://h:8920/jellyfin/videos/" + e + u"/original.ts" + streamQuery());
        // Form encoding turns a space into + and therefore a real + into %2B, so "a+b c/=" becomes
        // a%2Bb+c%2F%3D in both parameters.
        QTest::newRow("token in form encoding") << "http://h" << "emby" << "a+b c/=" << "mkv" << e
                                                << QString(u"http://h/emby/videos/" + e + u"/original.mkv?token=a%2Bb+c%2F%3D&api_key=a%2Bb+c%2F%3D");
        // An unescaped ? would start the query early and cut off the file name, so it becomes %3F.
        QTest::newRow("video id with a slash stays one segment") << "http://h" << "emby" << token << "mkv" << "x/y?z"
                                                                 << QString(u"http://h/emby/videos/x%2Fy%3Fz/original.mkv" + streamQuery());
    }
    void originalStreamAddresses()
    {
        QFETCH(QString, base);
        QFETCH(QString, prefix);
        QFETCH(QString, tok);
        QFETCH(QString, container);
        QFETCH(QString, videoId);
        // The video id is used as given apart from the escaping; adding the type letter is the job
        // of computeVideoId.
        QTEST(BroltEmbyLikeAdapter::buildOriginalStreamUrl(session(base, prefix, tok), container, videoId), "expected");
    }

    // A partner id implies an image even when the server sends no ImageTags; other items need a
    // Primary tag.
    void partnerItemsGetTheImageFlag()
    {
        FakeHttpServer server;
        // In order: a bare ULID, the same in lower case, a ULID with its letter, and a numeric id
        // with a Primary tag. The first three carry no tags, so their flags can come only from the
        // id.
        const QByteArray items = "{\"Items\":[{\"Id\":\"" + ulid.toUtf8() + "\",\"Name\":\"A\",\"Type\":\"Movie\"},"
                                 "{\"Id\":\"" + ulid.toLower().toUtf8() + "\",\"Name\":\"B\",\"Type\":\"Movie\"},"
                                 "{\"Id\":\"e" + ulid.toUtf8() + "\",\"Name\":\"C\",\"Type\":\"Episode\"},"
                                 "{\"Id\":\"7\",\"Name\":\"D\",\"Type\":\"Movie\",\"ImageTags\":{\"Primary\":\"t\"}}],"
                                 "\"TotalRecordCount\":120}";
        server.on("GET", "/emby/Users/u1/Items", FakeResponse::json(200, items));
        server.on("GET", "/emby/Shows/*", FakeResponse::json(200, items));
        server.on("GET", "/emby/Users/u1/Items/*", FakeResponse::json(200, "{\"Id\":\"" + ulid.toUtf8() + "\",\"Type\":\"Movie\"}"));
        BroltEmbyLikeAdapter adapter(device);
        const ServerAuthSession s = session(server.baseUrl().toString());

        const PagedResult<MediaItem> page = test::await(adapter.fetchItems(s, QStringLiteral("Movie"), 50));
        // The total is the server's own count, not the four items on this page.
        QCOMPARE(page.totalRecordCount, 120);
        QList<bool> flags;
        for (const MediaItem &item : page.items)
            flags.append(item.hasImage);
        // Only the lower-case id has neither a partner form nor a tag. The item is still kept, as
        // the name check on index 1 shows.
        QCOMPARE(flags, (QList<bool>{true, false, true, true}));
        QCOMPARE(page.items[1].name, QStringLiteral("B"));
        // The list request carries the token as its last query parameter.
        QVERIFY(server.requests().last().rawQuery.endsWith(QByteArray("&api_key=" + token.toUtf8())));

        QVERIFY(test::await(adapter.fetchItemDetail(s, ulid)).hasImage);
        // The same four items serve as episodes, so index 2 is the lettered ULID and index 1 the
        // lower-case one.
        const PagedResult<MediaItem> episodes = test::await(adapter.fetchEpisodes(s, QStringLiteral("season 1")));
        QCOMPARE(episodes.items[2].hasImage, true);
        QCOMPARE(episodes.items[1].hasImage, false);
    }

    // Two answers are combined: the item detail gives the type, hence the letter e, and a
    // container, while the playback answer gives the session and the sources. DirectStreamUrl is
    // then rewritten to the original file.
    void playbackInfoStreamsTheStoredFile()
    {
        FakeHttpServer server;
        server.on("GET", "/emby/Users/u1/Items/*",
                  FakeResponse::json(200, "{\"Id\":\"" + ulid.toUtf8() + "\",\"Type\":\"Episode\",\"Container\":\"MP4\"}"));
        // The sources cover a container with dot and capitals, an entry that is no object, a
        // missing container and one that is just a dot.
        server.on("GET", "/emby/Items/*",
                  FakeResponse::json(200, "{\"PlaySessionId\":\"ps1\",\"MediaSources\":["
                                          "{\"Id\":\"src1\",\"Container\":\".MP4\",\"DirectStreamUrl\":\"/old\"},7,"
                                          "{\"Id\":\"src2\"},{\"Id\":\"src3\",\"Container\":\".\"}]}"));
        BroltEmbyLikeAdapter adapter(device);
        const QString base = server.baseUrl().toString();
        const PlaybackInfoResult info = test::await(adapter.fetchPlaybackInfo(session(base), ulid));
        QCOMPARE(info.playSessionId, QStringLiteral("ps1"));
        // The result's id is that of the first source, not the item's ULID.
        QCOMPARE(info.id, QStringLiteral("src1"));
        QCOMPARE(info.mediaSources.size(), 4);
        const QString video = base + u"/emby/videos/e" + ulid + u"/original.";
        // The server's "/old" is replaced, and ".MP4" is reduced to mp4 for the file name.
        QCOMPARE(info.mediaSources[0][u"DirectStreamUrl"].toString(), QString(video + u"mp4" + streamQuery()));
        QCOMPARE(info.mediaSources[0][u"Id"].toString(), QStringLiteral("src1"));
        // An entry that is no object passes through in its place, so the positions and the count
        // of four are preserved.
        QCOMPARE(info.mediaSources[1], QJsonValue(7));
        // With no Container key at all the source gets mkv, although the item says MP4. Compare
        // the lone dot below, which does take the item's container.
        QCOMPARE(info.mediaSources[2][u"DirectStreamUrl"].toString(), QString(video + u"mkv" + streamQuery()));
        // A container that normalises to nothing falls back to the item's.
        QCOMPARE(info.mediaSources[3][u"DirectStreamUrl"].toString(), QString(video + u"mp4" + streamQuery()));
    }

    // A server without a usable PlaybackInfo still plays the stored file; a refused token fails.
    void playbackInfoFallback_data()
    {
        // A failure of 0 means the call must succeed; otherwise it is the status expected in the
        // ApiError, and the id, container and size columns are not read.
        QTest::addColumn<int>("detailStatus");
        QTest::addColumn<int>("infoStatus");
        QTest::addColumn<QByteArray>("infoBody");
        QTest::addColumn<int>("failure");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("container");
        QTest::addColumn<QJsonValue>("size");
        const QString e = u'e' + ulid;
        const QByteArray empty = "{}";
        QTest::newRow("no endpoint") << 200 << 404 << empty << 0 << e << "mkv" << QJsonValue(734003200);
        QTest::newRow("server error") << 200 << 500 << empty << 0 << e << "mkv" << QJsonValue(734003200);
        // A 200 alone is not enough: without a session id in the answer, the stored file is
        // offered just as after a 404.
        QTest::newRow("no session in the answer") << 200 << 200 << QByteArray("{\"MediaSources\":[]}") << 0 << e << "mkv"
                                                  << QJsonValue(734003200);
        // With no detail the type is unknown, so the id stays a bare ULID without the e, and the
        // size is null.
        QTest::newRow("detail unreadable too") << 404 << 404 << empty << 0 << ulid << "mkv" << QJsonValue(QJsonValue::Null);
        // A refused token is no reason to fall back, since the stream address would carry the same
        // token; 401 and 403 reach the caller.
        QTest::newRow("token refused") << 200 << 401 << empty << 401 << "" << "" << QJsonValue();
        QTest::newRow("access forbidden") << 200 << 403 << empty << 403 << "" << "" << QJsonValue();
        QTest::newRow("token refused on detail") << 401 << 401 << empty << 401 << "" << "" << QJsonValue();
    }
    void playbackInfoFallback()
    {
        QFETCH(int, detailStatus);
        QFETCH(int, infoStatus);
        QFETCH(QByteArray, infoBody);
        QFETCH(int, failure);
        FakeHttpServer server;
        // The body is the same for each status, so the status alone decides whether the detail
        // counts. It names no container, which is why the rows expect mkv.
        server.on("GET", "/emby/Users/u1/Items/*",
                  FakeResponse::json(detailStatus, "{\"Id\":\"" + ulid.toUtf8() + "\",\"Type\":\"Episode\",\"Size\":734003200}"));
        server.on("*", "/emby/Items/*", FakeResponse::json(infoStatus, infoBody));
        BroltEmbyLikeAdapter adapter(device);
        const QString base = server.baseUrl().toString();
        try {
            const PlaybackInfoResult info = test::await(adapter.fetchPlaybackInfo(session(base), ulid));
            // Catches a row that should have failed but returned a result.
            QCOMPARE(failure, 0);
            QFETCH(QString, id);
            QFETCH(QString, container);
            QVERIFY(info.playSessionId.isEmpty());
            QCOMPARE(info.id, id);
            QCOMPARE(info.mediaSources.size(), 1);
            const QJsonObject source = info.mediaSources[0].toObject();
            // QJsonObject returns its keys sorted, so this fixes the exact set of keys. Size must
            // be present even when its value is null.
            QCOMPARE(source.keys(), (QStringList{"Container", "DirectStreamUrl", "Id", "Size"}));
            QCOMPARE(source[u"Id"].toString(), id);
            QCOMPARE(source[u"Container"].toString(), container);
            QTEST(source[u"Size"], "size");
            QCOMPARE(source[u"DirectStreamUrl"].toString(),
                     QString(base + u"/emby/videos/" + id + u"/original." + container + streamQuery()));
        } catch (const ApiError &e) {
            // An unexpected error ends the row here and prints its message.
            QVERIFY2(failure != 0, qPrintable(e.message()));
            QCOMPARE(e.status(), failure);
        }
    }

    void playbackInfoWithoutServer()
    {
        // Nothing answers: the stored file is still offered under the bare id.
        FakeHttpServer probe;
        const QString base = probe.baseUrl().toString();
        BroltEmbyLikeAdapter adapter(device);
        const ServerAuthSession s = session(QString(base.left(base.lastIndexOf(u':')) + u":1"));
        const PlaybackInfoResult info = test::await(adapter.fetchPlaybackInfo(s, ulid));
        QCOMPARE(info.id, ulid);
        // mkv is the last resort when neither answer names a container.
        QCOMPARE(info.mediaSources[0][u"Container"].toString(), QStringLiteral("mkv"));
    }
};

QTEST_GUILESS_MAIN(TestBroltEmbyLikeAdapter)
#include "tst_brolt_emby_like_adapter.moc"
