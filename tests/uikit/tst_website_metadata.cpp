#include "core/errors.h"
#include "server_api/network/tavimo_http_client_factory.h"
#include "image_services/website_metadata_service.h"

#include "await.h"
#include "fake_http_server.h"

#include <QFile>
#include <QTest>

using namespace tavimo;
using tavimo::test::FakeHttpServer;
using tavimo::test::FakeResponse;

namespace {

QString fixture(const QString &name)
{
    QFile file(QStringLiteral(TAVIMO_UIKIT_FIXTURES "/") + name);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", qPrintable(name));
    return QString::fromUtf8(file.readAll());
}

using Text = std::optional<QString>;

} // namespace

Q_DECLARE_METATYPE(std::optional<QString>)

class TestWebsiteMetadata : public QObject
{
    Q_OBJECT
private slots:
    void parseHtml_data()
    {
        QTest::addColumn<QString>("html");
        QTest::addColumn<QString>("page");
        QTest::addColumn<Text>("siteName");
        QTest::addColumn<Text>("icon");
        QTest::newRow("first site-name meta wins; apple-touch-icon outranks icons; relative href")
            << fixture(u"site_name_order.html"_qs) << "https://media.example.com/web/index.html"
            << Text(u"Home & Media"_qs) << Text(u"https://media.example.com/web/touch.png"_qs);
        QTest::newRow("title with entities; style sheet and data: links are no icons")
            << fixture(u"title_only.html"_qs) << "http://10.0.0.2:8096/"
            << Text(u"Tom & Jerry's Archive A &#4A; server"_qs) << Text();
        QTest::newRow("equal ranks keep the first; empty content skipped; bare and single-quoted values")
            << fixture(u"equal_ranks.html"_qs) << "http://h/a/b" << Text(u"Pocket Cinema"_qs)
            << Text(u"http://h/a/first.ico"_qs);
        QTest::newRow("neither meta nor title") << "<html><body>hello</body></html>" << "http://h/" << Text() << Text();
        QTest::newRow("blank title") << "<title> &nbsp; </title>" << "http://h/" << Text() << Text();
        QTest::newRow("escaped ampersand before lt; becomes <")
            << "<title>a &amp;lt; b</title>" << "http://h/" << Text(u"a < b"_qs) << Text();
        QTest::newRow("rel without icon words is skipped") << "<link rel=\"preload\" href=\"/x.png\">" << "http://h/"
                                                           << Text() << Text();
        QTest::newRow("absolute href stays absolute")
            << "<LINK REL=\"Shortcut Icon\" HREF=\"https://cdn.test/i.ico\">" << "http://h/p/" << Text()
            << Text(u"https://cdn.test/i.ico"_qs);
    }
    void parseHtml()
    {
        QFETCH(QString, html);
        QFETCH(QString, page);
        QFETCH(Text, siteName);
        QFETCH(Text, icon);
        const WebsiteMetadata m = WebsiteMetadataService::parseHtml(html, QUrl(page));
        QCOMPARE(m.siteName, siteName);
        QCOMPARE(m.iconUrl, icon);
    }

    void decodeEntities_data()
    {
        QTest::addColumn<QString>("in");
        QTest::addColumn<QString>("out");
        QTest::newRow("hex with x") << "&#x41;" << "A";
        QTest::newRow("decimal") << "&#65;" << "A";
        QTest::newRow("hex digits without x stay") << "&#4A;" << "&#4A;";
        QTest::newRow("named, in order") << "&lt;&gt;&quot;&#39;&apos;&nbsp;" << "<>\"'' ";
        QTest::newRow("beyond unicode stays") << "&#x110000;" << "&#x110000;";
        QTest::newRow("emoji") << "&#x1F600;" << QString::fromUcs4(U"\U0001F600");
    }
    void decodeEntities()
    {
        QFETCH(QString, in);
        QFETCH(QString, out);
        QCOMPARE(WebsiteMetadataService::decodeHtmlEntities(in), out);
    }

    void attributes()
    {
        const auto attrs = WebsiteMetadataService::parseAttributes(
            u"<meta NAME=\"a\" data-x='1 2' bare=v&amp;w empty=\"\" checked name=\"b\">"_qs);
        QCOMPARE(attrs.value(u"name"_qs), u"b"_qs); // a later attribute replaces an earlier one
        QCOMPARE(attrs.value(u"data-x"_qs), u"1 2"_qs);
        QCOMPARE(attrs.value(u"bare"_qs), u"v&amp;w"_qs); // values are taken as written
        QVERIFY(attrs.contains(u"empty"_qs));
        QVERIFY(!attrs.contains(u"checked"_qs));
    }

