#include "await.h"
#include "core/app_diagnostics_logger.h"
#include "core/errors.h"
#include "core/failure_message.h"
#include "fake_http_server.h"
#include "gzipped.h"
#include "nested_names_listing.h"
#include "server_api/network/tavimo_http_client_factory.h"
#include "server_api/services/webdav_api.h"
#include "server_api/services/webdav_api_exception.h"
#include "webdav_fixtures.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTcpServer>
#include <QThread>
#include <QTimer>
#include <QProcess>
#include <QTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include <memory>

using namespace tavimo;
using namespace tavimo::test;
using namespace std::chrono_literals;

namespace {

// An upstream on its own thread that answers one PROPFIND with a 207 head and then a body that
// never ends, as fast as the client takes it, so that no event loop paces it.
class EndlessAnswer
{
public:
    explicit EndlessAnswer(bool contentLength)
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_listener, reinterpret_cast<sockaddr *>(&address), sizeof address);
        ::listen(m_listener, 4);
        socklen_t size = sizeof address;
        ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &size);
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this, contentLength] { serve(contentLength); });
    }
    ~EndlessAnswer()
    {
        ::shutdown(m_listener, SHUT_RDWR);
        ::close(m_listener);
        m_thread.join();
    }
    QUrl url() const { return QUrl(u"http://127.0.0.1:%1/"_qs.arg(m_port)); }
    qint64 sent() const { return m_sent; }
    bool ended() const { return m_ended; }

private:
    void serve(bool contentLength)
    {
        const int client = ::accept(m_listener, nullptr, nullptr);
        if (client < 0)
            return;
        char request[65536];
        QByteArray received;
        while (!received.contains("</d:propfind>")) {
            const ssize_t n = ::recv(client, request, sizeof request, 0);
            if (n <= 0)
                break;
            received.append(request, n);
        }
        QByteArray head = "HTTP/1.1 207 Multi-Status\r\nContent-Type: application/xml; charset=utf-8\r\n";
        head += contentLength ? "Content-Length: 1099511627776\r\n\r\n" : "Connection: close\r\n\r\n";
        head += "<?xml version=\"1.0\"?><d:multistatus xmlns:d=\"DAV:\">";
        ::send(client, head.constData(), size_t(head.size()), MSG_NOSIGNAL);
        const QByteArray piece = QByteArray("<d:response><d:href>/endless</d:href></d:response>\n").repeated(1300);
        for (;;) {
            const ssize_t n = ::send(client, piece.constData(), size_t(piece.size()), MSG_NOSIGNAL);
            if (n <= 0)
                break;
            m_sent += n;
        }
        m_ended = true;
        ::close(client);
    }

    int m_listener = -1;
    quint16 m_port = 0;
    std::atomic<qint64> m_sent = 0;
    std::atomic<bool> m_ended = false;
    std::thread m_thread;
};

} // namespace

// What the client makes of a server's answer whatever its shape: odd and deep listings, answers
// that never end, compressed bodies, and answers that are not a listing at all.
class TestWebDavAnswers : public QObject
{
    Q_OBJECT
private slots:
    // Listing quirks from servers other than Apache.
    void oddListing()
    {
        FakeHttpServer server;
        server.on("PROPFIND", "/dir/", multistatus(oddListingXml));
        WebDavApi api(server.url("/"));
        const QList<WebDavEntry> entries = test::await(api.listDirectory(server.url("/dir/")));

        const QString base = text(server.baseUrl());
        const QDateTime nov1994(QDate(1994, 11, 6), QTime(8, 49, 37), Qt::UTC);
        const QList<WebDavEntry> expected{
            {"Folder", QUrl(base + "/dir/%20/"), true, {}, {}, {}},
            {"sub", QUrl(base + "/dir/sub/"), true, {}, {}, {}},
            {"a file.mkv", QUrl(base + "/dir/a%20file.mkv"), false, {}, {}, {}},
            {"B.txt", QUrl(base + "/dir/B.txt"), false, {}, nov1994.toLocalTime(), QStringLiteral("text/plain")},
            {"noprops", QUrl(base + "/dir/noprops"), false, {}, {}, {}},
            {"Remote name", QUrl("http://other.example/dir/remote.txt"), false, 42, nov1994.toLocalTime(), {}},
            {"Shown", QUrl(base + "/dir/c.bin"), false, 7, nov1994.toLocalTime(), {}},
        };
        QCOMPARE(entries.size(), expected.size());
        for (qsizetype i = 0; i < entries.size(); ++i) {
            QCOMPARE(entries[i].name, expected[i].name);
            QCOMPARE(text(entries[i].uri), text(expected[i].uri));
            QCOMPARE(entries[i].isDir, expected[i].isDir);
            QCOMPARE(entries[i].size, expected[i].size);
            QCOMPARE(entries[i].modified, expected[i].modified);
            QCOMPARE(entries[i].contentType, expected[i].contentType);
        }
    }

