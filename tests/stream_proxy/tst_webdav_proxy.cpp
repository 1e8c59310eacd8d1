/*
 * Drives a WebDavProxyServer the way a player would, by registering a remote file and fetching the
 * local URL it returns, then checks what reached the client and the upstream. Sign-in, ranges and
 * seeking run against a real Apache server, while a stalled reader, a dead port and a leaving
 * player get small upstreams made in the test. initTestCase must run first, since it puts one clip
 * into both the basic and the digest area and keeps its bytes for comparison. Tests build their
 * own proxy but share the certificate setting and Apache's access log, so the setting is put back
 * after use and only log lines added since a test began are counted.
 */
#include "await.h"
#include "curl_fetch.h"
#include "fake_http_server.h"
#include "server_api/network/tavimo_http_client_factory.h"
#include "silent_upstream.h"
#include "streams/relay/webdav_proxy.h"
#include "test_clip.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTest>

#include <mpv/client.h>

#include <clocale>

using namespace tavimo;
using namespace tavimo::test;

namespace {

// An unset variable reads as an empty string, which is what initTestCase relies on to notice a
// missing server.
QString env(const char *name)
{
    return qEnvironmentVariable(name);
}

// Gives the statuses Apache logged for a path, oldest first. The path must be in its
// percent-encoded form, because it is looked up as plain text in the logged request line. A log
// that cannot be opened gives an empty list, the same as no requests.
QStringList accessLogStatuses(const QString &path)
{
    QFile log(QFileInfo(env("TAVIMO_WEBDAV_ROOT")).dir().absolutePath() + "/logs/access.log");
    if (!log.open(QIODevice::ReadOnly))
        return {};
    QStringList statuses;
    // Splitting at the quotes leaves the status at the front of the third piece: a line with "GET
    // /x HTTP/1.1" 206 100 gives " 206 100" there, hence "206".
    for (const QByteArray &line : log.readAll().split('\n'))
        if (line.contains(path.toUtf8()))
            statuses.append(QString::fromLatin1(line.split('"').value(2).trimmed().split(' ').value(0)));
    return statuses;
}

} // namespace

// Qt Test calls a slot's _data partner first and then the slot once per row. m_content is written
// in initTestCase alone; the others read it as the expected body.
class TestWebDavProxy : public QObject
{
    Q_OBJECT
    QByteArray m_content;

private slots:
    void initTestCase()
    {
        // libmpv needs the C numeric locale, and Qt's application object takes over the user's
        // locale at start, so this is set here, after the application exists.
        std::setlocale(LC_NUMERIC, "C");
        QVERIFY2(!env("TAVIMO_WEBDAV_HTTP_URL").isEmpty(), "needs the Apache WebDAV server (scripts/test starts it)");
        TavimoHttpClientFactory::setAllowBadCertificates(false);
        // Six seconds leave room for the later seek to second 4.
        QFile clip(makeTestClip({.seconds = 6}));
        QVERIFY(clip.open(QIODevice::ReadOnly));
        m_content = clip.readAll();
        // The folder and file names hold spaces and a non-ASCII character, so the remote URLs work
        // only if percent-encoding survives the way through the proxy.
        for (const char *realm : {"basic", "digest"}) {
            const QString dir = env("TAVIMO_WEBDAV_ROOT") + u'/' + QString::fromLatin1(realm) + u"/proxy 片";
            QDir().mkpath(dir);
            QFile f(dir + u"/clip one.mkv");
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(m_content);
            f.close();
            // Qt's permission flags use one hex digit each for owner, user, group and others:
            // 0x7777 is read, write and enter for all of them, and 0x6666 below is read and write.
            // The server can then reach the files under another account too.
            QFile::setPermissions(dir, QFileDevice::Permissions(0x7777));
            f.setPermissions(QFileDevice::Permissions(0x6666));
        }
    }