    void fallbackFavicon_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<Text>("icon");
        QTest::newRow("default port dropped") << "https://h.example:443/a/b?q=1#f" << Text(u"https://h.example/favicon.ico"_qs);
        QTest::newRow("other port and user kept") << "http://u:p@h:8096/web/" << Text(u"http://u:p@h:8096/favicon.ico"_qs);
        QTest::newRow("no host") << "file:///tmp/x.html" << Text();
    }
    void fallbackFavicon()
    {
        QFETCH(QString, page);
        QFETCH(Text, icon);
        QCOMPARE(WebsiteMetadataService::fallbackFavicon(QUrl(page)), icon);
    }

    void fetchReadsThePageWithWhateverStatus()
    {
        FakeHttpServer server;
        server.on("GET", "/start", FakeResponse{302, {}, {{"Location", "/home/"}}, {}});
        server.on("GET", "/home/", FakeResponse::text(404, fixture(u"site_name_order.html"_qs).toUtf8(), "text/html"));
        TavimoHttpClientFactory::setUserAgent(u"Tavimo/2.0");
        WebsiteMetadataService service;
        const WebsiteMetadata m = test::await(service.fetch(server.url("/start#frag")));
        QCOMPARE(m.siteName, Text(u"Home & Media"_qs));
        QCOMPARE(m.iconUrl, Text(server.url("/home/touch.png").toString()));
        const auto &first = server.requests().first();
        QCOMPARE(first.target, QByteArray("/start"));
        QCOMPARE(first.header("User-Agent"), QByteArray("Tavimo/2.0"));
        QCOMPARE(first.header("Accept"), QByteArray("text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8"));
    }

    // A redirect to another origin: the page and its icons are read there, at the final address.
    void redirectToAnotherOrigin()
    {
        FakeHttpServer first;
        FakeHttpServer second;
        first.on("GET", "/start", FakeResponse{302, {}, {{"Location", second.url("/home/").toEncoded()}}, {}});
        second.on("GET", "/home/", FakeResponse::text(200, fixture(u"site_name_order.html"_qs).toUtf8(), "text/html"));
        WebsiteMetadataService service;
        const WebsiteMetadata m = test::await(service.fetch(first.url("/start")));
        QCOMPARE(m.siteName, Text(u"Home & Media"_qs));
        QCOMPARE(m.iconUrl, Text(second.url("/home/touch.png").toString()));
        QCOMPARE(second.requests().size(), 1);
        QVERIFY(second.requests().first().header("Cookie").isEmpty());
        QVERIFY(second.requests().first().header("Authorization").isEmpty());
    }

    void pageWithoutIconGetsTheFallback()
    {
        FakeHttpServer server;
        server.on("GET", "/", FakeResponse::text(200, "<title>Plain</title>", "text/html"));
        WebsiteMetadataService service;
        const WebsiteMetadata m = test::await(service.fetch(server.url("/")));
        QCOMPARE(m.siteName, Text(u"Plain"_qs));
        QCOMPARE(m.iconUrl, Text(server.url("/favicon.ico").toString()));
    }

    // Only 512 KiB are read: a tag that the cut splits is not matched, one after it never seen.
    void largePageIsCut()
    {
        const QByteArray tag = "<meta name=\"application-name\" content=\"Cut\">";
        QByteArray body(WebsiteMetadataService::maxBodyBytes - 10, ' ');
        body += tag + QByteArray(2 * 1024 * 1024, 'x') + "<title>Too Late</title>";
        FakeHttpServer server;
        FakeResponse big = FakeResponse::text(200, body, "text/html");
        big.chunkSize = 64 * 1024;
        server.on("GET", "/big", big);
        WebsiteMetadataService service;
        const WebsiteMetadata m = test::await(service.fetch(server.url("/big")));
        QCOMPARE(m.siteName, Text());

        body = QByteArray(1000, ' ') + tag;
        server.on("GET", "/small", FakeResponse::text(200, body, "text/html"));
        QCOMPARE(test::await(service.fetch(server.url("/small"))).siteName, Text(u"Cut"_qs));
    }

    void failures()
    {
        WebsiteMetadataService service;
        try {
            test::await(service.fetch(QUrl(u"ftp://files.example/"_qs)));
            QFAIL("ftp must fail");
        } catch (const FormatError &e) {
            QVERIFY(e.message().contains(u"Only http/https is supported"));
        }

        FakeHttpServer server;
        FakeResponse slow = FakeResponse::text(200, "<title>late</title>", "text/html");
        slow.delayMs = 7500;
        server.on("GET", "/slow", slow);
        try {
            test::await(service.fetch(server.url("/slow")));
            QFAIL("no head within 6 s must fail");
        } catch (const NetworkError &e) {
            QCOMPARE(e.message(), u"Timeout fetching "_qs + server.url("/slow").toString());
        }

        FakeResponse cut = FakeResponse::text(200, QByteArray(4000, 'a'), "text/html");
        cut.closeAfterHead = true;
        server.on("GET", "/broken", cut);
        QVERIFY_THROWS_EXCEPTION(NetworkError, test::await(service.fetch(server.url("/broken"))));
    }
};

QTEST_MAIN(TestWebsiteMetadata)
#include "tst_website_metadata.moc"
