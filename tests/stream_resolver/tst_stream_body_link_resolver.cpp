/*
 * Checks how a stream link is found in the body of an HTTP answer, first on the parsing function
 * alone and then through real requests to a loopback server. The table at the top feeds bodies and
 * a base URL to extractFromText and compares link and headers as one line of text. The later tests
 * go through resolve, so status codes, sent headers and the size cap are covered too. Each of
 * those starts its own server, so no state passes from one test to the next.
 */
#include "streams/stream_resolver/stream_body_link_resolver.h"
#include "await.h"
#include "describe_targets.h"
#include "fake_http_server.h"

#include <QTest>

using namespace tavimo;
using namespace tavimo::test;

class TestStreamBodyLinkResolver : public QObject
{
    Q_OBJECT
private slots:
    void extractFromText_data()
    {
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected"); // "url" or "url => headers"; empty for none

        // The port and the two-part path matter: a relative "../media/v.mkv" climbs out of /play/
        // and keeps port 8080.
        const QString api = QStringLiteral("http://api.test:8080/play/1");
        QTest::newRow("playlist is media") << api << "#EXTM3U\n#EXTINF:1,\nhttp://cdn.test/a.ts" << "";
        QTest::newRow("json nested playUrl")
            << api << "{\"data\": {\"name\": \"x\", \"playUrl\": \"https://cdn.test/v.mkv\"}}" << "https://cdn.test/v.mkv";
        QTest::newRow("json key with blanks and capitals") << api << "{\" URL \": \"https://cdn.test/v.mkv\"}"
                                                           << "https://cdn.test/v.mkv";
        // "aaa" comes first both in the text and in sorted key order, so this row fails if the
        // general walk runs before the preferred keys.
        QTest::newRow("json preferred key first")
            << api << "{\"aaa\": \"https://cdn.test/other\", \"link\": \"https://cdn.test/v.mkv\"}" << "https://cdn.test/v.mkv";
        QTest::newRow("json other key found by the walk") << api << "[{\"stream\": \"https://cdn.test/v.mkv\"}]"
                                                          << "https://cdn.test/v.mkv";
        QTest::newRow("json relative paths only") << api << "{\"url\": \"/v.mkv\", \"n\": 3}" << "";
        QTest::newRow("json localhost port, base without port")
            << "http://192.168.1.5/api" << "{\"url\": \"http://localhost:9000/v.mkv?x=1\"}" << "http://192.168.1.5:9000/v.mkv?x=1";
        QTest::newRow("json localhost without port takes the base port")
            << "http://nas.lan:8096/api" << "{\"url\": \"http://127.0.0.1/v.mkv\"}" << "http://nas.lan:8096/v.mkv";
        QTest::newRow("json url with pipe options")
            << api << "{\"url\": \"https://cdn.test/v.mkv|Referer=https://r.test/\"}"
            << "https://cdn.test/v.mkv => Referer: https://r.test/";
        // The byte order mark and the blank must go before the line is read as a URL, and the
        // option name comes back as "Referer".
        QTest::newRow("text line with pipe referer") << api << "\uFEFF https://cdn.test/v.mkv|referer=https://r.test/\n"
                                                     << "https://cdn.test/v.mkv => Referer: https://r.test/";
        QTest::newRow("text relative line") << api << "../media/v.mkv" << "http://api.test:8080/media/v.mkv";
        QTest::newRow("url inside a comment") << api << "# moved to https://cdn.test/v.mkv soon\n# bye"
                                              << "https://cdn.test/v.mkv";
        // Unlike in the comment row above, a URL in the middle of this line is not picked up.
        QTest::newRow("broken json: its first line is no link") << api << "{ oops https://cdn.test/v.mkv" << "";
        // A server's answer never leads to a local file.
        QTest::newRow("json file uri") << api << "{\"url\": \"file:///etc/passwd\"}" << "";
        QTest::newRow("text file uri") << api << "file:///etc/passwd" << "";
        QTest::newRow("text windows path") << api << "C:\\Users\\me\\v.mkv" << "";
        QTest::newRow("blank") << api << " \n " << "";
    }
    void extractFromText()
    {
        QFETCH(QString, base);
        QFETCH(QString, text);
        QFETCH(QString, expected);
        const std::optional<StrmTarget> link = StreamBodyLinkResolver::extractFromText(text, QUrl(base));
        // No link becomes a null QString, which compares equal to the empty expected text.
        const QString got = !link ? QString()
            : link->httpHeaders().isEmpty() ? link->url()
                                            : link->url() + u" => " + describe(link->httpHeaders());
        QCOMPARE(got, expected);
    }