    void localNames_data()
    {
        QTest::addColumn<QString>("display");
        QTest::addColumn<QString>("remote");
        QTest::addColumn<QString>("suffix");
        // A name of blanks counts as no name, so the remote's last segment is used and keeps its
        // %20. With no segment either, the name falls back to "file".
        QTest::newRow("blank name uses last segment") << "  " << "http://h/a/b%20c.mkv" << "/b%20c.mkv";
        QTest::newRow("no segments") << "" << "http://h" << "/file";
        // Left bare, the slash would start a new path segment and the question mark a query.
        QTest::newRow("slash and question mark encoded") << "a/b?.mkv" << "http://h/x" << "/a%2Fb%3F.mkv";
    }
    void localNames()
    {
        QFETCH(QString, display);
        QFETCH(QString, remote);
        QFETCH(QString, suffix);
        WebDavProxyServer proxy;
        // Nothing is fetched from these remotes; registering alone yields the local URL.
        const QUrl local = await(proxy.registerFile(display, QUrl(remote), {}, {}));
        QVERIFY2(local.toString(QUrl::FullyEncoded).endsWith(suffix), qPrintable(local.toString(QUrl::FullyEncoded)));
        QVERIFY(local.path().startsWith(u"/webdav/"));
    }

    // The first download costs two requests, a 401 with the challenge and then the 200. The range
    // request after it must add only a 206: a second 401 would mean the proxy had forgotten the
    // challenge.
    void digestIsLearntOnce()
    {
        WebDavProxyServer proxy;
        const QString path = u"/digest/" + QString::fromLatin1(QUrl::toPercentEncoding(u"proxy 片"_qs)) + u"/clip%20one.mkv";
        const QUrl remote(env("TAVIMO_WEBDAV_HTTP_URL") + path);
        const QUrl local = await(proxy.registerFile(QStringLiteral("clip?.mkv"), remote, env("TAVIMO_WEBDAV_USER"),
                                                    env("TAVIMO_WEBDAV_PASSWORD")));
        const int before = accessLogStatuses(path).size();
        const CurlResult first = curl({local.toString(QUrl::FullyEncoded)});
        QCOMPARE(first.status, 200);
        QCOMPARE(first.body, m_content);
        // Range ends are inclusive, so 100-199 is 100 bytes, the same as mid(100, 100).
        const CurlResult part = curl({"-r", "100-199", local.toString(QUrl::FullyEncoded)});
        QCOMPARE(part.status, 206);
        QCOMPARE(part.body, m_content.mid(100, 100));
        QTest::qWait(300); // Apache writes its log line after the answer
        // Basic, 401 with a Digest challenge, Digest; then Digest at once.
        QCOMPARE(accessLogStatuses(path).mid(before), (QStringList{"401", "200", "206"}));
    }

    // A HEAD answer must carry the file's real length and ETag although no body follows, while
    // Apache's own Server and Date headers are not passed on.
    void basicHeadAndRange()
    {
        WebDavProxyServer proxy;
        const QUrl remote(env("TAVIMO_WEBDAV_HTTP_URL") + u"/basic/" +
                          QString::fromLatin1(QUrl::toPercentEncoding(u"proxy 片"_qs)) + u"/clip%20one.mkv");
        const QUrl local = await(proxy.registerFile({}, remote, env("TAVIMO_WEBDAV_USER"), env("TAVIMO_WEBDAV_PASSWORD")));
        const CurlResult head = curl({"-I", local.toString(QUrl::FullyEncoded)});
        QCOMPARE(head.status, 200);
        QVERIFY(head.head.contains(QByteArray("content-length: " + QByteArray::number(m_content.size()))));
        QVERIFY(head.head.contains("etag:"));
        QVERIFY(!head.head.contains("server:"));
        QVERIFY(!head.head.contains("date:"));

        // The same remote registered again with another password must be refused with its own
        // credentials, and the 401 reaches the client as it is.
        const QUrl wrong = await(proxy.registerFile({}, remote, env("TAVIMO_WEBDAV_USER"), QStringLiteral("nope")));
        QCOMPARE(curl({wrong.toString(QUrl::FullyEncoded)}).status, 401);
    }

