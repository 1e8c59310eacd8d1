/*
 * Checks the WebDAV client through its public calls, first against a real Apache whose addresses
 * come from environment variables, then against scripted fake servers that record what they
 * receive. Each test builds a WebDavApi for a base address, awaits a call and compares the entries
 * or the error text with the recorded requests or Apache's access log. Digest answers are
 * recomputed from the password, so a wrong hash shows up as a refused request. Test slots named
 * with _data supply the rows for the slot of the same name. Apache's address set and its folder
 * tree are prepared once before the first test, and the process-wide certificate setting is
 * changed only through a guard that restores it.
 */
#include "await.h"
#include "core/app_diagnostics_logger.h"
#include "core/errors.h"
#include "core/failure_message.h"
#include "fake_http_server.h"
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

// Compared byte for byte with the recorded bodies, on direct requests and after redirects, so even
// a changed line break here or in the client fails those tests.
const QByteArray expectedPropfindBody =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<d:propfind xmlns:d=\"DAV:\"><d:allprop/></d:propfind>";
// A space, non-ASCII letters and a digit in one folder name, so listing it needs correct
// percent-encoding on the way out and decoding on the way back.
const QString movies = QStringLiteral("Movies 电影 1");

// Builds a 401 with one WWW-Authenticate header line per challenge, in list order. An empty list
// gives a 401 that asks for nothing, which the "no challenge" row of authFailures uses.
FakeResponse unauthorized(const QList<QByteArray> &challenges)
{
    FakeResponse r = FakeResponse::text(401, "no");
    for (const QByteArray &c : challenges)
        r.headers.append({"WWW-Authenticate", c});
    return r;
}


// Hashes the UTF-8 bytes and returns lowercase hex. Digest chains these hex strings, not the raw
// 16 bytes, into the next hash.
QString md5(const QString &s)
{
    return QString::fromLatin1(QCryptographicHash::hash(s.toUtf8(), QCryptographicHash::Md5).toHex());
}

// Splits a Digest header into its name=value pairs. For example, nc=00000001 is read through the
// third capture, while realm="r, \\x" is read through the second and becomes r, \x once the
// backslash pair is undone.
QMap<QString, QString> digestParams(const QByteArray &authorization)
{
    // The quoted alternative steps over backslash pairs, so an escaped quote does not end the
    // value and a comma inside quotes does not split it. The unquoted alternative stops at a comma
    // or white space.
    static const QRegularExpression param(QStringLiteral("(\\w+)=(?:\"((?:[^\"\\\\]|\\\\.)*)\"|([^,\\s]+))"));
    QMap<QString, QString> out;
    auto it = param.globalMatch(QString::fromUtf8(authorization));
    while (it.hasNext()) {
        const auto m = it.next();
        QString quoted = m.captured(2);
        quoted.replace(QRegularExpression(QStringLiteral("\\\\(.)")), QStringLiteral("\\1"));
        // A null second capture means the value was not quoted. An empty quoted value is empty but
        // not null, so isNull keeps the two apart where isEmpty would not.
        out.insert(m.captured(1), m.captured(2).isNull() ? m.captured(3) : quoted);
    }
    return out;
}

// What a server does with a Digest answer: recompute it from the password it knows.
bool digestMatches(const RecordedRequest &r, const QString &password, const QString &nonce)
{
    const QByteArray header = r.header("Authorization");
    if (!header.startsWith("Digest "))
        return false;
    const auto p = digestParams(header);
    // The uri parameter must equal the request target as sent, with its percent-encoding and
    // query. An answer computed for another address or for an older nonce is refused before any
    // hashing.
    if (p.value("nonce") != nonce || p.value("uri") != QString::fromUtf8(r.target))
        return false;
    QString ha1 = md5(p.value("username") + u':' + p.value("realm") + u':' + password);
    // The session variant hashes the first result again with nonce and cnonce:
    // md5(md5(user:realm:password):nonce:cnonce). Plain MD5 keeps the first result.
    if (p.value("algorithm").compare(u"md5-sess", Qt::CaseInsensitive) == 0)
        ha1 = md5(ha1 + u':' + nonce + u':' + p.value("cnonce"));
    const QString ha2 = md5(QString::fromLatin1(r.method) + u':' + p.value("uri"));
    // With qop, the count, cnonce and qop go into the hash between nonce and ha2. Without it the
    // short form nonce:ha2 is used, so the mere presence of the parameter picks the formula.
    const QString expected = p.contains("qop")
        ? md5(ha1 + u':' + nonce + u':' + p.value("nc") + u':' + p.value("cnonce") + u':' + p.value("qop") + u':' + ha2)
        : md5(ha1 + u':' + nonce + u':' + ha2);
    return p.value("response") == expected;
}

// Addresses, document folder and login of the real Apache, read from the environment. The folder
// is reached directly on disk as well as over WebDAV, so the tests must run on the same machine as
// the server.
struct ApacheEnv
{
    QUrl http, https;
    QString root, user, password;

