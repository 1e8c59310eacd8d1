/*
 * Plays each manifest twice, once opened directly and once with a credential header that sends it
 * through the relay, and compares the first files requested from two servers. The rows hold only
 * the inside of a manifest; the test fills in the servers' addresses, wraps it in an MPD element,
 * serves it from the home server and waits for the first fetches. No row writes down the expected
 * paths: the direct run supplies them. Both servers have every media file under any folder, so a
 * wrongly resolved address shows up in the comparison and not as a missing file.
 */
#include "await.h"
#include "dash_presentation.h"
#include "fake_http_server.h"
#include "two_origins.h"

#include "player/mpv_player.h"
#include "player/mpv_reaper.h"
#include "player/protocol_whitelist.h"

#include <QRegularExpression>
#include <QStringDecoder>
#include <QTest>

#include <algorithm>
#include <memory>

using namespace tavimo;
using namespace tavimo::test;

namespace {

// One segment in the manifests' timescale="1000": a $Time$ segment "chunk-stream0-t2000.m4s" is
// the presentation's "chunk-stream0-00003.m4s".
constexpr qint64 segmentTicks = 1000;

// The presentation's file for a name at any path, time-named segments by their number.
QString fileNamed(const QString &name)
{
    static const QRegularExpression timed(u"^(chunk-stream\\d+-)t(\\d+)\\.m4s$"_qs);
    const QRegularExpressionMatch m = timed.match(name);
    if (!m.hasMatch())
        return name;
    // Times count from 0 and file numbers from 1: t0 gives 0 / 1000 + 1 = 1, padded to 00001, and
    // t3000 gives 00004.
    return m.captured(1) + u"%1.m4s"_qs.arg(m.captured(2).toLongLong() / segmentTicks + 1, 5, 10, QChar(u'0'));
}

// Every file of the presentation, by its name at any path: what matters is which host is asked
// for which path.
void serveByName(FakeHttpServer &server, const DashPresentation &dash)
{
    // The handler keeps a reference, so the presentation has to outlive the server.
    server.onHandler("*", u"/*"_qs, [&dash](const RecordedRequest &r) {
        const QString name = fileNamed(r.path.section(u'/', -1));
        if (!dash.files.contains(name))
            return FakeResponse::text(404, "no such file");
        return FakeResponse{200, "OK", {{"Content-Type", "video/mp4"}}, dash.files.value(name)};
    });
}

bool isFirstSegment(const QString &path)
{
    // The same segment under its two names, by number and by start time.
    return path.endsWith(u"-00001.m4s") || path.endsWith(u"-t0.m4s");
}

// "home /dash/init-stream0.m4s" lines for the first files a player asks for.
QStringList firstFetches(const TwoOrigins &origins)
{
    QStringList out;
    // Labels stand in for the addresses, which may differ between the two runs' servers and would
    // spoil the comparison.
    for (const auto &[host, server] : {std::pair{u"home"_qs, &origins.home}, std::pair{u"other"_qs, &origins.other}}) {
        for (const RecordedRequest &r : server->requests()) {
            // Later segments are left out: how many have been asked for depends on when the list
            // is taken.
            if (r.path.endsWith(u"init-stream0.m4s") || isFirstSegment(r.path))
                out.append(host + u' ' + r.path);
        }
    }
    // Repeats and the order of requests are dropped, since only which files were asked of which
    // host counts.
    out.removeDuplicates();
    out.sort();
    return out;
}

} // namespace