    // A refused password goes out once: over https the relay's first request carries Basic, so
    // the server's Basic challenge is the refusal; over http the first request carries none and
    // the challenge asks for it.
    void refusedBasicPasswordGoesOutOnce_data()
    {
        QTest::addColumn<bool>("tls");
        QTest::addColumn<QStringList>("statuses");
        QTest::newRow("http") << false << QStringList{"401", "401"};
        QTest::newRow("https") << true << QStringList{"401"};
    }
    void refusedBasicPasswordGoesOutOnce()
    {
        QFETCH(bool, tls);
        QFETCH(QStringList, statuses);
        TavimoHttpClientFactory::setAllowBadCertificates(true); // Apache's certificate is made at test time
        // A failing check returns from the function early, so the guard is what keeps the relaxed
        // certificate setting from leaking into later tests.
        const auto distrust = qScopeGuard([] { TavimoHttpClientFactory::setAllowBadCertificates(false); });
        WebDavProxyServer proxy;
        const QString path = u"/basic/" + QString::fromLatin1(QUrl::toPercentEncoding(u"proxy 片"_qs)) + u"/clip%20one.mkv";
        const QUrl remote(env(tls ? "TAVIMO_WEBDAV_HTTPS_URL" : "TAVIMO_WEBDAV_HTTP_URL") + path);
        const QUrl local = await(proxy.registerFile({}, remote, env("TAVIMO_WEBDAV_USER"), QStringLiteral("nope")));
        const int before = accessLogStatuses(path).size();
        QCOMPARE(curl({local.toString(QUrl::FullyEncoded)}).status, 401);
        // Apache writes its log line after the answer.
        QTRY_COMPARE_WITH_TIMEOUT(accessLogStatuses(path).mid(before), statuses, 5000);
        // The comparison above succeeds as soon as the list matches, so a further attempt logged a
        // moment later would go unnoticed without this second look.
        QTest::qWait(300);
        QCOMPARE(accessLogStatuses(path).mid(before), statuses);
    }

    // Two spaces count as no user name, and a password alone must not produce an Authorization
    // header.
    void noUserNameSendsNoAuthorization()
    {
        FakeHttpServer upstream;
        upstream.on("GET", "/f.mkv", FakeResponse::text(200, "body"));
        WebDavProxyServer proxy;
        const QUrl local = await(proxy.registerFile({}, upstream.url("/f.mkv"), QStringLiteral("  "), QStringLiteral("pw")));
        QCOMPARE(curl({local.toString()}).body, QByteArray("body"));
        QCOMPARE(upstream.requests().last().header("Authorization"), QByteArray());
        QCOMPARE(upstream.requests().last().header("Accept"), QByteArray("*/*"));
    }