    // A listing whose properties nest far deeper than any real one is still read; past the
    // parser's limit the answer is an XML error, in the browser as when adding a server.
    void deepListing_data()
    {
        QTest::addColumn<int>("depth");
        QTest::addColumn<QString>("error");
        QTest::newRow("300 levels in a property") << 300 << "";
        QTest::newRow("100,000 levels in a property") << 100000 << "Invalid WebDAV XML: Elements nested too deeply *";
    }
    void deepListing()
    {
        QFETCH(int, depth);
        QFETCH(QString, error);
        const QByteArray listing = "<?xml version=\"1.0\"?><multistatus xmlns=\"DAV:\"><response><href>/dir/a.mkv</href>"
                                   "<propstat><prop><x:deep xmlns:x=\"urn:x\">"
            + QByteArray("<x:n>").repeated(depth) + QByteArray("</x:n>").repeated(depth)
            + "</x:deep><displayname>Deep</displayname></prop><status>HTTP/1.1 200 OK</status></propstat>"
              "</response></multistatus>";
        FakeHttpServer server;
        server.on("PROPFIND", "/dir/", multistatus(listing));
        WebDavApi api(server.url("/dir/"));
        QString actual;
        QList<WebDavEntry> entries;
        try {
            entries = test::await(api.listDirectory(server.url("/dir/")));
        } catch (...) {
            actual = failureText();
        }
        if (error.isEmpty()) {
            QCOMPARE(actual, QString());
            QCOMPARE(entries.size(), 1);
            QCOMPARE(entries[0].name, u"Deep"_qs);
        } else {
            QVERIFY2(actual.contains(error.chopped(1)), qPrintable(actual));
        }
        QCOMPARE(errorOf(api.validateRoot()).isEmpty(), error.isEmpty());
    }

    // A prefix bound anew on a sibling names the new namespace, not the one before it.
    void reboundPrefixes()
    {
        const QByteArray listing = "<?xml version=\"1.0\"?><multistatus xmlns=\"DAV:\">"
                                   "<q:response xmlns:q=\"urn:other\"><q:href>/dir/no.mkv</q:href></q:response>"
                                   "<q:response xmlns:q=\"DAV:\"><q:href>/dir/yes.mkv</q:href></q:response>"
                                   "<q:response xmlns:q=\"urn:other\"><q:href>/dir/no2.mkv</q:href></q:response>"
                                   "</multistatus>";
        FakeHttpServer server;
        server.on("PROPFIND", "/dir/", multistatus(listing));
        WebDavApi api(server.url("/dir/"));
        const QList<WebDavEntry> entries = test::await(api.listDirectory(server.url("/dir/")));
        QCOMPARE(entries.size(), 1);
        QCOMPARE(entries[0].name, u"yes.mkv"_qs);
    }