    static ApacheEnv read()
    {
        ApacheEnv e;
        e.http = QUrl(qEnvironmentVariable("TAVIMO_WEBDAV_HTTP_URL"));
        e.https = QUrl(qEnvironmentVariable("TAVIMO_WEBDAV_HTTPS_URL"));
        e.root = qEnvironmentVariable("TAVIMO_WEBDAV_ROOT");
        e.user = qEnvironmentVariable("TAVIMO_WEBDAV_USER");
        e.password = qEnvironmentVariable("TAVIMO_WEBDAV_PASSWORD");
        return e;
    }
    // Unset variables give empty, invalid addresses, so this is false when any of them is missing.
    // The password is not part of the check.
    bool ok() const { return http.isValid() && https.isValid() && !root.isEmpty() && !user.isEmpty(); }
    // The server's access log, one line per request: host, user, "request line", status, size.
    QByteArray accessLog() const
    {
        // The log is looked up beside the document folder: a root of /x/dav leads to
        // /x/logs/access.log. A log that cannot be opened reads as empty, so counts taken from it
        // are zero.
        QFile log(QFileInfo(root).dir().absolutePath() + u"/logs/access.log");
        return log.open(QIODevice::ReadOnly) ? log.readAll() : QByteArray();
    }
    QUrl url(bool tls, const QString &decodedPath) const
    {
        QUrl u = tls ? https : http;
        // setPath takes decoded text by default and replaces the whole path, so callers pass plain
        // names with spaces and a full path from the server's root, while scheme, host and port
        // stay.
        u.setPath(decodedPath);
        return u;
    }
};

// Sets whether bad certificates are accepted for as long as the object lives. The setting is
// shared by the whole process, and the destructor also runs when a failed QVERIFY returns early,
// so one test cannot change the next.
struct TrustBadCertificates
{
    // This initializer runs before the constructor body, so it holds the old value and not the one
    // being set.
    bool before = TavimoHttpClientFactory::config().allowBadCertificates;
    explicit TrustBadCertificates(bool allow) { TavimoHttpClientFactory::setAllowBadCertificates(allow); }
    ~TrustBadCertificates() { TavimoHttpClientFactory::setAllowBadCertificates(before); }
};

// Files made as root must stay readable and writable for Apache's workers.
void makeDir(const QString &path)
{
    QDir().mkpath(path);
    // The hex digits stand for owner, current user, group and others, and 7 is read, write and
    // execute. Execute is what lets another account enter the folder.
    QFile::setPermissions(path, QFile::Permissions(0x7777));
}

void makeFile(const QString &path, const QByteArray &content)
{
    QFile f(path);
    // A failed QVERIFY returns from this helper only. The test is marked as failed, but the caller
    // carries on with its next line.
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(content);
    f.close();
    // Set explicitly after creation, so the process's umask does not decide who may read the file.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::WriteGroup
                                    | QFile::ReadOther | QFile::WriteOther);
}

// How one awaited call ended: an empty error means success, and the time counts from the start of
// the clock that was handed to settle.
struct Outcome
{
    QString error;
    qint64 elapsedMs = 0;
};

// Turns a task that may throw into one that reports, so one failure does not hide the others. The
// result value is dropped, which lets tasks of different types share one outcome type. Task and
// clock are taken by value because the coroutine outlives the calling expression.
template<typename T>
QCoro::Task<Outcome> settle(QCoro::Task<T> task, QElapsedTimer clock)
{
    Outcome outcome;
    try {
        co_await std::move(task);
    } catch (...) {
        outcome.error = failureText();
    }
    // Read here, when this task ends, and not in gather, which may still be waiting for an earlier
    // task at that moment.
    outcome.elapsedMs = clock.elapsed();
    co_return outcome;
}

// QCoro tasks start running when they are created, so all three are already under way and awaiting
// them in turn does not run them one after another. The results keep the order of the arguments.
QCoro::Task<QList<Outcome>> gather(QCoro::Task<Outcome> a, QCoro::Task<Outcome> b, QCoro::Task<Outcome> c)
{
    QList<Outcome> all;
    all.append(co_await std::move(a));
    all.append(co_await std::move(b));
    all.append(co_await std::move(c));
    co_return all;
}

} // namespace

// QtTest runs the private slots in the order they are declared, with initTestCase before all of
// them. The tests share only m_apache, which is not changed after that.
class TestWebDavApi : public QObject
{
    Q_OBJECT

    ApacheEnv m_apache;

private slots:
    void initTestCase()
    {
        m_apache = ApacheEnv::read();
        if (!m_apache.ok())
            return; // the Apache tests fail on their own with a clear message
        // Builds the same tree below each realm's folder. Folders come before files because
        // deep.txt goes into one of them. Existing files are truncated and rewritten, so a
        // repeated run starts from the same content and a new modification time.
        for (const char *realm : {"basic", "digest", "open"}) {
            const QString dir = m_apache.root + u'/' + QLatin1String(realm) + u'/' + movies;
            for (const char *sub : {"Ä nested", "empty", "zeta"})
                makeDir(dir + u'/' + QString::fromUtf8(sub));
            // The content lengths matter: apacheListing expects 5 bytes for this file and 4 for
            // deep.txt.
            makeFile(dir + u"/b clip.mkv", "12345");
            makeFile(dir + u"/A clip.mp4", "abc");
            makeFile(dir + u"/Ä nested/deep.txt", "deep");
        }
    }