    // A client that stops reading a file far larger than every buffer on the way: the proxy stops
    // reading the upstream once it holds its bound for that client, and when the client reads
    // again every byte arrives in order.
    void stalledReaderHoldsABoundedBufferThenGetsEveryByte()
    {
        // The total is a whole number of blocks (2048 of 64 KiB), so the feed below ends exactly
        // on the announced Content-Length.
        constexpr qint64 total = qint64(128) * 1024 * 1024;
        constexpr qint64 block = 64 * 1024;
        // Each 8-byte word holds its own offset, so a lost, doubled or moved block changes the digest.
        auto blockAt = [](qint64 offset) {
            QByteArray bytes(block, Qt::Uninitialized);
            auto *words = reinterpret_cast<qint64 *>(bytes.data());
            // The second block starts at offset 65536, so its words hold 65536, 65544 and so on.
            for (qint64 i = 0; i < block / 8; ++i)
                words[i] = offset + i * 8;
            return bytes;
        };
        QTcpServer upstream;
        QVERIFY(upstream.listen(QHostAddress::LocalHost, 0));
        // Counts bytes handed to the upstream's socket, which includes those still waiting in its
        // write queue and in the kernel.
        qint64 sent = 0;
        QCryptographicHash sentHash(QCryptographicHash::Sha256);
        WebDavProxyServer proxy;
        qint64 most = 0;
        auto sample = [&] { most = std::max(most, proxy.bufferedBytes()); };
        QObject::connect(&upstream, &QTcpServer::newConnection, [&] {
            QTcpSocket *s = upstream.nextPendingConnection();
            QObject::connect(s, &QTcpSocket::readyRead, s, [&, s] {
                s->readAll();
                // The request may arrive in several pieces; only the first may start the answer.
                if (s->property("started").toBool())
                    return;
                s->setProperty("started", true);
                s->write("HTTP/1.1 200 OK\r\nContent-Type: video/mp4\r\nContent-Length: " + QByteArray::number(total)
                         + "\r\n\r\n");
                // Tops the write queue up to about 256 KiB and runs again whenever the socket has
                // written some. Once the proxy stops reading, the queue no longer drains, so sent
                // stands still, which the wait below looks for.
                auto feed = [&, s] {
                    sample();
                    while (s->bytesToWrite() < 4 * block && sent < total) {
                        const QByteArray bytes = blockAt(sent);
                        sentHash.addData(bytes);
                        s->write(bytes);
                        sent += bytes.size();
                    }
                };
                QObject::connect(s, &QTcpSocket::bytesWritten, s, feed);
                feed();
            });
        });
        const QUrl local = await(proxy.registerFile(
            QStringLiteral("big.mp4"), QUrl(QStringLiteral("http://127.0.0.1:%1/big.mp4").arg(upstream.serverPort())),
            QString(), QString()));

        QTcpSocket client;
        // With no limit the socket would go on pulling data out of the kernel during every qWait,
        // and the proxy would never feel a stalled client.
        client.setReadBufferSize(block); // takes nothing out of it while stalled
        client.connectToHost(QHostAddress::LocalHost, local.port());
        QVERIFY(client.waitForConnected(5000));
        client.write("GET " + local.path(QUrl::FullyEncoded).toLatin1() + " HTTP/1.1\r\nHost: x\r\n\r\n");
        // Wait until the upstream can send no more; the bound is checked at every step anyway.
        qint64 lastSent = -1;
        // Twenty unchanged looks in a row, 50 ms apart, make about a second of standstill. The 600
        // rounds cap the wait at roughly 30 seconds, and the checks below then decide.
        for (int still = 0, rounds = 0; still < 20 && rounds < 600; ++rounds) {
            QTest::qWait(50);
            sample();
            still = sent == lastSent ? still + 1 : 0;
            lastSent = sent;
        }
        const qint64 bound = WebDavProxyServer::readBufferBytes + WebDavProxyServer::pendingBytes;
        // The accepted peak is readBufferBytes plus twice pendingBytes: the bound itself and room
        // for one more read on top.
        const qint64 oneRead = WebDavProxyServer::pendingBytes;
        QVERIFY2(sent < total / 2, qPrintable(QString::number(sent)));
        QVERIFY2(most > 0, "the proxy held nothing: the stall was not reached");
        QVERIFY2(most <= bound + oneRead, qPrintable(QString::number(most)));

        // The client reads again: the rest flows, still within the bound.
        QByteArray head;
        qint64 received = 0;
        QCryptographicHash receivedHash(QCryptographicHash::Sha256);
        // Collects bytes into head until the blank line, then splits there: head keeps the blank
        // line, so later calls skip this part, and whatever followed it is the first of the body.
        // Only body bytes are hashed and counted.
        auto drain = [&] {
            sample();
            QByteArray bytes = client.readAll();
            if (!head.endsWith("\r\n\r\n")) {
                head += bytes;
                const qsizetype end = head.indexOf("\r\n\r\n");
                if (end < 0)
                    return;
                bytes = head.mid(end + 4);
                head.truncate(end + 4);
            }
            receivedHash.addData(bytes);
            received += bytes.size();
        };
        QObject::connect(&client, &QTcpSocket::readyRead, &client, drain);
        // The client's buffer is already full, and readyRead comes only with new data, so without
        // this first call nothing would make room and the transfer would stay stuck.
        drain();
        // A connection that ends early also stops the wait, and the count and digest below then
        // show the loss.
        QTRY_VERIFY_WITH_TIMEOUT(received == total || client.state() != QAbstractSocket::ConnectedState, 120000);
        drain();
        QVERIFY2(head.startsWith("HTTP/1.1 200"), head.constData());
        QVERIFY(head.contains(QByteArray(QByteArray("content-length: ") + QByteArray::number(total))));
        QCOMPARE(received, total);
        QCOMPARE(receivedHash.result(), sentHash.result());
        QVERIFY2(most <= bound + oneRead, qPrintable(QString::number(most)));
    }