    void onlyPlainAnswersAreRead_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("found");
        QTest::newRow("200") << 200 << true;
        QTest::newRow("206") << 206 << false;
        QTest::newRow("302") << 302 << false;
    }
    void onlyPlainAnswersAreRead()
    {
        QFETCH(int, status);
        QFETCH(bool, found);
        FakeHttpServer server;
        FakeResponse answer = FakeResponse::text(status, "https://cdn.test/v.mkv");
        // Sent with every status, so the 302 row would show a second request or a found link if
        // redirects were followed here.
        answer.headers.append(std::pair<QByteArray, QByteArray>("Location", "https://cdn.test/elsewhere.mkv"));
        server.on("GET", "/link", answer);
        // The blanks around the Accept value must be gone when the server reads it.
        const auto link = test::await(StreamBodyLinkResolver::resolve(server.url("/link"), {{"Accept", " application/json "}, {"X-Key", "k"}}));
        QCOMPARE(link.has_value(), found);
        QCOMPARE(server.requests().size(), 1);
        const RecordedRequest sent = server.requests().first();
        QCOMPARE(sent.header("Accept"), QByteArray("application/json"));
        QCOMPARE(sent.header("X-Key"), QByteArray("k"));
    }

    // Only the first 16,384 bytes are searched.
    void bodyIsCutBeforeTheSearch_data()
    {
        QTest::addColumn<int>("padding");
        QTest::addColumn<bool>("found");
        // With 16000 the link starts at offset 16001 and its 22 bytes end well before 16384; with
        // 16384 it starts just behind the cap.
        QTest::newRow("link inside the cap") << 16000 << true;
        QTest::newRow("link past the cap") << 16384 << false;
    }
    void bodyIsCutBeforeTheSearch()
    {
        QFETCH(int, padding);
        QFETCH(bool, found);
        FakeHttpServer server;
        QByteArray body = "#" + QByteArray(padding - 1, 'x') + " https://cdn.test/v.mkv\n";
        // Both bodies are filled up to 20000 bytes, so the cut happens in both rows and only the
        // link's place differs.
        body += QByteArray(20000 - body.size(), '#');
        // Chunks of 4096 bytes make the body arrive in several pieces, so the cap has to hold
        // across reads, not just within one.
        server.on("GET", "/link", {.status = 200, .body = body, .chunkSize = 4096, .chunkIntervalMs = 5});
        const auto link = test::await(StreamBodyLinkResolver::resolve(server.url("/link"), {}));
        QCOMPARE(link.has_value(), found);
    }

    void noLinkWithoutAnHttpAnswer()
    {
        QVERIFY(!test::await(StreamBodyLinkResolver::resolve(QUrl("file:///etc/passwd"), {})));
        FakeHttpServer server;
        // A 200 status alone is not enough: an empty body gives no link.
        server.on("GET", "/empty", FakeResponse::text(200, ""));
        QVERIFY(!test::await(StreamBodyLinkResolver::resolve(server.url("/empty"), {})));
    }
};

QTEST_GUILESS_MAIN(TestStreamBodyLinkResolver)
#include "tst_stream_body_link_resolver.moc"
