/*
 * Two kinds of test share this class. The first call the rewriters directly with fixed addresses
 * on hosts such as h and cdn, which are never contacted, and compare the output byte for byte. The
 * second start an HttpStreamProxyServer in front of fake origins, register an address, and read
 * the local URL it returns through QNetworkAccessManager or curl. Each test builds its own origins
 * and relay, so nothing carries over from one to the next. A slot ending in _data fills the rows,
 * and Qt Test runs the slot of the same name once for each row.
 */
#include "await.h"
#include "curl_fetch.h"
#include "dash_film_manifest.h"
#include "fake_http_server.h"
#include "range_file_server.h"
#include "relay_pattern.h"
#include "core/credential_headers.h"
#include "streams/relay/dash_manifest_rewrite.h"
#include "streams/relay/http_stream_proxy.h"
#include "streams/relay/loopback_http_server.h"
#include "core/errors.h"

#include <QElapsedTimer>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpServer>
#include <QTcpSocket>
#include <QStringEncoder>
#include <QTest>

#include <memory>

using namespace tavimo;
using namespace tavimo::test;

// The relay's rewrites of HLS playlists and DASH manifests: which addresses come back through
// it, at any size, without holding the event loop.
class TestManifestRewrite : public QObject
{
    Q_OBJECT
private slots:
    void playlistRewrite_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("relative entry") << QByteArray("seg/0.ts") << QByteArray("L[https://h/live/seg/0.ts]");
        QTest::newRow("root-relative entry") << QByteArray("/other/1.ts") << QByteArray("L[https://h/other/1.ts]");
        QTest::newRow("other origin") << QByteArray("http://cdn/2.ts?sig=1") << QByteArray("L[http://cdn/2.ts?sig=1]");
        // The carriage return is part of the line ending, not of the address, so it has to come
        // out after the closing bracket. Inside, it would be encoded into the URL.
        QTest::newRow("variant with CR LF") << QByteArray("hi/index.m3u8\r") << QByteArray("L[https://h/live/hi/index.m3u8]\r");
        QTest::newRow("key and map attributes")
            << QByteArray("#EXT-X-KEY:METHOD=AES-128,URI=\"k.bin\",IV=0x1")
            << QByteArray("#EXT-X-KEY:METHOD=AES-128,URI=\"L[https://h/live/k.bin]\",IV=0x1");
        // A data: URI carries its content in itself. There is nothing to fetch, so it must not be
        // turned into a relay address.
        QTest::newRow("data key stays") << QByteArray("#EXT-X-KEY:METHOD=AES-128,URI=\"data:text/plain,x\"")
                                        << QByteArray("#EXT-X-KEY:METHOD=AES-128,URI=\"data:text/plain,x\"");
        QTest::newRow("plain tag") << QByteArray("#EXTINF:2.0,title") << QByteArray("#EXTINF:2.0,title");
        QTest::newRow("blank") << QByteArray("") << QByteArray("");
        // The replacement is longer than the text it replaces. A rewriter that shifted the rest of
        // the line at each URI would move that tail 100,000 times, so this row calls for building
        // the output in one pass.
        QTest::newRow("a tag of 100,000 URIs") << QByteArray("#EXT-X-A:" + QByteArray("URI=\"k\",").repeated(100000))
                                                << QByteArray("#EXT-X-A:" + QByteArray("URI=\"L[https://h/live/k]\",").repeated(100000));
    }
    void playlistRewrite()
    {
        QFETCH(QByteArray, line);
        QFETCH(QByteArray, expected);
        // Plays the relay's part of giving out a local address. The explicit return type makes the
        // lambda hand back a finished QString; a lazy QStringBuilder expression would still refer
        // to the temporary made by toString().
        const auto local = [](const QUrl &u) -> QString { return u"L[" + u.toString(QUrl::FullyEncoded) + u']'; };
        QCOMPARE(HttpStreamProxyServer::rewritePlaylist(line, QUrl("https://h/live/index.m3u8"), local), expected);
    }

    // The addresses a DASH manifest gives on its own origin that would not come back through
    // the relay by themselves are moved under the manifest's tree; the rest stay as written.
    void dashManifestRewrite_data()
    {
        QTest::addColumn<QString>("element"); // ADDR stands for the address
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("expected");
        const QString tree = u"http://127.0.0.1:9/stream/ID/d"_qs;
        const QString base = u"<BaseURL>ADDR</BaseURL>"_qs;
        const QString segments = u"<SegmentTemplate media=\"ADDR\" initialization=\"init.mp4\"/>"_qs;
        QTest::newRow("BaseURL as an absolute path") << base << "/dash/" << "/stream/ID/d/dash/";
        // To a URL parser the %05 in $Number%05d$ looks like a percent escape. The player
        // substitutes the template's identifiers itself, so they have to come out character for
        // character.
        QTest::newRow("media as an absolute path with identifiers")
            << segments << "/dash/c-$RepresentationID$-$Number%05d$.m4s" << "/stream/ID/d/dash/c-$RepresentationID$-$Number%05d$.m4s";
        // The query belongs to the address and survives the move. Only scheme, host and port are
        // exchanged, with the tree's path put in front.
        QTest::newRow("URL of the origin") << base << "https://h:8443/dash/?t=1" << tree + u"/dash/?t=1";
        QTest::newRow("scheme-relative URL of the origin") << base << "//h:8443/dash/" << tree + u"/dash/";
        // An origin with no path means its root, so the result gains the slash that the input
        // lacks.
        QTest::newRow("origin without a path") << base << "https://h:8443" << tree + u"/";
        // Without a port, https means 443, and the manifest came from 8443. The port is part of
        // the origin, so this address is foreign and stays.
        QTest::newRow("another port") << base << "https://h/dash/" << "https://h/dash/";
        QTest::newRow("another host") << segments << "https://cdn/dash/$Number$.m4s" << "https://cdn/dash/$Number$.m4s";
        QTest::newRow("relative address") << segments << "c-$Number$.m4s" << "c-$Number$.m4s";
        // Under the manifest's own folder an address is written relative to it, as the player
        // then reads it against the relay's copy; anything that would read otherwise keeps its path.
        QTest::newRow("absolute path under the manifest's folder") << segments << "/mpd/v/c-$Number$.m4s" << "v/c-$Number$.m4s";
        // The test escapes ampersands once more, so the XML holds &amp;amp; and the decoded
        // address holds a literal &amp;. The row passes only if the rewriter decodes one level and
        // encodes one level again.
        QTest::newRow("URL under the manifest's folder, with a query")
            << segments << "https://h:8443/mpd/c.m4s?t=1&amp;u=2" << "c.m4s?t=1&amp;u=2";
        QTest::newRow("scheme-relative URL under the manifest's folder") << segments << "//h:8443/mpd/c.m4s" << "c.m4s";
        // Relative to its own folder this address would be empty, and an empty reference means the
        // base document itself, so the path form is kept.
        QTest::newRow("the manifest's folder itself") << segments << "/mpd/" << "/stream/ID/d/mpd/";
        // Written relatively this would be a:b/c.m4s, which a URL parser reads as scheme a
        // followed by a path.
        QTest::newRow("a colon in the first segment") << segments << "/mpd/a:b/c.m4s" << "/stream/ID/d/mpd/a:b/c.m4s";
        // The comparison has to end at the folder's slash. On the bare text /mpd, this address
        // would match and be cut to x/c.m4s or the like.
        QTest::newRow("a folder that only begins like the manifest's") << segments << "/mpdx/c.m4s" << "/stream/ID/d/mpdx/c.m4s";
        // The relative form is for segment addresses. A BaseURL in the same folder keeps an
        // absolute path under the tree and does not become v/.
        QTest::newRow("BaseURL under the manifest's folder") << base << "/mpd/v/" << "/stream/ID/d/mpd/v/";
    }
    // Runs each row through the rewriter as plain UTF-8, as UTF-8 with a byte-order mark and as
    // big-endian UTF-16, and expects the same UTF-8 bytes each time.
    void dashManifestRewrite()
    {
        QFETCH(QString, element);
        QFETCH(QString, address);
        QFETCH(QString, expected);
        const auto manifest = [&](const QString &a) -> QString {
            // A raw ampersand would make the XML malformed, and malformed input passes unchanged.
            // The expected address goes through the same lambda, so both sides carry the same
            // level of escaping.
            QString escaped = a;
            escaped.replace(u'&', u"&amp;"_qs);
            // QString::replace works in place and the lambda runs several times per row. Without
            // the copy of element, the first call would use up ADDR and later calls would return
            // the first address again.
            return u"<?xml version=\"1.0\"?><MPD xmlns=\"urn:mpeg:dash:schema:mpd:2011\"><Period>"
                + QString(element).replace(u"ADDR"_qs, escaped) + u"</Period></MPD>";
        };
        const QByteArray out = rewriteDashManifest(manifest(address).toUtf8(), QUrl(u"https://h:8443/mpd/m.mpd"_qs),
                                                   QUrl(u"http://127.0.0.1:9/stream/ID/d"_qs));
        QCOMPARE(out, manifest(expected).toUtf8());
        // A byte-order mark or UTF-16 is read as such; the answer is UTF-8.
        QCOMPARE(rewriteDashManifest("\xEF\xBB\xBF" + manifest(address).toUtf8(), QUrl(u"https://h:8443/mpd/m.mpd"_qs),
                                     QUrl(u"http://127.0.0.1:9/stream/ID/d"_qs)),
                 manifest(expected).toUtf8());
        // The XML declaration in the manifest names no encoding, so the mark that WriteBom puts in
        // front is what identifies these bytes as UTF-16 and gives their byte order.
        QStringEncoder utf16(QStringConverter::Utf16BE, QStringConverter::Flag::WriteBom);
        QCOMPARE(rewriteDashManifest(utf16(manifest(address)), QUrl(u"https://h:8443/mpd/m.mpd"_qs),
                                     QUrl(u"http://127.0.0.1:9/stream/ID/d"_qs)),
                 manifest(expected).toUtf8());
        // What is not XML passes unchanged.
        QCOMPARE(rewriteDashManifest("<MPD><BaseURL>/a/", QUrl(u"https://h/m.mpd"_qs), QUrl(u"http://127.0.0.1:9/x"_qs)),
                 QByteArray("<MPD><BaseURL>/a/"));
    }

    // Each address resolves against the BaseURL in force at its element, and only those that land
    // on the manifest's own origin move; every other byte of the manifest stays as it came.
    void dashManifestBaseUrls_data()
    {
        // In these rows a moved segment address is written as a full URL where a BaseURL is in
        // force, and as a path under /stream/ID/d where there is none. A bare path below a BaseURL
        // of another host would resolve against that host and miss the relay.
        QTest::addColumn<QByteArray>("inside"); // the MPD element's content
        QTest::addColumn<QByteArray>("expected");
        // The player keeps a BaseURL written as a path on the manifest's own origin.
        QTest::newRow("period path under an MPD BaseURL of another host")
            << QByteArray("<BaseURL>https://cdn.example/</BaseURL><Period><BaseURL>/dash/</BaseURL><AdaptationSet>"
                          "<SegmentTemplate media=\"s/$Number$.m4s\"/><Representation id=\"a\"/></AdaptationSet></Period>")
            << QByteArray("<BaseURL>https://cdn.example/</BaseURL><Period><BaseURL>/stream/ID/d/dash/</BaseURL>"
                          "<AdaptationSet><SegmentTemplate media=\"http://127.0.0.1:9/stream/ID/d/dash/s/$Number$.m4s\"/>"
                          "<Representation id=\"a\"/></AdaptationSet></Period>");
        // The player puts an absolute Representation BaseURL in the MPD's place for the
        // Representations it reads after, so the one on the origin comes first here.
        QTest::newRow("a set template read by representations on two hosts")
            << QByteArray("<Period><AdaptationSet><SegmentTemplate media=\"/d/$Number$.m4s\" timescale=\"1\"/>"
                          "<Representation id=\"b\"/>"
                          "<Representation id=\"a\"><BaseURL>http://b/cdnB/</BaseURL></Representation></AdaptationSet></Period>")
            << QByteArray("<Period><AdaptationSet><SegmentTemplate media=\"/d/$Number$.m4s\" timescale=\"1\"/>"
                          "<Representation id=\"b\"><SegmentTemplate media=\"/stream/ID/d/d/$Number$.m4s\"/>"
                          "</Representation><Representation id=\"a\"><BaseURL>http://b/cdnB/</BaseURL>"
                          "<SegmentTemplate media=\"http://b/d/$Number$.m4s\"/></Representation></AdaptationSet></Period>");
        // Its own template's media is the one it fetches; only the missing initialization comes from
        // the set's, added once to its own template.
        QTest::newRow("a representation's own template under a set template read on two hosts")
            << QByteArray("<Period><AdaptationSet><SegmentTemplate media=\"/d/$Number$.m4s\" initialization=\"/i.mp4\"/>"
                          "<Representation id=\"b\"/>"
                          "<Representation id=\"a\"><BaseURL>http://b/cdnB/</BaseURL><SegmentTemplate media=\"own/$Number$.m4s\"/>"
                          "</Representation></AdaptationSet></Period>")
            << QByteArray("<Period><AdaptationSet><SegmentTemplate media=\"/stream/ID/d/d/$Number$.m4s\" initialization=\"/i.mp4\"/>"
                          "<Representation id=\"b\"><SegmentTemplate initialization=\"/stream/ID/d/i.mp4\"/></Representation>"
                          "<Representation id=\"a\"><BaseURL>http://b/cdnB/</BaseURL>"
                          "<SegmentTemplate media=\"http://b/cdnB/own/$Number$.m4s\" initialization=\"http://b/i.mp4\"/>"
                          "</Representation></AdaptationSet></Period>");
        // The MPD's BaseURL was a full URL and stays one, under the tree. The Period's was a path
        // and stays a path. The media path /s/ replaces the whole path of the base, so neither
        // base/ nor dash/ appears in its result.
        QTest::newRow("period path under an MPD BaseURL of the origin")
            << QByteArray("<BaseURL>https://h:8443/base/</BaseURL><Period><BaseURL>/dash/</BaseURL>"
                          "<SegmentTemplate media=\"/s/$Number$.m4s\"/></Period>")
            << QByteArray("<BaseURL>http://127.0.0.1:9/stream/ID/d/base/</BaseURL><Period><BaseURL>/stream/ID/d/dash/</BaseURL>"
                          "<SegmentTemplate media=\"http://127.0.0.1:9/stream/ID/d/s/$Number$.m4s\"/></Period>");
        // The same text, /seg/1.m4s, goes two ways: to cdn.example inside the first Representation
        // and to the relay inside the second, because the BaseURL ends with its element. The
        // scheme-relative BaseURL is given the manifest's https, since the player reads the copy
        // over http and would otherwise take that scheme.
        QTest::newRow("a representation's BaseURL reaches no further than it")
            << QByteArray("<Period><AdaptationSet><Representation id=\"a\"><BaseURL>//cdn.example/r/</BaseURL>"
                          "<SegmentList><SegmentURL media=\"/seg/1.m4s\"/></SegmentList></Representation>"
                          "<Representation id=\"b\"><SegmentList><SegmentURL media=\"/seg/1.m4s\"/></SegmentList>"
                          "</Representation></AdaptationSet></Period>")
            << QByteArray("<Period><AdaptationSet><Representation id=\"a\"><BaseURL>https://cdn.example/r/</BaseURL>"
                          "<SegmentList><SegmentURL media=\"https://cdn.example/seg/1.m4s\"/></SegmentList></Representation>"
                          "<Representation id=\"b\"><SegmentList><SegmentURL media=\"/stream/ID/d/seg/1.m4s\"/></SegmentList>"
                          "</Representation></AdaptationSet></Period>");
        QTest::newRow("a relative BaseURL under one of another host")
            << QByteArray("<BaseURL>https://cdn.example/a/</BaseURL><Period><BaseURL>b/</BaseURL>"
                          "<SegmentURL media=\"https://h:8443/x.m4s\" index=\"/i.sidx\"/></Period>")
            << QByteArray("<BaseURL>https://cdn.example/a/</BaseURL><Period><BaseURL>https://cdn.example/a/b/</BaseURL>"
                          "<SegmentURL media=\"http://127.0.0.1:9/stream/ID/d/x.m4s\" index=\"https://cdn.example/i.sidx\"/></Period>");
        // The BaseURL's text is pieced together from CDATA and plain text, skipping the comment
        // and the leading space: /da and sh/ make /dash/. In the media, &#x2F; comes back as a
        // plain slash while the ampersand is escaped again. The attribute p:media has a prefix, so
        // it is a different attribute and stays, as does the BaseURL inside a comment.
        QTest::newRow("spacing, quotes, comments, CDATA and references kept")
            << QByteArray("<!-- <BaseURL>/no/</BaseURL> --><Period  start = 'PT0S' >\n <BaseURL> <![CDATA[/da]]>sh/<!-- x --></BaseURL>"
                          "<SegmentURL media='/a&amp;b&#x2F;c.m4s' p:media=\"/other\"/></Period>")
            << QByteArray("<!-- <BaseURL>/no/</BaseURL> --><Period  start = 'PT0S' >\n <BaseURL>/stream/ID/d/dash/</BaseURL>"
                          "<SegmentURL media='http://127.0.0.1:9/stream/ID/d/a&amp;b/c.m4s' p:media=\"/other\"/></Period>");
        // The names a0, a1 and so on are distinct, so the element is well formed. Looking for
        // repeats by comparing each name with those before it would take about 800 million
        // comparisons for 40,000 of them.
        QByteArray many;
        for (int i = 0; i < 40000; ++i)
            many += " a" + QByteArray::number(i) + "=\"" + QByteArray::number(i) + '"';
        QTest::newRow("an element with 40,000 attributes")
            << QByteArray("<Period><SegmentURL" + many + " media=\"/big.m4s\"/></Period>")
            << QByteArray("<Period><SegmentURL" + many + " media=\"/stream/ID/d/big.m4s\"/></Period>");
        // At 100,000 open elements the expected output equals the input: /x is not moved, although
        // at an ordinary depth it would be. A walk that recursed once per element could run out of
        // stack here.
        QTest::newRow("nested past any manifest")
            << QByteArray(QByteArray("<a>").repeated(100000) + "<SegmentURL media=\"/x\"/>" + QByteArray("</a>").repeated(100000))
            << QByteArray(QByteArray("<a>").repeated(100000) + "<SegmentURL media=\"/x\"/>" + QByteArray("</a>").repeated(100000));
        // XML forbids naming an attribute twice in one element, so the text is not well formed and
        // comes back whole, with neither address moved.
        QTest::newRow("repeated attribute") << QByteArray("<SegmentURL media=\"/x\" media=\"/y\"/>")
                                            << QByteArray("<SegmentURL media=\"/x\" media=\"/y\"/>");
    }
    // Wraps each row in the same MPD element. The line break after the XML declaration and the one
    // after the closing tag are compared too, so bytes outside the root element have to survive as
    // well.
    void dashManifestBaseUrls()
    {
        QFETCH(QByteArray, inside);
        QFETCH(QByteArray, expected);
        const QByteArray head = "<?xml version=\"1.0\"?>\n<MPD xmlns=\"urn:mpeg:dash:schema:mpd:2011\">";
        const QByteArray out = rewriteDashManifest(head + inside + "</MPD>\n", QUrl(u"https://h:8443/mpd/m.mpd"_qs),
                                                   QUrl(u"http://127.0.0.1:9/stream/ID/d"_qs));
        QCOMPARE(out, head + expected + "</MPD>\n");
    }

    // An address read right after another of its folder comes out as it would alone, whatever its
    // last segment holds.
    void dashManifestFolderNeighbours_data()
    {
        QTest::addColumn<QByteArray>("base"); // the Representation's BaseURL, if any
        QTest::addColumn<QByteArray>("neighbour");
        QTest::addColumn<QByteArray>("address");
        QTest::addColumn<QByteArray>("expected");
        // Rows in this table would come out wrong if the result for the neighbour's folder were
        // reused by pasting on the next last segment. Here that would give /stream/ID/d/seg/..
        // where resolving /seg/.. gives the root.
        QTest::newRow("dot segment") << QByteArray() << QByteArray("/seg/a.m4s") << QByteArray("/seg/..")
                                     << QByteArray("/stream/ID/d/");
        QTest::newRow("space") << QByteArray() << QByteArray("/seg/a.m4s") << QByteArray("/seg/a b.m4s")
                               << QByteArray("/stream/ID/d/seg/a%20b.m4s");
        QTest::newRow("query") << QByteArray() << QByteArray("/seg/a.m4s") << QByteArray("/seg/a.m4s?t=1")
                               << QByteArray("/stream/ID/d/seg/a.m4s?t=1");
        // The bytes C3 A9 are one character in UTF-8. Each byte is percent-encoded, giving %C3%A9.
        QTest::newRow("non-ASCII") << QByteArray() << QByteArray("/seg/a.m4s") << QByteArray("/seg/\xC3\xA9.m4s")
                                   << QByteArray("/stream/ID/d/seg/%C3%A9.m4s");
        // Up to their last slash both addresses read //, yet what follows is a host and not a file
        // name. The first names another host; the second is the manifest's own origin and moves to
        // the relay.
        QTest::newRow("a host after the same slashes") << QByteArray() << QByteArray("//cdn") << QByteArray("//h:8443")
                                                       << QByteArray("/stream/ID/d/");
        // The dot segment cancels seg, so the file lands directly in base, not in the folder the
        // neighbour was read from.
        QTest::newRow("dot segment under a BaseURL")
            << QByteArray("https://h:8443/base/") << QByteArray("seg/a.m4s") << QByteArray("seg/../b.m4s")
            << QByteArray("http://127.0.0.1:9/stream/ID/d/base/b.m4s");
        QTest::newRow("space beside the manifest") << QByteArray() << QByteArray("/mpd/a.m4s") << QByteArray("/mpd/a b.m4s")
                                                   << QByteArray("a%20b.m4s");
        // /mpd/.. leaves the manifest's folder for the root. The relative form its neighbour takes
        // no longer applies, and the path form is used.
        QTest::newRow("dot segment beside the manifest") << QByteArray() << QByteArray("/mpd/a.m4s") << QByteArray("/mpd/..")
                                                         << QByteArray("/stream/ID/d/");
        // The escape %7e stands for a tilde, which URLs may hold unescaped, so the normalised
        // address has the plain character.
        QTest::newRow("escaped unreserved character under a BaseURL")
            << QByteArray("https://h:8443/base/") << QByteArray("seg/a.m4s") << QByteArray("seg/%7e.m4s")
            << QByteArray("http://127.0.0.1:9/stream/ID/d/base/seg/~.m4s");
    }
    void dashManifestFolderNeighbours()
    {
        QFETCH(QByteArray, base);
        QFETCH(QByteArray, neighbour);
        QFETCH(QByteArray, address);
        QFETCH(QByteArray, expected);
        // The neighbour comes directly before the address under test, in the same SegmentList, so
        // the rewriter meets the two back to back with the same base.
        const auto manifest = [&](const QByteArray &second) -> QByteArray {
            return "<MPD><Period><AdaptationSet><Representation id=\"r\">"
                + (base.isEmpty() ? QByteArray() : "<BaseURL>" + base + "</BaseURL>") + "<SegmentList><SegmentURL media=\""
                + neighbour + "\"/><SegmentURL media=\"" + second + "\"/></SegmentList></Representation></AdaptationSet></Period></MPD>";
        };
        const QByteArray out = rewriteDashManifest(manifest(address), QUrl(u"https://h:8443/mpd/m.mpd"_qs),
                                                   QUrl(u"http://127.0.0.1:9/stream/ID/d"_qs));
        // Taking the closing SegmentList tag into the search text ties the match to the last
        // SegmentURL. Otherwise the neighbour's own result could satisfy the check.
        const QByteArray second = "<SegmentURL media=\"" + expected + "\"/></SegmentList>";
        QVERIFY2(out.contains(second), out.constData());
    }

    // A three-hour film as a SegmentList: every segment's address becomes relative to the
    // manifest's folder, and nothing else changes.
    void dashFilmManifestRewrite()
    {
        const QByteArray film = dashFilmManifest();
        QByteArray expected = film;
        expected.replace("\"/film/", "\"film/");
        // Makes sure there was something to rewrite: 12 * 5400 + 12 is 64,812 addresses. If the
        // film held no such paths, expected would equal the input and an idle rewriter would pass.
        QCOMPARE(expected.count("\"film/"), 12 * 5400 + 12);
        const RewrittenDashManifest out = await(
            rewriteDashManifestOffLoop(film, QUrl(u"https://h/film.mpd"_qs), QUrl(u"http://127.0.0.1:9/stream/ID/d"_qs)));
        QVERIFY(out.text == expected);
        QVERIFY(out.isStatic);
    }

    // The rewrite of a long manifest runs off the relay's loop: a stream
    // asked for once the rewrite has begun is served before it ends.
    void manifestRewriteLeavesTheLoopToTheRelay()
    {
        FakeHttpServer other;
        other.on("GET", "/clip.bin", FakeResponse::text(200, "clip", "video/mp4"));
        HttpStreamProxyServer proxy;
        const QUrl clip = await(proxy.registerStream(other.url("/clip.bin"), {}, {}));
        bool rewritten = false;
        // The coroutine reaches rewritten through the lambda's captures, which live in the lambda
        // object and not in the coroutine's frame. The lambda is therefore a named local that
        // outlasts the suspended coroutine.
        auto rewrite = [&]() -> QCoro::Task<> {
            co_await rewriteDashManifestOffLoop(dashFilmManifest(32, 5400), QUrl(u"https://h/film.mpd"_qs),
                                                 QUrl(u"http://127.0.0.1:9/stream/ID/d"_qs));
            rewritten = true;
        };
        // A QCoro task runs at once up to its first suspension, so the rewrite is under way before
        // the clip is requested. If it worked on this thread, rewritten would already be true when
        // this line returns.
        QCoro::Task<> rewriting = rewrite();
        QNetworkAccessManager nam;
        std::unique_ptr<QNetworkReply> reply(nam.get(QNetworkRequest(clip)));
        // Waits for whichever comes first; the next check tells the two apart. Waiting for the
        // reply alone would also succeed with the loop blocked, only later.
        QTRY_VERIFY_WITH_TIMEOUT(reply->isFinished() || rewritten, 60000);
        QVERIFY2(!rewritten, "the rewrite held the loop until it was done");
        QCOMPARE(reply->readAll(), QByteArray("clip"));
        // Lets the coroutine finish while the local it writes to still exists.
        await(std::move(rewriting));
    }

    // While a long manifest is rewritten, the relay goes on serving its other requests.
    void relayServesWhileAManifestIsRewritten()
    {
        // About the longest manifest the relay reads.
        const QByteArray film = dashFilmManifest(32, 5400);
        QVERIFY(film.size() < HttpStreamProxyServer::maxPlaylistBytes);
        // A bare QTcpServer is used because the test has to know when the last of the manifest has
        // been written, which it learns from the socket's own signal.
        QTcpServer manifestOrigin;
        QVERIFY(manifestOrigin.listen(QHostAddress::LocalHost));
        bool manifestSent = false;
        connect(&manifestOrigin, &QTcpServer::newConnection, &manifestOrigin, [&] {
            while (QTcpSocket *s = manifestOrigin.nextPendingConnection()) {
                // Connected before anything is written, so no signal is missed. Zero bytes to
                // write means that the system has taken the data, not that the relay has read it;
                // the time after this covers the rest of the reading, the rewriting and the
                // answer.
                connect(s, &QTcpSocket::bytesWritten, s, [&, s] {
                    if (s->bytesToWrite() == 0)
                        manifestSent = true;
                });
                connect(s, &QTcpSocket::readyRead, s, [s, &film] {
                    s->readAll();
                    // One request can arrive in several pieces, each raising readyRead. The
                    // property on the socket keeps the film from being sent twice on one
                    // connection.
                    if (s->property("answered").toBool())
                        return;
                    s->setProperty("answered", true);
                    s->write("HTTP/1.1 200 OK\r\nContent-Type: application/dash+xml\r\nConnection: close\r\nContent-Length: "
                             + QByteArray::number(film.size()) + "\r\n\r\n" + film);
                });
            }
        });
        FakeHttpServer other;
        other.on("GET", "/clip.bin", FakeResponse::text(200, "clip", "video/mp4"));
        HttpStreamProxyServer proxy;
        const QUrl manifest = await(proxy.registerManifest(
            QUrl(u"http://127.0.0.1:%1/mpd/film.mpd"_qs.arg(manifestOrigin.serverPort())), {{"X-Emby-Token", "t"}}));
        const QUrl clip = await(proxy.registerStream(other.url("/clip.bin"), {}, {}));

        // The reader is a separate process that is only watched from here, so this thread's event
        // loop keeps turning while the manifest is on its way.
        QProcess player;
        player.start(u"curl"_qs, {u"-s"_qs, u"--max-time"_qs, u"60"_qs, manifest.toString()});
        QVERIFY(player.waitForStarted());
        // The other stream is fetched again and again until the manifest's answer is in.
        QNetworkAccessManager nam;
        int servedAfterManifestSent = 0;
        // The lambda starts itself again from its own reply, so it needs a name it can capture,
        // which std::function gives it. One request is in flight at a time, and the chain ends
        // once curl has exited.
        std::function<void()> fetchClip = [&] {
            // Sampled before the request goes out. A clip counts only if it was asked for after
            // the manifest had been sent and answered before curl finished, so a request that
            // merely straddles the sending does not count.
            const bool afterSent = manifestSent;
            QNetworkReply *reply = nam.get(QNetworkRequest(clip));
            connect(reply, &QNetworkReply::finished, reply, [&, reply, afterSent] {
                reply->deleteLater();
                if (reply->readAll() == "clip" && afterSent && player.state() != QProcess::NotRunning)
                    ++servedAfterManifestSent;
                if (player.state() != QProcess::NotRunning)
                    fetchClip();
            });
        };
        fetchClip();
        // Longer than curl's own limit of 60 seconds, so a stalled transfer ends in curl first and
        // shows up in the checks below.
        QTRY_VERIFY_WITH_TIMEOUT(player.state() == QProcess::NotRunning, 90000);
        QVERIFY(manifestSent);
        QVERIFY2(servedAfterManifestSent > 0, "no other request was served while the manifest was read and rewritten");
        const QByteArray out = player.readAllStandardOutput();
        // Fields 0 to 3 of the local path are the empty one before the first slash and the next
        // three, as in /stream/ID/d. The manifest lies in /mpd/, so /film/ is outside its folder
        // and takes the path form, unlike in dashFilmManifestRewrite. 32 * 5400 + 32 makes 172,832
        // addresses.
        QCOMPARE(out.count(QByteArray("\"" + manifest.path(QUrl::FullyEncoded).section(u'/', 0, 3).toUtf8() + "/film/")),
                 32 * 5400 + 32);
    }

    // The player reads a manifest twice as it opens it, and again on a seek or a re-open: what
    // cannot change is fetched once for them all, what can is fetched per read (what the relay
    // fetched ahead of the player serving the first); reads at the same time share one fetch.
    void copiesFetchedOnceWhileTheyCannotChange_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("atOnce");
        QTest::addColumn<int>("fetches"); // for three reads
        // TYPE is a placeholder that each row replaces with a type attribute or with nothing.
        const QByteArray mpd = "<?xml version=\"1.0\"?><MPD xmlns=\"urn:mpeg:dash:schema:mpd:2011\" TYPE>"
                               "<Period><AdaptationSet><Representation id=\"r\"><SegmentList>"
                               "<SegmentURL media=\"/other/0.m4s\"/></SegmentList></Representation></AdaptationSet></Period></MPD>";
        const QByteArray master = "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1\nlow/index.m3u8\n";
        const QByteArray media = "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXTINF:2,\n0.ts\n";
        for (const bool atOnce : {false, true}) {
            const char *when = atOnce ? ", read at once" : ", read in turn";
            // The fetches expected of a body that may change: three for three reads in turn, one
            // when the three overlap and share it.
            const int changing = atOnce ? 1 : 3;
            QTest::addRow("static MPD%s", when) << u"/d/m.mpd"_qs << QByteArray(mpd).replace("TYPE", "type=\"static\"") << atOnce << 1;
            // DASH takes a manifest without a type as static, so one fetch is enough.
            QTest::addRow("MPD of no type%s", when) << u"/d/m.mpd"_qs << QByteArray(mpd).replace("TYPE", "") << atOnce << 1;
            QTest::addRow("dynamic MPD%s", when) << u"/d/m.mpd"_qs << QByteArray(mpd).replace("TYPE", "type=\"dynamic\"")
                                                 << atOnce << changing;
            // No type can be read from malformed text, so nothing shows that it will stay the
            // same, and it is fetched for each read like a dynamic manifest.
            QTest::addRow("text that is no XML%s", when) << u"/d/m.mpd"_qs << QByteArray("<MPD><BaseURL>/a/") << atOnce << changing;
            QTest::addRow("HLS master playlist%s", when) << u"/h/master.m3u8"_qs << master << atOnce << 1;
            // The end tag promises that no segments will be added. The live playlist below differs
            // from this one in just that line.
            QTest::addRow("HLS playlist that has ended%s", when) << u"/h/index.m3u8"_qs << media + "#EXT-X-ENDLIST\n" << atOnce << 1;
            QTest::addRow("HLS live playlist%s", when) << u"/h/index.m3u8"_qs << media << atOnce << changing;
        }
    }
    void copiesFetchedOnceWhileTheyCannotChange()
    {
        QFETCH(QString, path);
        QFETCH(QByteArray, body);
        QFETCH(bool, atOnce);
        QFETCH(int, fetches);
        FakeHttpServer origin;
        auto hold = std::make_shared<FakeHold>();
        origin.onHandler("GET", path, [&](const RecordedRequest &) {
            // The content type names neither HLS nor DASH, so the relay has to recognise these
            // bodies by something else.
            FakeResponse answer = FakeResponse::text(200, body, "application/octet-stream");
            // For simultaneous reads the answer is held back until release() is called; for reads
            // in turn it goes out at once.
            answer.hold = atOnce ? hold : nullptr;
            return answer;
        });
        HttpStreamProxyServer proxy;
        const HeaderList creds = {{u"X-Emby-Token"_qs, u"t"_qs}};
        const bool manifest = path.endsWith(u".mpd");
        const QUrl local = manifest ? await(proxy.registerManifest(origin.url(path), creds))
                                    : await(proxy.registerStream(origin.url(path), creds, {}));
        QNetworkAccessManager network;
        std::vector<std::unique_ptr<QNetworkReply>> reads;
        for (int read = 0; read < 3; ++read) {
            reads.emplace_back(network.get(QNetworkRequest(local)));
            if (!atOnce)
                QTRY_VERIFY_WITH_TIMEOUT(reads.back()->isFinished(), 20000);
        }
        // A read that arrived after the shared fetch had finished would start a second one for a
        // body that may change, so the origin is released only when three reads are waiting.
        if (atOnce) {
            // Every read has reached the relay before the origin answers.
            QTRY_COMPARE_WITH_TIMEOUT(proxy.waitingForFetchCount(), 3, 20000);
            hold->release();
        }
        QList<QByteArray> answers;
        for (const auto &reply : reads) {
            QTRY_VERIFY_WITH_TIMEOUT(reply->isFinished(), 20000);
            QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
            answers.append(reply->readAll());
        }
        // Counts what the origin saw, including a fetch made ahead of the player. For a dynamic
        // manifest read in turn that one serves the first read, so the total is three and not
        // four. The relay's own counter has to agree.
        QCOMPARE(origin.requestsTo(path).size(), fetches);
        QCOMPARE(proxy.rewrittenFetchCount(), fetches);
        // Three empty answers would also be equal, so the shared text is first shown to hold
        // something.
        QVERIFY(!answers.first().isEmpty());
        QCOMPARE(answers.count(answers.first()), 3);
    }

    // A failed fetch is no copy: the next read fetches again.
    void aFailedFetchIsNotKept()
    {
        FakeHttpServer origin;
        int asked = 0;
        // The first request gets a 503, later ones an ended playlist that may be kept. Three reads
        // thus cost two fetches: the failure is passed on and forgotten, the second read fetches
        // again, and the third is served from the copy.
        origin.onHandler("GET", u"/h/index.m3u8"_qs, [&](const RecordedRequest &) {
            return ++asked == 1 ? FakeResponse::text(503, "busy")
                                : FakeResponse::text(200, "#EXTM3U\n#EXTINF:2,\n0.ts\n#EXT-X-ENDLIST\n");
        });
        HttpStreamProxyServer proxy;
        const QUrl local = await(proxy.registerStream(origin.url(u"/h/index.m3u8"_qs), {}, {}));
        QCOMPARE(curl({local.toString()}).status, 503);
        QCOMPARE(curl({local.toString()}).status, 200);
        QCOMPARE(curl({local.toString()}).status, 200);
        QCOMPARE(asked, 2);
    }

    // Kept copies stay under their cap, the oldest going first.
    void keptCopiesStayUnderTheirCap()
    {
        FakeHttpServer origin;
        // Four copies fit under the cap, a fifth pushes the oldest out.
        const QByteArray filler(HttpStreamProxyServer::maxKeptAnswerBytes / 5 + 1024 * 1024, 'x');
        // The 1024 bytes leave room for the playlist's other lines, so the whole body stays below
        // what the relay reads. Each copy exceeds a fifth of the cap by 1 MiB, which puts five of
        // them at least 5 MiB over it.
        QVERIFY(filler.size() < HttpStreamProxyServer::maxPlaylistBytes - 1024);
        // The filler follows a # and so is an HLS comment, which adds size but no entries. The end
        // tag makes the playlist one that may be kept.
        origin.onHandler("GET", u"/h/*"_qs, [&](const RecordedRequest &) {
            return FakeResponse::text(200, "#EXTM3U\n#" + filler + "\n#EXTINF:2,\n0.ts\n#EXT-X-ENDLIST\n");
        });
        HttpStreamProxyServer proxy;
        QList<QUrl> lists;
        for (int i = 0; i < 5; ++i) {
            lists.append(await(proxy.registerStream(origin.url(u"/h/%1.m3u8"_qs.arg(i)), {}, {})));
            QCOMPARE(curl({lists.last().toString(), u"-o"_qs, u"/dev/null"_qs}).status, 200);
        }
        // List 0 comes last on purpose. It was pushed out, so reading it fetches and keeps it
        // again, which pushes out the next oldest, list 1. Asked for earlier, it would make list 1
        // need a second fetch as well.
        for (const int i : {4, 1, 0})
            QCOMPARE(curl({lists[i].toString(), u"-o"_qs, u"/dev/null"_qs}).status, 200);
        QCOMPARE(origin.requestsTo(u"/h/4.m3u8"_qs).size(), 1);
        QCOMPARE(origin.requestsTo(u"/h/1.m3u8"_qs).size(), 1);
        QCOMPARE(origin.requestsTo(u"/h/0.m3u8"_qs).size(), 2);
    }

    // Addresses a relayed playlist names come back through the relay, with credentials only on
    // the playlist's own origin.
    void playlistEntriesComeBackThroughTheRelay()
    {
        // Two servers on different ports are two origins, which is what decides where the token
        // may go.
        FakeHttpServer origin, other;
        const QByteArray content = relayPattern(100);
        other.onHandler("GET", "/cdn/1.ts", rangeServing(content));
        origin.onHandler("GET", "/hls/0.ts", rangeServing(content));
        // One entry is relative and the other a full URL on the second server, so both ways of
        // naming a segment are followed through the relay.
        origin.on("GET", "/hls/index.m3u8",
                  FakeResponse::text(200, "#EXTM3U\n#EXTINF:2,\n0.ts\n#EXTINF:2,\n" + other.url("/cdn/1.ts").toEncoded() + "\n",
                                     "application/vnd.apple.mpegurl"));
        HttpStreamProxyServer proxy;
        const HeaderList creds = {{"X-Emby-Token", "emby"}, {"User-Agent", "UA/1"}};
        const QUrl local = await(proxy.registerStream(origin.url("/hls/index.m3u8"), creds, {}));
        const QByteArray rewritten = curl({local.toString()}).body;
        QList<QByteArray> entries;
        for (const QByteArray &line : rewritten.split('\n'))
            if (!line.isEmpty() && !line.startsWith('#'))
                entries.append(line);
        QCOMPARE(entries.size(), 2);
        // Removing the path leaves scheme, host and port. Both entries must begin there, whichever
        // server they named in the original playlist.
        const QByteArray relayBase = local.adjusted(QUrl::RemovePath).toEncoded() + QByteArray("/stream/");
        for (const QByteArray &entry : std::as_const(entries)) {
            QVERIFY2(entry.startsWith(relayBase), entry.constData());
            QCOMPARE(curl({QString::fromLatin1(entry)}).body, content);
        }
        QCOMPARE(origin.requestsTo("/hls/index.m3u8").last().header("X-Emby-Token"), QByteArray("emby"));
        QCOMPARE(origin.requestsTo("/hls/0.ts").last().header("X-Emby-Token"), QByteArray("emby"));
        // The header list given at registration is split by origin: the token stays with the
        // playlist's server, while the User-Agent, which is no credential, goes to the other
        // server too.
        QVERIFY(other.requestsTo("/cdn/1.ts").last().header("X-Emby-Token").isEmpty());
        QCOMPARE(other.requestsTo("/cdn/1.ts").last().header("User-Agent"), QByteArray("UA/1"));
        // An address that is no address is not fetched.
        QCOMPARE(curl({local.adjusted(QUrl::RemovePath).toString() + local.path().section(u'/', 0, 2) + u"/u/!!/x"}).status, 404);
    }
};

// Creates a QCoreApplication, which supplies the event loop that sockets, timers and processes
// need, without a display. The .moc file is included below because the Q_OBJECT class is defined
// in this source file and not in a header.
QTEST_GUILESS_MAIN(TestManifestRewrite)
#include "tst_manifest_rewrite.moc"