    void refusalsAndFailures()
    {
        // Listening and closing again finds a port on which nothing answers, so the proxy's
        // connection is refused and the client gets 502.
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
        const quint16 port = closed.serverPort();
        closed.close();
        WebDavProxyServer proxy;
        const QUrl local = await(proxy.registerFile({}, QUrl(QStringLiteral("http://127.0.0.1:%1/x").arg(port)), "u", "p"));
        const CurlResult down = curl({local.toString()});
        QCOMPARE(down.status, 502);
        QCOMPARE(down.body, QByteArray("WebDAV proxy error"));
        // The upstream is still down, so a 405 instead of a 502 shows that the method is refused
        // before any connection is tried.
        QCOMPARE(curl({"-X", "DELETE", local.toString()}).status, 405);
        QUrl other = local;
        // Section 2 of /webdav/id/x is the id, so a registered id under another prefix must still
        // give 404.
        other.setPath(QStringLiteral("/stream/") + local.path().section(u'/', 2, 2) + QStringLiteral("/x"));
        QCOMPARE(curl({other.toString()}).status, 404);
    }

    // A player that leaves before the server answered takes the server's request with it.
    void playerLeavingEndsTheUpstreamOpen()
    {
        SilentUpstream upstream;
        WebDavProxyServer proxy;
        const QUrl local = await(proxy.registerFile({}, upstream.url(u"/f.mkv"_qs), "u", "p"));
        QVERIFY(upstreamLetGoWhenPlayerLeaves(upstream, local));
    }

    void mpvPlaysAndSeeksThroughDigest()
    {
        WebDavProxyServer proxy;
        const QUrl remote(env("TAVIMO_WEBDAV_HTTP_URL") + u"/digest/" +
                          QString::fromLatin1(QUrl::toPercentEncoding(u"proxy 片"_qs)) + u"/clip%20one.mkv");
        const QUrl local = await(proxy.registerFile(QStringLiteral("clip one.mkv"), remote, env("TAVIMO_WEBDAV_USER"),
                                                    env("TAVIMO_WEBDAV_PASSWORD")));
        mpv_handle *mpv = mpv_create();
        // Null outputs need no screen or sound device, and starting paused keeps the position
        // where the seek puts it.
        mpv_set_option_string(mpv, "vo", "null");
        mpv_set_option_string(mpv, "ao", "null");
        mpv_set_option_string(mpv, "pause", "yes");
        QCOMPARE(mpv_initialize(mpv), 0);
        const QByteArray url = local.toEncoded();
        const char *load[] = {"loadfile", url.constData(), nullptr};
        QCOMPARE(mpv_command(mpv, load), 0);
        // Qt's and mpv's events are pumped in turn, because waiting in mpv alone would run no Qt
        // events on this thread. Events other than the wanted one are dropped, so calls must
        // follow the order in which mpv sends them. An END_FILE gives up at once instead of using
        // the whole 20 seconds.
        auto waitFor = [mpv](mpv_event_id wanted) {
            QElapsedTimer t;
            t.start();
            while (t.elapsed() < 20000) {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
                mpv_event *e = mpv_wait_event(mpv, 0.005);
                if (e->event_id == wanted)
                    return true;
                if (e->event_id == MPV_EVENT_END_FILE)
                    return false;
            }
            return false;
        };
        QVERIFY(waitFor(MPV_EVENT_FILE_LOADED));
        // "exact" asks for the precise time; a seek to a keyframe could land further from 4 than
        // the check below allows.
        const char *seek[] = {"seek", "4", "absolute", "exact", nullptr};
        QCOMPARE(mpv_command(mpv, seek), 0);
        QVERIFY(waitFor(MPV_EVENT_PLAYBACK_RESTART));
        // If the property cannot be read, pos stays 0 and the check fails; 4.1 would pass and 3.7
        // would not.
        double pos = 0;
        mpv_get_property(mpv, "time-pos", MPV_FORMAT_DOUBLE, &pos);
        QVERIFY2(qAbs(pos - 4.0) < 0.2, qPrintable(QString::number(pos)));
        mpv_terminate_destroy(mpv);
    }
};

QTEST_GUILESS_MAIN(TestWebDavProxy)
#include "tst_webdav_proxy.moc"