// The player asks the same hosts for the same files whether it opens a manifest directly or
// through the relay (as it does when the server wants credentials), and the relay's path and the
// credentials reach no other host.
class TestDashRelayFetches : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { MpvPlayer::ensureInitialized(); }
    void cleanupTestCase() { MpvReaper::waitForAll(); }

    void relayedManifestFetchesWhatTheDirectOneDoes_data()
    {
        // MPD content; HOME and OTHER stand for the two origins.
        QTest::addColumn<QString>("inside");
        QTest::addColumn<QString>("encoding"); // "", "bom" or "utf16"
        // Left open, like the set below, so that a row can put a BaseURL or a template inside
        // before closing it.
        const QString rep = u"<Representation id=\"0\" bandwidth=\"100000\" codecs=\"avc1.64000d\" width=\"320\" height=\"180\">"_qs;
        // 1000 ticks at 1000 a second make one-second segments, and numbers start at 1 as in
        // ffmpeg's file names.
        const QString timing = u"timescale=\"1000\" duration=\"1000\" startNumber=\"1\""_qs;
        const QString set = u"<AdaptationSet contentType=\"video\" mimeType=\"video/mp4\">"_qs;
        // A leading slash replaces the base's path but keeps its host, so by the URL rules
        // /dash/init-stream0.m4s under OTHER/cdnB/ belongs to the other host, although the
        // template stands outside that representation.
        QTest::newRow("set template by path, representation on another host")
            << u"<Period>"_qs + set + u"<SegmentTemplate "_qs + timing
                   + u" initialization=\"/dash/init-stream$RepresentationID$.m4s\" media=\"/dash/chunk-stream$RepresentationID$-$Number%05d$.m4s\"/>"
                   + rep + u"<BaseURL>OTHER/cdnB/</BaseURL></Representation></AdaptationSet></Period>"
            << QString();
        // The inner absolute BaseURL replaces the outer one, so the relative media name resolves
        // to /dash/chunk-stream0-00001.m4s on the home host.
        QTest::newRow("set BaseURL on another host, representation's on the origin")
            << u"<Period>"_qs + set + u"<BaseURL>OTHER/cdnB/</BaseURL><SegmentTemplate "_qs + timing
                   + u" initialization=\"/dash/init-stream$RepresentationID$.m4s\" media=\"chunk-stream$RepresentationID$-$Number%05d$.m4s\"/>"
                   + rep + u"<BaseURL>HOME/dash/</BaseURL></Representation></AdaptationSet></Period>"
            << QString();
        // The two names part ways here: the initialization resolves to /abs/ and the media to /r/,
        // both on the other host.
        QTest::newRow("period template, representation on another host")
            << u"<Period><SegmentTemplate "_qs + timing
                   + u" initialization=\"/abs/init-stream0.m4s\" media=\"chunk-stream0-$Number%05d$.m4s\"/>" + set + rep
                   + u"<BaseURL>OTHER/r/</BaseURL></Representation></AdaptationSet></Period>"
            << QString();
        QTest::newRow("MPD BaseURL on another host, period's as a path")
            << u"<BaseURL>OTHER/cdn/</BaseURL><Period><BaseURL>/dash/</BaseURL>"_qs + set + rep + u"<SegmentTemplate "_qs
                   + timing + u" initialization=\"init-stream0.m4s\" media=\"chunk-stream0-$Number%05d$.m4s\"/>"
                   + u"</Representation></AdaptationSet></Period>"
            << QString();
        // Only the scheme comes from the manifest's own address; host and port are the other
        // server's.
        QTest::newRow("scheme-relative representation BaseURL")
            << u"<Period>"_qs + set + u"<SegmentTemplate "_qs + timing
                   + u" initialization=\"init-stream0.m4s\" media=\"chunk-stream0-$Number%05d$.m4s\"/>" + rep
                   + u"<BaseURL>//OTHERHOST/s/</BaseURL></Representation></AdaptationSet></Period>"
            << QString();
        // Each level adds to the one above: /p/x/init-stream0.m4s in the first period,
        // /dash/v/r/init-stream0.m4s in the second.
        QTest::newRow("relative BaseURLs at every level, two periods")
            << u"<BaseURL>HOME/</BaseURL><Period duration=\"PT1S\"><BaseURL>p/</BaseURL>"_qs + set + rep + u"<SegmentTemplate "_qs
                   + timing + u" initialization=\"x/init-stream0.m4s\" media=\"x/chunk-stream0-$Number%05d$.m4s\"/>"
                   + u"</Representation></AdaptationSet></Period><Period duration=\"PT4S\"><BaseURL>dash/</BaseURL>" + set
                   + u"<BaseURL>v/</BaseURL>" + rep + u"<BaseURL>r/</BaseURL><SegmentTemplate " + timing
                   + u" initialization=\"init-stream0.m4s\" media=\"chunk-stream0-$Number%05d$.m4s\"/>"
                   + u"</Representation></AdaptationSet></Period>"
            << QString();
        // Shared by the two encoding rows at the end, so that they differ only in how the text is
        // encoded.
        const QString pathBase = u"<Period><BaseURL>/dash/</BaseURL>"_qs + set + rep + u"<SegmentTemplate "_qs + timing
            + u" initialization=\"init-stream0.m4s\" media=\"chunk-stream0-$Number%05d$.m4s\"/></Representation></AdaptationSet></Period>";
        // $Time$ names each segment by its start in a SegmentTimeline of the template.
        const QString timeline = u"<SegmentTimeline><S t=\"0\" d=\"1000\" r=\"3\"/></SegmentTimeline>"_qs;
        // No duration or start number: the timeline's one S with three repeats gives the starts 0,
        // 1000, 2000 and 3000.
        const QString timed = u"timescale=\"1000\""_qs;
        const QString setTimeTemplate = u"<SegmentTemplate "_qs + timed
            + u" initialization=\"/dash/init-stream$RepresentationID$.m4s\" media=\"/dash/chunk-stream$RepresentationID$-t$Time$.m4s\">"
            + timeline + u"</SegmentTemplate>";
        // The player opens every Representation, so a second one shows where each fetches.
        const QString lowRep = QString(rep).replace(u"100000"_qs, u"90000"_qs);
        QTest::newRow("$Time$ set template by path, representation on another host")
            << u"<Period>"_qs + set + setTimeTemplate + rep + u"<BaseURL>OTHER/cdnB/</BaseURL></Representation></AdaptationSet></Period>"
            << QString();
        // The first representation has no BaseURL and falls back to the manifest's host, the
        // second goes to the other. Both have id 0 and so ask for the same path, which leaves the
        // host to tell them apart.
        QTest::newRow("$Time$ set template read on both hosts")
            << u"<Period>"_qs + set + setTimeTemplate + lowRep + u"</Representation>" + rep
                   + u"<BaseURL>OTHER/cdnB/</BaseURL></Representation></AdaptationSet></Period>"
            << QString();
        // Without any BaseURL the manifest's address is the base; the leading slash leads to
        // /dash/ and not to /mpd/, where the manifest lies.
        QTest::newRow("$Time$ period template by path on the origin")
            << u"<Period><SegmentTemplate "_qs + timed
                   + u" initialization=\"/dash/init-stream0.m4s\" media=\"/dash/chunk-stream0-t$Time$.m4s\">" + timeline
                   + u"</SegmentTemplate>" + set + rep + u"</Representation></AdaptationSet></Period>"
            << QString();
        // The three BaseURLs join to /dash/v/r/, so the first segment is
        // /dash/v/r/chunk-stream0-t0.m4s.
        QTest::newRow("$Time$ representation template under relative BaseURLs")
            << u"<BaseURL>HOME/</BaseURL><Period><BaseURL>dash/</BaseURL>"_qs + set + u"<BaseURL>v/</BaseURL>" + rep
                   + u"<BaseURL>r/</BaseURL><SegmentTemplate " + timed
                   + u" initialization=\"init-stream$RepresentationID$.m4s\" media=\"chunk-stream$RepresentationID$-t$Time$.m4s\">"
                   + timeline + u"</SegmentTemplate></Representation></AdaptationSet></Period>"
            << QString();
        // Its own template holds the timeline and the initialization; the media comes from the set's.
        QTest::newRow("$Time$ representation's own timeline, set's media, on both hosts")
            << u"<Period>"_qs + set + u"<SegmentTemplate media=\"/dash/chunk-stream$RepresentationID$-t$Time$.m4s\"/>" + lowRep
                   + u"<SegmentTemplate " + timed + u" initialization=\"/dash/init-stream0.m4s\">" + timeline
                   + u"</SegmentTemplate></Representation>" + rep + u"<BaseURL>OTHER/cdnB/</BaseURL><SegmentTemplate " + timed
                   + u" initialization=\"init-stream0.m4s\">" + timeline + u"</SegmentTemplate></Representation></AdaptationSet></Period>"
            << QString();
        QTest::newRow("byte-order mark") << pathBase << u"bom"_qs;
        QTest::newRow("UTF-16") << pathBase << u"utf16"_qs;
    }
    void relayedManifestFetchesWhatTheDirectOneDoes()
    {
        QFETCH(QString, inside);
        QFETCH(QString, encoding);
        // Encoded once for all rows; being static, it also outlives the servers that refer to it.
        static const DashPresentation dash = makeDashPresentation();
        QStringList fetched[2];
        for (const bool relayed : {false, true}) {
            TwoOrigins origins;
            serveByName(origins.home, dash);
            serveByName(origins.other, dash);
            // OTHERHOST goes first, or replacing OTHER would break it into an address followed by
            // HOST. It takes host and port only, as the row writes the slashes itself.
            QString text = QString(inside)
                               .replace(u"OTHERHOST"_qs, origins.other.url(u"/"_qs).authority())
                               .replace(u"OTHER"_qs, origins.other.baseUrl().toString())
                               .replace(u"HOME"_qs, origins.home.baseUrl().toString());
            // The declaration has to match the bytes sent, so it says UTF-16 only for the run that
            // sends them.
            text = u"<?xml version=\"1.0\" encoding=\""_qs + (encoding == u"utf16" && relayed ? u"UTF-16" : u"UTF-8")
                + u"\"?>\n<MPD xmlns=\"urn:mpeg:dash:schema:mpd:2011\" type=\"static\" mediaPresentationDuration=\"PT4S\""
                  u" minBufferTime=\"PT1S\" profiles=\"urn:mpeg:dash:profile:isoff-live:2011\">"
                + text + u"</MPD>\n";
            QByteArray body = text.toUtf8();
            if (encoding == u"bom")
                body.prepend("\xEF\xBB\xBF");
            // The player reads no UTF-16 manifest itself: the relay's UTF-8 copy of it is played
            // against the same manifest in UTF-8, opened directly.
            if (encoding == u"utf16" && relayed) {
                // The byte-order mark tells the reader that the low byte comes first.
                QStringEncoder encode(QStringConverter::Utf16LE, QStringConverter::Flag::WriteBom);
                body = encode(text);
            }
            const QString manifestPath = u"/mpd/m.mpd"_qs;
            origins.home.on("*", manifestPath, FakeResponse::text(200, body, "application/dash+xml"));

            MpvPlayerSettings settings;
            settings.audioOutput = u"null"_qs;
            settings.protocolWhitelist = playerProtocolWhitelist(true);
            auto player = std::make_unique<MpvPlayer>(QStringList{u"audio=no"_qs}, settings);
            player->setPropertyString(u"vid"_qs, u"auto"_qs);
            // Credentials send the player through the relay, as the app opens a server's stream.
            const PlayerHeaders headers = relayed ? PlayerHeaders{{u"X-Emby-Token"_qs, u"secret"_qs}} : PlayerHeaders{};
            try {
                await(player->open(origins.home.url(manifestPath).toString(), headers, true));
            } catch (const std::exception &e) {
                QFAIL(e.what());
            }
            const auto fetchedBoth = [&origins] {
                const QStringList first = firstFetches(origins);
                return std::any_of(first.cbegin(), first.cend(), isFirstSegment)
                    && !first.filter(u"init-stream0.m4s"_qs).isEmpty();
            };
            // An initialization file and a first segment, from whichever host, end the wait.
            QTRY_VERIFY_WITH_TIMEOUT(fetchedBoth(), 30000);
            fetched[relayed] = firstFetches(origins);
            // A /stream/ path here would mean that a relay path was joined to the other host's
            // address.
            for (const RecordedRequest &r : origins.other.requests())
                QVERIFY2(!r.path.contains(u"/stream/"), qPrintable(r.path));
            QCOMPARE(TwoOrigins::credentialsSeenBy(origins.other), QStringList());
            // The player reads a manifest twice as it opens it; a static one the relay fetches once.
            const auto gets = [&] {
                const QList<RecordedRequest> asked = origins.home.requestsTo(manifestPath);
                return std::count_if(asked.begin(), asked.end(), [](const RecordedRequest &r) { return r.method == "GET"; });
            };
            if (relayed)
                QCOMPARE(gets(), 1);
            player->dispose();
        }
        // Reached only after both runs passed their own checks; the direct run's list is the
        // expected value.
        QCOMPARE(fetched[true], fetched[false]);
    }
};

QTEST_MAIN(TestDashRelayFetches)
#include "tst_dash_relay_fetches.moc"