    // An answer that never ends is cut at the cap and the rest cancelled, whatever its
    // Content-Length says, and the cut body goes on to the parse, while the interface loop is
    // busy. The client holds no more than it has taken from the connection, and it takes the cap,
    // one read buffer and what the kernel's socket buffers hold (the upstream blocks in send()).
    void endlessAnswerIsCutAtTheCap_data()
    {
        QTest::addColumn<bool>("contentLength");
        QTest::newRow("a Content-Length of 1 TiB") << true;
        QTest::newRow("no Content-Length") << false;
    }
    void endlessAnswerIsCutAtTheCap()
    {
        QFETCH(bool, contentLength);
        EndlessAnswer server(contentLength);
        WebDavApi api(server.url());
        // A loaded interface: every turn of the loop is held up a while.
        QTimer busy;
        connect(&busy, &QTimer::timeout, &busy, [] { QThread::msleep(20); });
        busy.start(0);
        const QString error = errorOf(api.validateRoot());
        busy.stop();
        QVERIFY2(error.startsWith(u"Invalid WebDAV XML: "), qPrintable(error));
        QTRY_VERIFY(server.ended());
        QVERIFY2(server.sent() <= WebDavApi::maxBodyBytes + 32 * 1024 * 1024,
                 qPrintable(u"%1 bytes taken before the cut"_qs.arg(server.sent())));
    }

    // The client asks for compression itself and inflates the answer: a whole body in any of the
    // forms servers send lists its entries; one that ends before its stream does, or that is no
    // stream of its coding, is a transfer failure of the HTTP client and keeps the client's error,
    // not a parse error of what was inflated so far.
    void compressedAnswers_data()
    {
        QByteArray listing = "<?xml version=\"1.0\"?><d:multistatus xmlns:d=\"DAV:\">";
        for (int i = 0; i < 2000; ++i)
            listing += "<d:response><d:href>/f" + QByteArray::number(i) + "</d:href></d:response>";
        listing += "</d:multistatus>";
        const QByteArray gzip = gzipped(listing);
        const QByteArray zlib = qCompress(listing).mid(4); // without Qt's length prefix
        const QByteArray raw = zlib.mid(2, zlib.size() - 6); // without zlib's header and checksum
        const QByteArray cut = "Transfer ended before the end of the compressed body";
        QTest::addColumn<QByteArray>("coding");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("error"); // empty: the 2000 entries are listed
        QTest::newRow("gzip") << QByteArray("gzip") << gzip << "";
        QTest::newRow("gzip in two members") << QByteArray("gzip") << gzipped(listing.left(5000)) + gzipped(listing.mid(5000)) << "";
        QTest::newRow("deflate with zlib framing") << QByteArray("deflate") << zlib << "";
        QTest::newRow("raw deflate") << QByteArray("deflate") << raw << "";
        QTest::newRow("gzip cut in half") << QByteArray("gzip") << gzip.left(gzip.size() / 2) << QString(cut);
        QTest::newRow("gzip without its trailer") << QByteArray("gzip") << gzip.chopped(4) << QString(cut);
        QTest::newRow("deflate cut in half") << QByteArray("deflate") << zlib.left(zlib.size() / 2) << QString(cut);
        QTest::newRow("second gzip member cut") << QByteArray("gzip") << gzip + gzip.left(40) << QString(cut);
        QTest::newRow("a coding not asked for") << QByteArray("br") << QByteArray("\x1b\x03\x00\xf8")
                                                << "The server sent the body in an encoding that was not asked for: br";
        QTest::newRow("not gzip at all") << QByteArray("gzip") << QByteArray("this was never gzip")
                                         << "Decompressing the body failed (incorrect header check)";
    }
    void compressedAnswers()
    {
        QFETCH(QByteArray, coding);
        QFETCH(QByteArray, body);
        QFETCH(QString, error);
        FakeHttpServer server;
        FakeResponse answer = multistatus(body);
        answer.headers.append({QByteArray("Content-Encoding"), coding});
        server.on("PROPFIND", "/", answer);
        WebDavApi api(server.url("/"));
        QList<WebDavEntry> entries;
        QString actual;
        try {
            entries = test::await(api.listDirectory(server.url("/")));
        } catch (...) {
            actual = failureText();
        }
        QCOMPARE(actual, error);
        QCOMPARE(entries.size(), error.isEmpty() ? 2000 : 0);
        QCOMPARE(errorOf(api.validateRoot()), error);
    }

