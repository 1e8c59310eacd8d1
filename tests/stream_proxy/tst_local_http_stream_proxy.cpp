/*
 * Checks which playable sources get a loopback HTTP proxy entry and what that entry keeps from its
 * original. The source() helper builds the inputs for both the eligibility table and the wrapping
 * test. The table exercises the shouldProxy predicate alone, while the wrapping test sends a mixed
 * list through wrapCandidates with a relay server and inspects the order, the fields and the
 * diagnostics entry that result.
 */
#include "streams/stream_proxy/local_http_stream_proxy.h"
#include "await.h"
#include "core/app_diagnostics_logger.h"
#include "streams/relay/http_stream_proxy.h"

#include <QTest>

using namespace tavimo;
using namespace tavimo::test;

namespace {
// Byte-range support and a redirect chain are set on every source so the wrapping test can tell
// whether they survive into the proxied entry.
PlayableSource source(const QString &url, StreamMediaType type, bool fromStrm, StreamHeaders headers = {})
{
    PlayableSource::Options options;
    options.httpHeaders = std::move(headers);
    options.supportsByteRange = true;
    options.redirectChain = {QStringLiteral("http://first.example/a")};
    return PlayableSource(url, type, fromStrm, options);
}
} // namespace

class TestLocalHttpStreamProxy : public QObject
{
    Q_OBJECT
private slots:
    // The media type is stored as int, so the enum needs no metatype registration; qualifies()
    // casts it back.
    void qualifies_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("fromStrm");
        QTest::addColumn<bool>("wrapped");
        QTest::newRow("remote file from strm") << "http://media.example/a.mkv" << int(StreamMediaType::File) << true << true;
        // A LAN address still qualifies; among the http file rows taken from strm, only loopback
        // hosts are refused.
        QTest::newRow("private address qualifies") << "http://192.168.1.10/a.mkv" << int(StreamMediaType::File) << true << true;
        QTest::newRow("not from strm") << "http://media.example/a.mkv" << int(StreamMediaType::File) << false << false;
        QTest::newRow("hls") << "http://media.example/a.m3u8" << int(StreamMediaType::Hls) << true << false;
        QTest::newRow("dash") << "http://media.example/a.mpd" << int(StreamMediaType::Dash) << true << false;
        QTest::newRow("localhost") << "http://localhost/a.mkv" << int(StreamMediaType::File) << true << false;
        QTest::newRow("loopback v4") << "http://127.0.0.1/a.mkv" << int(StreamMediaType::File) << true << false;
        QTest::newRow("loopback v6") << "http://[::1]/a.mkv" << int(StreamMediaType::File) << true << false;
        QTest::newRow("ftp") << "ftp://media.example/a.mkv" << int(StreamMediaType::File) << true << false;
        QTest::newRow("local path") << "/media/a.mkv" << int(StreamMediaType::File) << true << false;
    }
    void qualifies()
    {
        QFETCH(QString, url);
        QFETCH(int, type);
        QFETCH(bool, fromStrm);
        QFETCH(bool, wrapped);
        QCOMPARE(LocalHttpStreamProxy::shouldProxy(source(url, StreamMediaType(type), fromStrm)), wrapped);
    }

    void suggestedNames()
    {
        // A path that ends in a slash, or no path at all, yields no file name, so the fixed
        // fallback is expected.
        QCOMPARE(LocalHttpStreamProxy::suggestFileName(QUrl("http://h/dir/")), QStringLiteral("stream.bin"));
        QCOMPARE(LocalHttpStreamProxy::suggestFileName(QUrl("http://h")), QStringLiteral("stream.bin"));
        QCOMPARE(LocalHttpStreamProxy::suggestFileName(QUrl("http://h/a%20b.mkv")), QStringLiteral("a b.mkv"));
    }

    void wrapsInFrontAndRelaysHeaders()
    {
        HttpStreamProxyServer relay;
        QCOMPARE(await(LocalHttpStreamProxy::wrapCandidates({}, &relay)).size(), 0);

        const PlayableSource a = source("http://media.example/a.mkv", StreamMediaType::File, true,
                                        {{"User-Agent", "UA/1"}, {"Cookie", "c=1"}});
        const PlayableSource b = source("http://media.example/b.m3u8", StreamMediaType::Hls, true);
        const PlayableSource c = source("http://media.example/c.mkv", StreamMediaType::File, false);
        // The logger is a shared instance that may already hold entries, so the later check
        // compares against this count.
        const int logBefore = AppDiagnosticsLogger::instance().snapshot().size();
        const QList<PlayableSource> out = await(LocalHttpStreamProxy::wrapCandidates({a, b, c}, &relay));
        // Three candidates become four: only a qualifies, and its proxied entry goes directly
        // before it, with the direct URL kept second. The order of b and c is unchanged.
        QCOMPARE(out.size(), 4);
        QVERIFY(out[0].url().startsWith(u"http://127.0.0.1:"));
        QVERIFY(out[0].url().endsWith(u"/a.mkv"));
        QVERIFY(out[0].httpHeaders().isEmpty());
        QVERIFY(out[0].fromStrm());
        QCOMPARE(out[0].supportsByteRange(), std::optional<bool>(true));
        QCOMPARE(out[0].redirectChain(), a.redirectChain());
        QCOMPARE(out[1].url(), a.url());
        QCOMPARE(out[2].url(), b.url());
        QCOMPARE(out[3].url(), c.url());
        const auto entries = AppDiagnosticsLogger::instance().snapshot();
        QCOMPARE(entries.size(), logBefore + 1);
        QCOMPARE(entries.last().category, QStringLiteral("loopback_proxy"));
        QCOMPARE(entries.last().message, QStringLiteral("Wrapped STRM HTTP candidate with loopback proxy"));
        // Only header names are expected here, in sorted order although User-Agent was given
        // first; the values, such as c=1, must not appear.
        QCOMPARE(entries.last().data.value("headers"), QStringLiteral("Cookie/User-Agent"));
    }
};

// The GUI-less main supplies a QCoreApplication, giving the asynchronous calls an event loop
// without a display.
QTEST_GUILESS_MAIN(TestLocalHttpStreamProxy)
#include "tst_local_http_stream_proxy.moc"