    void normalizeBaseUri_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QString>("error");
        // Outer blanks are trimmed, a missing scheme becomes https, and the port and the missing
        // final slash stay as given. Only an empty path turns into "/", as the next row shows.
        QTest::newRow("host with path, no scheme") << " nas.local:5005/dav/films " << "https://nas.local:5005/dav/films" << "";
        QTest::newRow("https without path") << "https://Example.COM" << "https://example.com/" << "";
        // Scheme is lowercased, the default port 80, the query and the fragment are dropped, and
        // the space in the path is encoded.
        QTest::newRow("query, fragment, default port") << "HTTP://h:80/a b/?x=1#top" << "http://h/a%20b/" << "";
        QTest::newRow("ftp") << "ftp://h/x" << "" << "Unsupported scheme: ftp";
        // The ideographic space U+3000 counts as blank too, so this input is empty after trimming
        // and gets its own message.
        QTest::newRow("blank") << " \u3000 " << "" << "Empty WebDAV url";
        // The message quotes the input untrimmed, which is why the expected text has two spaces
        // after the colon and one at the end.
        QTest::newRow("no host at all") << " exa mple " << "" << "Invalid WebDAV url:  exa mple ";
    }
    void normalizeBaseUri()
    {
        QFETCH(QString, input);
        QFETCH(QString, expected);
        QFETCH(QString, error);
        // Both wrong endings are caught: a result where an error was expected fails on the
        // non-empty error column, and an error where a result was expected fails because its
        // message is compared with an empty string.
        try {
            const QUrl url = WebDavApi::normalizeBaseUri(input);
            QVERIFY2(error.isEmpty(), qPrintable(text(url)));
            QCOMPARE(text(url), expected);
        } catch (const FormatError &e) {
            QCOMPARE(e.message(), error);
        }
    }

    // Real Apache with mod_dav: listing, nested and empty folders, names with spaces and
    // non-ASCII letters, Basic and Digest realms, http and https.
    void apacheListing_data()
    {
        QTest::addColumn<QString>("realm");
        QTest::addColumn<bool>("tls");
        QTest::newRow("open http") << "open" << false;
        QTest::newRow("basic http") << "basic" << false;
        QTest::newRow("digest http") << "digest" << false;
        QTest::newRow("basic https") << "basic" << true;
        QTest::newRow("digest https") << "digest" << true;
    }
    void apacheListing()
    {
        QFETCH(QString, realm);
        QFETCH(bool, tls);
        QVERIFY2(m_apache.ok(), "TAVIMO_WEBDAV_* not set: run scripts/services/webdav start DIR and source DIR/env");
        // The test server's certificate is self-signed, so the https rows need this. The http rows
        // leave the check on.
        TrustBadCertificates trust(tls);
        const QString base = u'/' + realm + u'/';
        WebDavApi api(m_apache.url(tls, base), m_apache.password, m_apache.user);

        test::await(api.validateRoot());
        const QList<WebDavEntry> entries = test::await(api.listDirectory(m_apache.url(tls, base + movies + u'/')));

        QStringList names;
        for (const WebDavEntry &e : entries)
            names.append(e.name + (e.isDir ? u"/" : u""));
        // Folders come first, then files. "Ä nested" follows "zeta", so the order is not that of a
        // locale, where Ä would sort near A. The comparison must stay ahead of the lines below,
        // which pick entries by index.
        QCOMPARE(names, (QStringList{"empty/", "zeta/", "Ä nested/", "A clip.mp4", "b clip.mkv"}));
        const WebDavEntry &nested = entries[2];
        QCOMPARE(nested.uri.path(), base + movies + u"/Ä nested/");
        // The entry address must carry the server's own port, since the test uses it for the next
        // listing.
        QCOMPARE(nested.uri.port(), (tls ? m_apache.https : m_apache.http).port());
        const WebDavEntry &clip = entries[4];
        QCOMPARE(clip.size, std::optional<qint64>(5));
        QCOMPARE(clip.contentType, std::optional<QString>("video/x-matroska"));
        // initTestCase wrote the file in this run, so its time lies within the hour. The next line
        // checks that the server's GMT time was converted to local time.
        QVERIFY(clip.modified && qAbs(clip.modified->secsTo(QDateTime::currentDateTime())) < 3600);
        QCOMPARE(clip.modified->timeSpec(), Qt::LocalTime);

        // Without the trailing slash the same folder lists the same way.
        QCOMPARE(test::await(api.listDirectory(m_apache.url(tls, base + movies))), entries);

        const QList<WebDavEntry> deep = test::await(api.listDirectory(nested.uri));
        QCOMPARE(deep.size(), 1);
        QCOMPARE(deep[0].name, QStringLiteral("deep.txt"));
        QCOMPARE(deep[0].size, std::optional<qint64>(4));
        // A Depth 1 answer also describes the folder itself, so an empty list shows that this
        // entry is left out.
        QVERIFY(test::await(api.listDirectory(entries[0].uri)).isEmpty());
        QCOMPARE(api.auth().hasDigestChallenge(), realm == u"digest");
    }

    // A refused password is offered once per address: over https Basic goes with the first
    // request, so a Basic challenge there is the refusal; over http the first request goes without
    // it and the challenge asks for it. Apache's access log counts what reached it.
    void apacheWrongPassword_data()
    {
        QTest::addColumn<QString>("realm");
        QTest::addColumn<bool>("tls");
        QTest::addColumn<QList<int>>("requests"); // to the address with its slash, then without
        // The first address's challenge tells the client what the second one wants.
        QTest::newRow("basic http") << "basic" << false << QList<int>{2, 1};
        QTest::newRow("basic https") << "basic" << true << QList<int>{1, 1};
        // Every refusal brings a fresh Digest challenge, which is answered once.
        QTest::newRow("digest http") << "digest" << false << QList<int>{2, 2};
        // The first request is refused and brings a nonce, and the Digest answer to it is refused
        // as well. The address without the slash then starts with a Digest answer on the last
        // known nonce and gets one more try with the new one: two requests each.
        QTest::newRow("digest https") << "digest" << true << QList<int>{2, 2};
    }
    void apacheWrongPassword()
    {
        QFETCH(QString, realm);
        QFETCH(bool, tls);
        QFETCH(QList<int>, requests);
        QVERIFY2(m_apache.ok(), "TAVIMO_WEBDAV_* not set: run scripts/services/webdav start DIR and source DIR/env");
        TrustBadCertificates trust(tls);
        // The time in the name makes the path new for every row and run, so lines already in the
        // access log cannot be counted.
        const QString folder = u'/' + realm + u"/wrong-" + QString::number(QDateTime::currentMSecsSinceEpoch());
        makeDir(m_apache.root + folder);
        const QUrl base = m_apache.url(tls, folder + u'/');
        const QUrl bare = m_apache.url(tls, folder);
        WebDavApi api(base, QStringLiteral("wrong"), m_apache.user);
        // Both spellings of the address are tried, the given one first, and the message joins the
        // two failures in that order.
        QCOMPARE(errorOf(api.validateRoot()),
                 u"PROPFIND failed for " + text(base) + u" / " + text(bare) + u": PROPFIND failed (401): " + text(base)
                     + u" | PROPFIND failed (401): " + text(bare));
        // Apache writes its log line after the answer.
        const QList<QUrl> addresses{base, bare};
        for (qsizetype i = 0; i < addresses.size(); ++i) {
            // The path is followed directly by " HTTP/1.1", so the line for the address without a
            // slash does not also match the one with it.
            const QByteArray line = "\"PROPFIND " + addresses[i].path(QUrl::FullyEncoded).toUtf8() + " HTTP/1.1\" 401";
            // Waits until the expected count is reached, then looks again after 200 ms, because a
            // surplus request could be logged just after the count first matched.
            QTRY_COMPARE_WITH_TIMEOUT(m_apache.accessLog().count(line), requests[i], 5000);
            QTest::qWait(200);
            QCOMPARE(m_apache.accessLog().count(line), requests[i]);
        }
    }

    // Connection and TLS failures of the only candidate reach the caller unchanged.
    void transportErrorsPassThrough()
    {
        // Listening briefly yields a free port number. It has to be read before close, which
        // resets it, and afterwards nothing answers there.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        const QUrl closed(u"http://127.0.0.1:" + QString::number(probe.serverPort()) + u'/');
        probe.close();
        // The path is "/", which has no second spelling to try, so the original NetworkError
        // arrives instead of a joined message. An exception of another type would leave the try
        // block and fail the test.
        WebDavApi refused(closed);
        try {
            test::await(refused.validateRoot());
            QFAIL("a closed port answered");
        } catch (const NetworkError &e) {
            QCOMPARE(e.kind(), NetworkError::Kind::Connect);
        }

        // Checked only here, so the closed-port part above also runs without Apache.
        QVERIFY2(m_apache.ok(), "TAVIMO_WEBDAV_* not set: run scripts/services/webdav start DIR and source DIR/env");
        TrustBadCertificates trust(false);
        WebDavApi untrusted(m_apache.url(true, QStringLiteral("/")));
        try {
            test::await(untrusted.validateRoot());
            QFAIL("a self-signed certificate was accepted");
        } catch (const NetworkError &e) {
            QCOMPARE(e.kind(), NetworkError::Kind::Tls);
        }
    }

    void requestOnTheWire_data()
    {
        QTest::addColumn<bool>("tls");
        QTest::addColumn<QString>("username");
        QTest::addColumn<QByteArray>("authorization");
        // The username keeps its leading blank. The password may contain colons, since the first
        // colon ends the username, and the text is encoded as UTF-8 before Base64.
        QTest::newRow("https: basic before any challenge")
            << true << " user" << QByteArray("Basic " + QByteArray(" user:pa:ss 密").toBase64());
        // Over plain http the password waits for the server to ask for it.
        QTest::newRow("http: none before a challenge") << false << " user" << QByteArray();
        // A username made of blanks only counts as no login, so nothing is sent even over https
        // with a password set.
        QTest::newRow("blank username sends none") << true << "  \t" << QByteArray();
    }
    void requestOnTheWire()
    {
        QFETCH(bool, tls);
        QFETCH(QString, username);
        QFETCH(QByteArray, authorization);
        TrustBadCertificates trust(tls);
        FakeHttpServer server(tls);
        server.on("PROPFIND", "/", multistatus());
        WebDavApi api(server.url("/"), QStringLiteral("pa:ss 密"), username);
        QVERIFY(test::await(api.listDirectory(server.url("/"))).isEmpty());

        QCOMPARE(server.requests().size(), 1);
        const RecordedRequest &r = server.requests().first();
        QCOMPARE(r.method, QByteArray("PROPFIND"));
        QCOMPARE(r.header("Depth"), QByteArray("1"));
        QCOMPARE(r.header("Content-Type"), QByteArray("application/xml; charset=utf-8"));
        QCOMPARE(r.header("Accept"), QByteArray("*/*"));
        QCOMPARE(r.body, expectedPropfindBody);
        // A header that was not sent compares equal to an empty array, so the rows with an empty
        // value mean that no Authorization arrived.
        QCOMPARE(r.header("Authorization"), authorization);
    }

    void candidates_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QStringList>("okPaths");
        QTest::addColumn<QStringList>("expectedTargets");
        QTest::addColumn<QString>("error"); // %1: server address without the final slash
        QTest::newRow("no slash, then with one") << "/dir" << QStringList{"/dir/"} << QStringList{"/dir", "/dir/"} << "";
        QTest::newRow("slash answers first") << "/dir/" << QStringList{"/dir/"} << QStringList{"/dir/"} << "";
        // The root has no form without a slash, so there is one request and the plain message, not
        // the joined one.
        QTest::newRow("root is tried once") << "/" << QStringList{} << QStringList{"/"} << "PROPFIND failed (404): %1/";
        QTest::newRow("both forms fail") << "/dir/" << QStringList{} << QStringList{"/dir/", "/dir"}
                                         << "PROPFIND failed for %1/dir/ / %1/dir: PROPFIND failed (404): %1/dir/"
                                            " | PROPFIND failed (404): %1/dir";
    }
    void candidates()
    {
        QFETCH(QString, path);
        QFETCH(QStringList, okPaths);
        QFETCH(QStringList, expectedTargets);
        QFETCH(QString, error);
        FakeHttpServer server;
        // Every path answers 404 unless a row names it below. The test relies on an exact path
        // taking precedence over this pattern.
        server.on("PROPFIND", "/*", FakeResponse::text(404, "missing"));
        for (const QString &p : okPaths)
            server.on("PROPFIND", p, multistatus());
        WebDavApi api(server.url("/"));
        const QString base = text(server.baseUrl());
        // arg replaces every %1 in the text at once. An empty error column means the listing must
        // succeed, for which errorOf gives an empty string.
        QCOMPARE(errorOf(api.listDirectory(server.url(path))), error.isEmpty() ? QString() : error.arg(base));
        QStringList targets;
        for (const RecordedRequest &r : server.requests())
            targets.append(QString::fromUtf8(r.target));
        QCOMPARE(targets, expectedTargets);
    }

    // MD5 and MD5-sess answers checked the way a server checks them; the nonce count rises per
    // request and restarts with a new challenge; joined challenges are read one by one.
    void digestAnswers_data()
    {
        QTest::addColumn<QList<QByteArray>>("challenges"); // NONCE stands for the current nonce
        QTest::addColumn<QString>("algorithm");
        QTest::addColumn<bool>("withQop");
        // One challenge with several traps: a comma and an escaped backslash inside the realm, a
        // qop list where the unsupported auth-int comes first, and an opaque value that must be
        // sent back.
        QTest::newRow("MD5 after Basic, qop auth-int and auth")
            << QList<QByteArray>{"Basic realm=\"files\"",
                                 "Digest realm=\"r, \\\\x\", nonce=\"NONCE\", qop=\"auth-int, auth\", algorithm=MD5, opaque=\"op\""}
            << "MD5" << true;
        QTest::newRow("MD5-sess") << QList<QByteArray>{"Digest realm=\"r\", nonce=\"NONCE\", qop=\"auth\", algorithm=MD5-sess"}
                                  << "MD5-sess" << true;
        // Without qop the answer carries no count and uses the short hash. The client still names
        // MD5, although the challenge named no algorithm.
        QTest::newRow("no qop, no algorithm") << QList<QByteArray>{"Digest realm=\"r\",nonce=\"NONCE\""} << "MD5" << false;
    }
    void digestAnswers()
    {
        QFETCH(QList<QByteArray>, challenges);
        QFETCH(QString, algorithm);
        QFETCH(bool, withQop);
        const QString password = QStringLiteral("pw 密");
        // The handler captures copies, so nonce and results are held by shared pointers. Changing
        // the nonce later in the test thereby changes what the server accepts.
        auto nonce = std::make_shared<QString>(QStringLiteral("n1"));
        auto accepted = std::make_shared<QList<int>>();
        FakeHttpServer server;
        server.onHandler("PROPFIND", "/*", [=](const RecordedRequest &r) {
            const bool ok = digestMatches(r, password, *nonce);
            accepted->append(ok ? 1 : 0);
            if (ok)
                return multistatus();
            QList<QByteArray> current;
            // Taken by value because replace edits the text in place, and the template must keep
            // its NONCE for the next refusal.
            for (QByteArray c : challenges)
                current.append(c.replace("NONCE", nonce->toUtf8()));
            return unauthorized(current);
        });
        WebDavApi api(server.url("/"), password, QStringLiteral("ü user"));
        // An encoded letter and a query, because the uri parameter has to repeat the request
        // target exactly as it goes over the wire.
        const QUrl folder = server.url(QStringLiteral("/d%C3%A4/?q=1"));
        test::await(api.listDirectory(folder));
        // The known nonce is reused, so this listing needs one request. After the change to n2,
        // the next listing needs two: a refusal and a new answer.
        test::await(api.listDirectory(folder));
        *nonce = QStringLiteral("n2");
        test::await(api.listDirectory(folder));

        QStringList counts, cnonces;
        for (const RecordedRequest &r : server.requests()) {
            const auto p = digestParams(r.header("Authorization"));
            counts.append(p.value("nc"));
            cnonces.append(p.value("cnonce"));
            if (r.header("Authorization").startsWith("Digest ")) {
                QCOMPARE(p.value("algorithm"), algorithm);
                QCOMPARE(p.value("uri"), QStringLiteral("/d%C3%A4/?q=1"));
                QCOMPARE(p.value("username"), QStringLiteral("ü user"));
                QCOMPARE(p.value("qop"), withQop ? QStringLiteral("auth") : QString());
                // The Digest challenge is the last one in every row, so it decides whether opaque
                // has to come back.
                QCOMPARE(p.contains("opaque"), challenges.last().contains("opaque"));
            }
        }
        // Nothing (plain http: the password is never offered as Basic), then Digest 1 and 2 on
        // nonce n1; 3 is refused as stale, 1 again on n2.
        QCOMPARE(server.requests().size(), 5);
        QCOMPARE(server.requests()[0].header("Authorization"), QByteArray());
        QCOMPARE(*accepted, (QList<int>{0, 1, 1, 0, 1}));
        if (withQop) {
            QCOMPARE(counts, (QStringList{"", "00000001", "00000002", "00000003", "00000001"}));
            QVERIFY(QRegularExpression("^[0-9a-f]{16}$").match(cnonces[1]).hasMatch());
            // The cnonce stays the same as long as the nonce does, while the count rises. A new
            // nonce gets a new cnonce and starts again at 1.
            QCOMPARE(cnonces[2], cnonces[1]);
            QVERIFY(cnonces[4] != cnonces[1]);
        } else {
            QCOMPARE(counts, (QStringList{"", "", "", "", ""}));
        }
    }

    void authFailures_data()
    {
        QTest::addColumn<QList<QByteArray>>("challenges");
        QTest::addColumn<QString>("error"); // %1: the root address
        QTest::addColumn<int>("requests");
        QTest::addColumn<bool>("tls");
        QTest::newRow("no challenge") << QList<QByteArray>{} << "PROPFIND failed (401): %1" << 1 << false;
        // Plain http: the first request goes without credentials, the Basic retry is refused.
        QTest::newRow("Basic only") << QList<QByteArray>{"Basic realm=\"r\""} << "PROPFIND failed (401): %1" << 2 << false;
        // Over https Basic went with the first request: the challenge refuses it, and the same
        // password is not offered a second time.
        QTest::newRow("Basic only over https")
            << QList<QByteArray>{"Basic realm=\"r\""} << "PROPFIND failed (401): %1" << 1 << true;
        // A Digest challenge without nonce or realm cannot be answered, so the 401 is reported
        // after one request, with no retry.
        QTest::newRow("Digest without nonce") << QList<QByteArray>{"Digest realm=\"r\", qop=\"auth\""}
                                              << "PROPFIND failed (401): %1" << 1 << false;
        QTest::newRow("Digest without realm") << QList<QByteArray>{"Digest nonce=\"n\""} << "PROPFIND failed (401): %1" << 1 << false;
        // Here the challenge is complete but asks for something the client does not support, so
        // the error names that value instead of the status.
        QTest::newRow("only auth-int") << QList<QByteArray>{"Digest realm=\"r\", nonce=\"n\", qop=\"auth-int\""}
                                       << "WebDAV Digest qop not supported: auth-int" << 1 << false;
        QTest::newRow("SHA-256 only") << QList<QByteArray>{"Digest realm=\"r\", nonce=\"n\", algorithm=SHA-256"}
                                      << "WebDAV Digest algorithm not supported: SHA-256" << 1 << false;
        // The SHA-256 challenge is passed over and the second one, with nonce n2, is answered. The
        // server refuses again with the same challenge, and the client stops after two requests
        // instead of looping.
        QTest::newRow("refused again after the Digest retry")
            << QList<QByteArray>{"Digest realm=\"r\", nonce=\"n\", algorithm=SHA-256", "Digest realm=\"r\", nonce=\"n2\", qop=auth"}
            << "PROPFIND failed (401): %1" << 2 << false;
    }
    void authFailures()
    {
        QFETCH(QList<QByteArray>, challenges);
        QFETCH(QString, error);
        QFETCH(int, requests);
        QFETCH(bool, tls);
        TrustBadCertificates trust(tls);
        FakeHttpServer server(tls);
        server.on("PROPFIND", "/", unauthorized(challenges));
        WebDavApi api(server.url("/"), QStringLiteral("secret"), QStringLiteral("user"));
        // Rows about unsupported values contain no %1, and calling arg on such a text would only
        // print a warning.
        QCOMPARE(errorOf(api.validateRoot()), error.contains(u"%1") ? error.arg(text(server.url("/"))) : error);
        QCOMPARE(server.requests().size(), requests);
        // With two requests, the second shows which challenge was picked: Basic where that was
        // offered, otherwise the Digest one with nonce n2.
        if (requests == 2 && challenges.first().startsWith("Basic"))
            QVERIFY(server.requests()[1].header("Authorization").startsWith("Basic "));
        else if (requests == 2)
            QVERIFY(server.requests()[1].header("Authorization").contains("nonce=\"n2\""));
    }

    void redirects_data()
    {
        QTest::addColumn<int>("hops");
        QTest::addColumn<bool>("ok");
        QTest::newRow("one hop") << 1 << true;
        QTest::newRow("five hops") << 5 << true;
        QTest::newRow("six hops") << 6 << false;
    }
    void redirects()
    {
        QFETCH(int, hops);
        QFETCH(bool, ok);
        TrustBadCertificates trust(true);
        FakeHttpServer server(/*tls=*/true);
        for (int i = 0; i < hops; ++i) {
            // Even steps answer 302 with an absolute address, odd steps 307 with a relative one.
            // With two hops, /r0/ leads to /r1/ by 302 and /r1/ to /final/ by 307.
            FakeResponse moved = FakeResponse::text(i % 2 ? 307 : 302, "moved");
            const QString next = i + 1 == hops ? QStringLiteral("/final/") : QStringLiteral("/r%1/").arg(i + 1);
            // Absolute and relative Location values alike.
            moved.headers.append({"Location", (i % 2 ? next : text(server.url(next))).toUtf8()});
            server.on("PROPFIND", QStringLiteral("/r%1/").arg(i), moved);
        }
        server.on("PROPFIND", "/final/", multistatus());
        WebDavApi api(server.url("/"), QStringLiteral("pw"), QStringLiteral("user"));
        const QString error = errorOf(api.listDirectory(server.url("/r0/")));
        if (ok) {
            QCOMPARE(error, QString());
            QCOMPARE(server.requests().size(), hops + 1);
            // Each hop must repeat the request in full. Many clients turn a redirected request
            // into a GET without a body, which would not be a listing any more.
            for (const RecordedRequest &r : server.requests()) {
                QCOMPARE(r.method, QByteArray("PROPFIND"));
                QCOMPARE(r.body, expectedPropfindBody);
                QVERIFY(r.header("Authorization").startsWith("Basic "));
            }
        } else {
            // The message names the starting address, not the last hop. Only a part is compared
            // because the listing also tries /r0 without the slash and may join both failures.
            QVERIFY2(error.contains(u"Too many redirects: " + text(server.url("/r0/"))), qPrintable(error));
            QCOMPARE(server.requestsTo("/final/").size(), 0);
        }
    }

    // Credentials stay on the configured server's origin: not sent after a redirect to another
    // origin, not sent to a listed entry on another origin, and no Digest retry for a foreign 401.
    void credentialsStayOnOrigin()
    {
        TrustBadCertificates trust(true);
        FakeHttpServer home(/*tls=*/true);
        // Differs from home in scheme and port, so it is another origin even though both servers
        // run on the same machine.
        FakeHttpServer other;
        FakeResponse moved = FakeResponse::text(307, "moved");
        moved.headers.append({"Location", text(other.url("/land/")).toUtf8()});
        home.on("PROPFIND", "/start/", moved);
        const QByteArray listing = "<d:multistatus xmlns:d=\"DAV:\"><d:response><d:href>" + text(other.url("/land/f.txt")).toUtf8()
            + "</d:href></d:response></d:multistatus>";
        other.on("PROPFIND", "/land/", multistatus(listing));
        other.on("PROPFIND", "/locked/", unauthorized({"Digest realm=\"r\", nonce=\"n\", qop=\"auth\""}));

        WebDavApi api(home.url("/"), QStringLiteral("pw"), QStringLiteral("user"));
        const QList<WebDavEntry> entries = test::await(api.listDirectory(home.url("/start/")));
        QCOMPARE(entries.size(), 1);
        // An absolute address on another origin is kept in the entry as listed. Only the
        // credentials are held back when it is used.
        QCOMPARE(text(entries[0].uri), text(other.url("/land/f.txt")));
        QVERIFY(home.requests().first().header("Authorization").startsWith("Basic "));
        QCOMPARE(other.requests().first().header("Authorization"), QByteArray());

        test::await(api.listDirectory(other.url("/land/")));
        QCOMPARE(other.requests().last().header("Authorization"), QByteArray());

        // propfind asks exactly the given address, without the second spelling, so the single
        // request counted below means that the Digest challenge was not answered.
        QVERIFY(errorOf(api.propfind(other.url("/locked/"), 1, 5s)).startsWith("PROPFIND failed"));
        QCOMPARE(other.requestsTo("/locked/").size(), 1);
        // The foreign challenge must not be remembered either, or later requests to the configured
        // server would answer with a foreign nonce.
        QVERIFY(!api.auth().hasDigestChallenge());
    }

    void passwordNeverLogged()
    {
        FakeHttpServer server;
        // The Basic challenge makes the client really send the password over http, so there is
        // something that could end up in the log.
        server.on("PROPFIND", "/*", unauthorized({"Basic realm=\"r\""}));
        const QString password = QStringLiteral("Zq7-unique-secret");
        WebDavApi api(server.url("/dav/"), password, QStringLiteral("user"));
        QVERIFY(!errorOf(api.validateRoot()).isEmpty());
        QVERIFY(!errorOf(api.listDirectory(server.url("/dav/x/"))).isEmpty());
        const QString log = AppDiagnosticsLogger::instance().dumpText(AppDiagnosticsLogger::maxEntries);
        // Shows that the failures were logged at all. With an empty log the two checks below would
        // pass without proving anything.
        QVERIFY(log.contains(u"WebDAV listing failed"));
        QVERIFY(!log.contains(password));
        // The Authorization header carries the login in Base64, so the encoded form must be
        // missing as well as the plain one.
        QVERIFY(!log.contains(QString::fromLatin1(QByteArray("user:" + password.toUtf8()).toBase64())));
    }

    // The root check gives up after 8 s and a listing after 12 s (waiting for the head).
    void timeLimits()
    {
        // One server per call, all asked for "/", which is tried only once. A path with two
        // spellings could run into the limit twice.
        FakeHttpServer rootServer, listServer, slowListServer;
        FakeResponse nineSeconds = multistatus();
        // Nine seconds lies between the two limits: the root check must give up on this answer,
        // while the listing must still accept it.
        nineSeconds.delayMs = 9000;
        // Far past the listing's limit, so that a timer firing late still ends before the answer.
        FakeResponse twentySeconds = multistatus();
        twentySeconds.delayMs = 20000;
        rootServer.on("PROPFIND", "/", nineSeconds);
        listServer.on("PROPFIND", "/", nineSeconds);
        slowListServer.on("PROPFIND", "/", twentySeconds);
        WebDavApi root(rootServer.url("/")), list(listServer.url("/")), slowList(slowListServer.url("/"));

        QElapsedTimer clock;
        // Started before the three calls are created. Each settle gets a copy with the same
        // starting point, so the measured times are comparable.
        clock.start();
        const QList<Outcome> outcomes = test::await(gather(settle(root.validateRoot(), clock),
                                                           settle(list.listDirectory(listServer.url("/")), clock),
                                                           settle(slowList.listDirectory(slowListServer.url("/")), clock)),
                                                    30000);
        QCOMPARE(outcomes[0].error, u"Timeout: " + text(rootServer.url("/")));
        // Never early; a loaded machine may fire a timer late, so the upper bounds only tell the
        // two limits apart.
        QVERIFY2(outcomes[0].elapsedMs >= 7900 && outcomes[0].elapsedMs < 11900, qPrintable(QString::number(outcomes[0].elapsedMs)));
        QCOMPARE(outcomes[1].error, QString());
        QCOMPARE(outcomes[2].error, u"Timeout: " + text(slowListServer.url("/")));
        QVERIFY2(outcomes[2].elapsedMs >= 11900 && outcomes[2].elapsedMs < 19900, qPrintable(QString::number(outcomes[2].elapsedMs)));
    }
};

// Runs the tests with a QCoreApplication, so there is an event loop but no display is needed. The
// moc include after it is required because a class with Q_OBJECT is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestWebDavApi)
#include "tst_webdav_api.moc"