    void answerFailures_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("error"); // %1: the root address
        const QByteArray open = "<?xml version=\"1.0\"?><d:multistatus xmlns:d=\"DAV:\">";
        const QByteArray close = "</d:multistatus>";
        const qsizetype cap = WebDavApi::maxBodyBytes;
        QTest::newRow("server error") << 500 << QByteArray("boom") << "PROPFIND failed (500): %1";
        QTest::newRow("broken xml") << 207 << open << "Invalid WebDAV XML: *";
        QTest::newRow("exactly the cap") << 207 << QByteArray(open + QByteArray(cap - open.size() - close.size(), ' ') + close) << "";
        QTest::newRow("one byte over the cap")
            << 207 << QByteArray(open + QByteArray(cap + 1 - open.size() - close.size(), ' ') + close)
            << "Invalid WebDAV XML: *";
        // Parsed in time linear in size and depth: none of these holds up the interface.
        QTest::newRow("one element nested 100,000 deep")
            << 207 << QByteArray(open + QByteArray("<d:x>").repeated(100000) + QByteArray("</d:x>").repeated(100000) + close)
            << "Invalid WebDAV XML: *";
        QTest::newRow("a namespace declared at each of 40,000 levels")
            << 207
            << QByteArray(open + QByteArray("<d:x xmlns:e=\"urn:e\">").repeated(40000) + QByteArray("</d:x>").repeated(40000) + close)
            << "Invalid WebDAV XML: *";
        QByteArray attributes;
        for (int i = 0; i < 40000; ++i)
            attributes += " a" + QByteArray::number(i) + "=\"v\"";
        QTest::newRow("40,000 attributes on one element") << 207 << QByteArray(open + "<d:x" + attributes + "/>" + close) << "";
        QTest::newRow("a repeated attribute") << 207 << QByteArray(open + "<d:x a=\"1\" a=\"2\"/>" + close)
                                              << "Invalid WebDAV XML: Attribute redefined 'a' (line 1, column 52)";
        QTest::newRow("an undeclared prefix") << 207 << QByteArray(open + "<e:x/>" + close)
                                              << "Invalid WebDAV XML: Namespace prefix 'e' not declared";
        // A response holds its own text: one nested in another's text would copy all the text
        // below it into the name of every level. Nested elsewhere, it is listed as usual.
        QTest::newRow("a response inside a display name")
            << 207 << nestedNamesListing(2, 10) << "Invalid WebDAV XML: A response inside the text of d:displayname";
        QTest::newRow("a response inside an href, two levels down")
            << 207 << QByteArray(open + "<d:response><d:href><d:x><d:response/></d:x></d:href></d:response>" + close)
            << "Invalid WebDAV XML: A response inside the text of d:href";
        QTest::newRow("a response inside a property of another name")
            << 207 << QByteArray(open + "<d:response><d:href>/a</d:href><d:propstat><d:prop><x:y xmlns:x=\"urn:x\">"
                                        "<d:response><d:href>/b</d:href></d:response></x:y></d:prop></d:propstat></d:response>" + close)
            << "";
        QTest::newRow("mismatched end tag") << 207 << QByteArray(open + "<d:x></d:y>" + close)
                                            << "Invalid WebDAV XML: Opening and ending tag mismatch 'd:y' (line 1, column 57)";
    }
    void answerFailures()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, error);
        FakeHttpServer server;
        server.on("PROPFIND", "/", FakeResponse::text(status, body, "application/xml"));
        WebDavApi api(server.url("/"));
        const QString actual = errorOf(api.validateRoot());
        if (error.endsWith(u'*'))
            QVERIFY2(actual.startsWith(error.chopped(1)) && actual.size() > error.size(), qPrintable(actual));
        else
            QCOMPARE(actual, error.isEmpty() ? QString() : error.arg(text(server.url("/"))));
    }
};

QTEST_GUILESS_MAIN(TestWebDavAnswers)
#include "tst_webdav_answers.moc"
