/*
 * Tests how icon library documents are parsed, how icons are named from their addresses, and how
 * libraries are loaded over HTTP. Parser cases come from data tables and need no network. Loading
 * cases use a loopback server and count its requests, which tells a real fetch from a remembered
 * result. Most failures are compared by message text, so a change of wording breaks these tests.
 */
#include "core/errors.h"
#include "image_services/server_icon_library.h"

#include "await.h"
#include "fake_http_server.h"

#include <QJsonDocument>
#include <QTest>

using namespace tavimo;
using tavimo::test::FakeHttpServer;
using tavimo::test::FakeResponse;

// A QTest data column stores its values through the meta-type system, so this list type has to be
// declared to it.
Q_DECLARE_METATYPE(QList<tavimo::ServerIconEntry>)

namespace {

// A QJsonDocument holds an object or an array, not a bare scalar. Wrapping the text turns 42 into
// [42], and the first element is then the value itself.
QJsonValue decode(const QByteArray &json)
{
    const QJsonDocument doc = QJsonDocument::fromJson("[" + json + "]");
    return doc.array().first();
}

// Turns a failed load into its message. The task is moved in because it can be awaited only once,
// and the text for success cannot be mistaken for a real message.
QString failureOf(QCoro::Task<ServerIconLibrary> task)
{
    try {
        test::await(std::move(task));
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    }
    return u"<no failure>"_qs;
}

} // namespace

class TestServerIconLibrary : public QObject
{
    Q_OBJECT
private slots:
    void parseDocument_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QList<ServerIconEntry>>("icons");
        // The plain string is named after the last part of its path. The blank string and the
        // number 42 are skipped, and the address in "img" is trimmed.
        QTest::newRow("top-level array of mixed items")
            << QByteArray("[\"https://cdn.test/icons/emby.png\", \"  \", 42, {\"title\": \"Jelly\", \"img\": \"  https://cdn.test/j.svg  \"}]")
            << "icons.test"
            << QList<ServerIconEntry>{{"emby.png", "https://cdn.test/icons/emby.png"}, {"Jelly", "https://cdn.test/j.svg"}};
        // A blank library name counts as missing, so the fallback name "icons.test" passed to the
        // parser is used.
        QTest::newRow("blank name, nested data.items")
            << QByteArray("{\"name\": \" \", \"data\": {\"items\": [{\"name\": \"A\", \"url\": \"u1\"}]}}") << "icons.test"
            << QList<ServerIconEntry>{{"A", "u1"}};
        // The object under "icons" offers no usable array, since "foo" is not a key that is
        // searched, so the search moves on to "list".
        QTest::newRow("object under icons without arrays, array under list")
            << QByteArray("{\"title\": \"T\", \"icons\": {\"foo\": []}, \"list\": [{\"label\": \"L\", \"src\": \"s\"}]}") << "T"
            << QList<ServerIconEntry>{{"L", "s"}};
        QTest::newRow("inner array under icons wins over outer data")
            << QByteArray("{\"name\": \"N\", \"icons\": {\"list\": [{\"name\": \"in\", \"url\": \"i\"}]}, \"data\": [{\"name\": \"out\", \"url\": \"o\"}]}")
            << "N" << QList<ServerIconEntry>{{"in", "i"}};
        // Addresses are trimmed but icon names are not, so " spaced " keeps its spaces. An entry
        // without an address cannot be shown and is dropped.
        QTest::newRow("name without url dropped; url without name named from it; numbers as names")
            << QByteArray("{\"name\": \"N\", \"icons\": [{\"name\": \"no url\"}, {\"url\": \"https://h/\"}, {\"name\": 7, \"href\": \"h7\"}, {\"name\": \" spaced \", \"icon\": \"x\"}]}")
            << "N" << QList<ServerIconEntry>{{"h", "https://h/"}, {"7", "h7"}, {" spaced ", "x"}};
        QTest::newRow("no icon array") << QByteArray("{\"name\": \"Empty\"}") << "Empty" << QList<ServerIconEntry>{};
    }
    void parseDocument()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, name);
        QFETCH(QList<ServerIconEntry>, icons);
        const ServerIconLibrary lib = ServerIconLibrary::parseDecoded(decode(json), u"icons.test"_qs);
        QCOMPARE(lib.name, name);
        QCOMPARE(lib.icons, icons);
    }

    void deriveName_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("name");
        // The last path segment is the name, with %20 decoded to a space. When that segment is
        // empty, the host takes its place.
        QTest::newRow("file name, percent-decoded") << " https://h/a/My%20Icon.png " << "My Icon.png";
        QTest::newRow("trailing slash gives host") << "https://cdn.example/icons/" << "cdn.example";
        QTest::newRow("no path gives host") << "https://cdn.example" << "cdn.example";
        QTest::newRow("plain word") << "emby" << "emby";
        QTest::newRow("empty") << "  " << "";
    }
    void deriveName()
    {
        QFETCH(QString, text);
        QFETCH(QString, name);
        QCOMPARE(ServerIconEntry::deriveNameFromUrl(text), name);
    }

    void scalarTopLevelFails()
    {
        for (const QByteArray json : {QByteArray("42"), QByteArray("\"text\"")}) {
            QVERIFY_THROWS_EXCEPTION(FormatError, ServerIconLibrary::parseDecoded(decode(json), u"f"_qs));
        }
        // The same scalar sent through the loader must fail with the parser's message, not with a
        // network error.
        FakeHttpServer server;
        server.on("GET", "/scalar.json", FakeResponse::json(200, "42"));
        QCOMPARE(failureOf(ServerIconLibrary::loadFromUrl(server.url("/scalar.json").toString())),
                 u"Invalid icon library json: expected an object or a list"_qs);
    }

    void loadsOverHttp()
    {
        FakeHttpServer server;
        server.on("GET", "/lib.json",
                  FakeResponse::json(200, "{\"name\": \"Mine\", \"description\": \"d\", \"icons\": [{\"name\": \"a\", \"url\": \"u\"}]}"));
        const QString url = server.url("/lib.json").toString();
        const ServerIconLibrary lib = test::await(ServerIconLibrary::loadFromUrl(u"  "_qs + url + u" "_qs));
        QCOMPARE(lib.name, u"Mine"_qs);
        QCOMPARE(lib.description, u"d"_qs);
        QCOMPARE(server.requests().first().header("Accept"), QByteArray("application/json,text/plain,*/*"));
        // Remembered: loading again asks nobody.
        test::await(ServerIconLibrary::loadFromUrl(url));
        // The first load used the address with spaces and the second without, so one request also
        // shows that the remembered result belongs to the trimmed address.
        QCOMPARE(server.requests().size(), 1);
    }

    void bodyDecodedByCharset()
    {
        FakeHttpServer server;
        // Latin-1 without a declared type; a JSON type means UTF-8, where these bytes are invalid.
        const QByteArray latin1 = "{\"name\": \"Caf\xe9\", \"icons\": []}";
        server.on("GET", "/latin.json", FakeResponse{200, {}, {}, latin1});
        server.on("GET", "/bad.json", FakeResponse{200, {}, {{"Content-Type", "application/json"}}, latin1});
        // The same é, this time as two UTF-8 bytes. The charset parameter decides the decoding
        // although the type is plain text.
        server.on("GET", "/declared.json",
                  FakeResponse{200, {}, {{"Content-Type", "text/plain; charset=utf-8"}}, "{\"name\": \"Caf\xc3\xa9\"}"});
        QCOMPARE(test::await(ServerIconLibrary::loadFromUrl(server.url("/latin.json").toString())).name, u"Café"_qs);
        QCOMPARE(test::await(ServerIconLibrary::loadFromUrl(server.url("/declared.json").toString())).name, u"Café"_qs);
        // Invalid UTF-8 must fail the load, not slip replacement characters into the name.
        QVERIFY_THROWS_EXCEPTION(FormatError, test::await(ServerIconLibrary::loadFromUrl(server.url("/bad.json").toString())));
    }

    void failuresAreRememberedUntilRefresh()
    {
        FakeHttpServer server;
        server.on("GET", "/flaky.json", FakeResponse::text(404, "nope"));
        const QString url = server.url("/flaky.json").toString();
        QCOMPARE(failureOf(ServerIconLibrary::loadFromUrl(url)), u"HTTP 404"_qs);
        QCOMPARE(failureOf(ServerIconLibrary::loadFromUrl(url)), u"HTTP 404"_qs);
        // The second call got the same failure from memory, without a new request.
        QCOMPARE(server.requests().size(), 1);
        server.on("GET", "/flaky.json", FakeResponse::json(200, "[]"));
        // The true argument skips the remembered failure and fetches again. The bare array carries
        // no name, so the host is used.
        QCOMPARE(test::await(ServerIconLibrary::loadFromUrl(url, true)).name, u"127.0.0.1"_qs);
        QCOMPARE(server.requests().size(), 2);
    }

    void badAddresses_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("message");
        // This address has a scheme, just not a supported one. The next row has none, which gives
        // a different message.
        QTest::newRow("ftp") << "ftp://h/icons.json" << "Only http/https is supported: ftp://h/icons.json";
        QTest::newRow("no scheme") << "icons.example/list.json" << "Invalid icon library url: icons.example/list.json";
    }
    void badAddresses()
    {
        QFETCH(QString, url);
        QFETCH(QString, message);
        QCOMPARE(failureOf(ServerIconLibrary::loadFromUrl(url)), message);
    }

    void loadAllKeepsOrderAndSharesFetches()
    {
        FakeHttpServer server;
        FakeResponse slow = FakeResponse::json(200, "{\"name\": \" \", \"icons\": [\"https://i/x.png\"]}");
        // The delay keeps the first fetch of /a.json running while the last entry asks for the
        // same address, so the two must share one request.
        slow.delayMs = 200;
        server.on("GET", "/a.json", slow);
        server.on("GET", "/b.json", FakeResponse::text(500, "down"));
        const QString a = server.url("/a.json").toString(), b = server.url("/b.json").toString();
        // Of the four addresses the blank one is skipped. The repeated one keeps its own place at
        // the end, so three sources remain: a, b, a.
        const ServerIconLibraries all = test::await(ServerIconLibrary::loadAll({a, u" "_qs, b, u" "_qs + a}));
        QCOMPARE(all.sources.size(), 3);
        QCOMPARE(all.sources[0].id, a);
        QVERIFY(all.sources[0].library);
        QCOMPARE(all.sources[0].displayName(), u"127.0.0.1"_qs);
        QVERIFY(!all.sources[1].library);
        QCOMPARE(all.sources[1].errorText(), u"HTTP 500"_qs);
        // A failed source has no library name to show, so its address is displayed.
        QCOMPARE(all.sources[1].displayName(), b);
        QCOMPARE(all.sources[2].id, a);
        QCOMPARE(server.requestsTo(u"/a.json"_qs).size(), 1);
    }

    void wholeResponseWithinEightSeconds()
    {
        FakeHttpServer server;
        // Leading spaces are valid JSON, so only the time limit can make this load fail. The 2002
        // bytes go out in 21 chunks with 20 pauses of 450 ms, 9 seconds in all. No single pause is
        // long, so the limit must cover the whole response and not just the silence between
        // chunks.
        FakeResponse slow = FakeResponse::json(200, QByteArray(2000, ' ') + "[]");
        slow.chunkSize = 100;
        slow.chunkIntervalMs = 450; // the head comes at once, the body takes about 9 s
        server.on("GET", "/slow.json", slow);
        const QString url = server.url("/slow.json").toString();
        QCOMPARE(failureOf(ServerIconLibrary::loadFromUrl(url)), u"Timeout fetching "_qs + url);
    }
};

QTEST_MAIN(TestServerIconLibrary)
#include "tst_server_icon_library.moc"
