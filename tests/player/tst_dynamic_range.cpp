/*
 * Checks how a stream's dynamic range is classified and what the player then does about it, from
 * the single decision up to a whole playback. The table tests feed DynamicRangeProbe fixed answers
 * through the DynamicRangeReader interface, while the service tests wrap the reader of a real
 * player and replace a few of its answers. Where an external mpv matters, a shell script of that
 * name stands on PATH and its recorded arguments are read back. PATH belongs to the whole process,
 * so a test sets up its FakeMpv before it launches a program or initializes a service.
 */
#include "await.h"
#include "test_clip.h"
#include "two_origins.h"

#include "player/dynamic_range_probe.h"
#include "player/external_player/external_mpv_launcher.h"
#include "player/mpv_player.h"
#include "player/mpv_video_controller.h"
#include "player/player_service.h"

#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTemporaryDir>
#include <QTest>

using namespace tavimo;
using tavimo::test::await;
using tavimo::test::FakeResponse;
using tavimo::test::RecordedRequest;

namespace {

// Answers from fixed data; a stream that libmpv here cannot produce (Dolby Vision, HDR) is
// described by its table row.
class TableReader final : public DynamicRangeReader
{
public:
    QVariantMap params;
    QList<PlayerTrack> trackList;
    QHash<QString, QString> properties;
    // Models parameters that arrive late: the first wait moves them into params and reports an
    // update, and later waits report none.
    std::optional<QVariantMap> paramsOnFirstUpdate;

    QVariantMap videoParams() const override { return params; }
    QList<PlayerTrack> tracks() const override { return trackList; }
    QCoro::Task<bool> waitForVideoParamsUpdate(std::chrono::milliseconds) override
    {
        // With nothing pending the wait ends at once as if it had timed out, so the table rows
        // don't sit through real timeouts.
        if (!paramsOnFirstUpdate)
            co_return false;
        params = *paramsOnFirstUpdate;
        paramsOnFirstUpdate.reset();
        co_return true;
    }
    // The track list is complete from the start, so there is no update to report and no reason to
    // wait.
    QCoro::Task<bool> waitForTracksUpdate(std::chrono::milliseconds) override { co_return false; }
    QCoro::Task<std::optional<QString>> property(QString name) override
    {
        // A missing name gives nullopt, which differs from a property whose text is empty; the "-"
        // rows of the decision table rely on this.
        if (!properties.contains(name))
            co_return std::nullopt;
        co_return properties.value(name);
    }
};

// The real player's answers, with some properties and video parameters replaced.
class OverridingReader final : public DynamicRangeReader
{
public:
    OverridingReader(MpvPlayer *player, QHash<QString, QString> properties, QVariantMap params)
        : m_real(DynamicRangeReader::forPlayer(player)), m_properties(std::move(properties)), m_params(std::move(params))
    {
    }
    QVariantMap videoParams() const override
    {
        QVariantMap p = m_real->videoParams();
        // The overrides are merged only into a non-empty map. Otherwise {gamma: pq} would look
        // like finished parameters before the real player has any. Keys present in both maps take
        // the override's value.
        if (!p.isEmpty())
            p.insert(m_params);
        return p;
    }
    QList<PlayerTrack> tracks() const override { return m_real->tracks(); }
    QCoro::Task<bool> waitForVideoParamsUpdate(std::chrono::milliseconds t) override
    {
        return m_real->waitForVideoParamsUpdate(t);
    }
    QCoro::Task<bool> waitForTracksUpdate(std::chrono::milliseconds t) override { return m_real->waitForTracksUpdate(t); }
    QCoro::Task<std::optional<QString>> property(QString name) override
    {
        // This method is no coroutine itself, since it passes on the real reader's task, so a
        // small lambda makes one for the replaced value. The value is a parameter and not a
        // capture, which keeps it in the coroutine's own frame after the lambda object is gone.
        if (m_properties.contains(name))
            return [](QString v) -> QCoro::Task<std::optional<QString>> { co_return v; }(m_properties.value(name));
        return m_real->property(name);
    }

private:
    std::unique_ptr<DynamicRangeReader> m_real;
    QHash<QString, QString> m_properties;
    QVariantMap m_params;
};

// Codec, title and decoder text are the three places in a track where the rows below put a Dolby
// Vision hint.
PlayerTrack videoTrack(const QString &codec, const QString &title = {}, const QString &decoder = {})
{
    PlayerTrack t;
    t.id = 1;
    t.type = u"video"_qs;
    t.codec = codec;
    t.title = title;
    t.decoderDesc = decoder;
    return t;
}

const QString profileProperty = u"current-tracks/video/dolby-vision-profile"_qs;

// A stand-in mpv program that records its arguments, one a line.
class FakeMpv
{
public:
    FakeMpv()
    {
        QDir().mkpath(bin());
        QFile script(bin() + u"/mpv");
        script.open(QIODevice::WriteOnly);
        // The arguments go to a ".part" file that is then renamed, because arguments() waits just
        // for the log to exist and could otherwise read half a list. mv is called by its full
        // path, since PATH holds nothing but bin() while the script runs.
        script.write("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$TAVIMO_FAKE_MPV_LOG.part\"\n"
                     "/bin/mv \"$TAVIMO_FAKE_MPV_LOG.part\" \"$TAVIMO_FAKE_MPV_LOG\"\n");
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // An existing directory without programs makes the search for mpv fail even on a machine
        // that has one installed.
        QDir().mkpath(empty());
        qputenv("TAVIMO_FAKE_MPV_LOG", log().toUtf8());
        // Saved before onPath can change it; the destructor puts it back, so the next test starts
        // from the real search path.
        m_savedPath = qgetenv("PATH");
    }
    ~FakeMpv() { qputenv("PATH", m_savedPath); }

    QString bin() const { return m_dir.path() + u"/bin"; }
    QString empty() const { return m_dir.path() + u"/empty"; }
    QString log() const { return m_dir.path() + u"/args.txt"; }
    // Replaces the whole PATH instead of adding to it, so that an installed mpv cannot be started
    // by mistake.
    void onPath(bool present) { qputenv("PATH", (present ? bin() : empty()).toUtf8()); }
    void forget() { QFile::remove(log()); }

    // The recorded arguments once the process wrote them.
    QStringList arguments() const
    {
        // The script runs as a separate process and may still be writing after the launch has been
        // reported. If no log appears within ten seconds the result is an empty list, which
        // callers have to treat as a failure.
        if (!QTest::qWaitFor([&] { return QFile::exists(log()); }, 10000))
            return {};
        QFile f(log());
        f.open(QIODevice::ReadOnly);
        // The script ends each argument with a newline, so "a\nb\n" splits into "a", "b" and "".
        // Just that one last entry is removed, which keeps a final argument that is itself empty.
        // An argument containing a newline would show up as two entries.
        QStringList lines = QString::fromUtf8(f.readAll()).split(u'\n');
        if (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();
        return lines;
    }

private:
    QTemporaryDir m_dir;
    QByteArray m_savedPath;
};

// Compared as a list, so the order of these options is part of what launcherArguments expects.
const QStringList fixedArguments = {u"--vo=gpu-next"_qs,
                                    u"--hwdec=no"_qs,
                                    u"--target-colorspace-hint=yes"_qs,
                                    u"--embeddedfonts=yes"_qs,
                                    u"--sub-ass=yes"_qs,
                                    u"--sub-ass-vsfilter-aspect-compat=yes"_qs,
                                    u"--sub-ass-vsfilter-blur-compat=yes"_qs};

// Neither video rendering nor sound, so the service tests need no window and no audio device.
constexpr PlayerOutputs headless{.renderVideo = false, .audio = false};

} // namespace

// Qt Test runs a slot once for each row that the slot of the same name ending in "_data" has
// added. FakeMpv objects are local to a test, so PATH is restored before the next row starts.
class TestDynamicRange : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { MpvPlayer::ensureInitialized(); }

    void decisionTable_data()
    {
        QTest::addColumn<QString>("colormatrix");
        QTest::addColumn<QString>("gamma");
        QTest::addColumn<QString>("primaries");
        QTest::addColumn<QString>("profileText"); // "-": property not readable
        QTest::addColumn<PlayerTrack>("track");
        QTest::addColumn<int>("profile"); // 0: none
        QTest::addColumn<bool>("dolbyVision");
        QTest::addColumn<bool>("hdr");
        QTest::addColumn<int>("action");

        // The actions are stored as int to match the column's type; decisionTable casts the
        // probe's result in the same way.
        const auto keep = int(DynamicRangeAction::Keep);
        const auto dv = int(DynamicRangeAction::RecreateDolbyVision);
        const auto hdr = int(DynamicRangeAction::RecreateHdr);
        QTest::newRow("sdr") << "bt.709" << "bt.1886" << "bt.709" << "-" << videoTrack(u"h264"_qs) << 0 << false << false << keep;
        // "8.1" counts as profile 8. The stream is both Dolby Vision and HDR here, and the Dolby
        // Vision action wins.
        QTest::newRow("profile 8.1") << "bt.2020-ncl" << "pq" << "bt.2020" << "8.1" << videoTrack(u"hevc"_qs) << 8 << true << true << dv;
        QTest::newRow("profile 5 property") << "" << "" << "" << "5" << videoTrack(u"hevc"_qs) << 5 << true << false << dv;
        // A property value of "0" means no profile and is no sign of Dolby Vision. In the next row
        // it doesn't hide the codec either: "dvhe.05.06" still gives profile 5.
        QTest::newRow("profile 0, plain codec") << "bt.709" << "bt.1886" << "bt.709" << "0" << videoTrack(u"hevc"_qs) << 0 << false << false << keep;
        QTest::newRow("profile 0, dvhe codec") << "" << "" << "" << "0" << videoTrack(u"dvhe.05.06"_qs) << 5 << true << false << dv;
        // The codec prefix is matched without regard to case, and the profile comes from its
        // second field, so "DVH1.08.06" gives 8.
        QTest::newRow("dvh1 codec") << "" << "" << "" << "-" << videoTrack(u"DVH1.08.06"_qs) << 8 << true << false << dv;
        // Dolby Vision can be recognized without a known profile number, hence true beside a 0 in
        // this row and the next two. With this color matrix, pq and bt.2020 are not reported as
        // HDR, unlike in the 8.1 row.
        QTest::newRow("colormatrix dolbyvision") << "dolbyvision" << "pq" << "bt.2020" << "-" << videoTrack(u"hevc"_qs) << 0 << true << false << dv;
        QTest::newRow("dolby in title") << "" << "" << "" << "-" << videoTrack(u"hevc"_qs, u"Dolby Vision"_qs) << 0 << true << false << dv;
        QTest::newRow("dolby decoder") << "" << "" << "" << "-" << videoTrack(u"hevc"_qs, {}, u"Dolby decoder"_qs) << 0 << true << false << dv;
        // A pq curve is enough for HDR; bt.709 primaries don't cancel it.
        QTest::newRow("pq with bt.709") << "bt.709" << "pq" << "bt.709" << "-" << videoTrack(u"hevc"_qs) << 0 << false << true << hdr;
        QTest::newRow("hlg") << "" << "HLG" << "" << "-" << videoTrack(u"hevc"_qs) << 0 << false << true << hdr;
        QTest::newRow("smpte st2084") << "" << "smpte-st2084" << "" << "-" << videoTrack(u"hevc"_qs) << 0 << false << true << hdr;
        // Wide primaries alone don't make a stream HDR: with bt.1886 or an empty gamma the answer
        // stays false. The srgb row shows that another gamma together with bt.2020 does count.
        QTest::newRow("bt.1886 with bt.2020") << "" << "bt.1886" << "bt.2020" << "-" << videoTrack(u"hevc"_qs) << 0 << false << false << keep;
        QTest::newRow("empty gamma with bt.2020") << "" << "" << "bt.2020" << "-" << videoTrack(u"hevc"_qs) << 0 << false << false << keep;
        QTest::newRow("srgb with bt.2020") << "" << "srgb" << "bt.2020" << "-" << videoTrack(u"hevc"_qs) << 0 << false << true << hdr;
    }
    void decisionTable()
    {
        QFETCH(QString, colormatrix);
        QFETCH(QString, gamma);
        QFETCH(QString, primaries);
        QFETCH(QString, profileText);
        QFETCH(PlayerTrack, track);
        TableReader reader;
        reader.params = {{u"colormatrix"_qs, colormatrix}, {u"gamma"_qs, gamma}, {u"primaries"_qs, primaries}};
        reader.trackList = {track};
        // Leaving the name out makes the reader answer nullopt, so the probe has to go by the
        // codec, the texts and the video parameters.
        if (profileText != u"-")
            reader.properties.insert(profileProperty, profileText);
        DynamicRangeProbe probe(reader);

        // QTEST compares with the value in the named column. A missing profile becomes 0, the
        // table's mark for none.
        QTEST(await(probe.dolbyVisionProfile()).value_or(0), "profile");
        QTEST(await(probe.isDolbyVision()), "dolbyVision");
        QTEST(await(probe.isHdr()), "hdr");
        // Both mode flags are off, so the action follows from the stream alone;
        // modesLimitTheRecreation covers the flags.
        QTEST(int(await(probe.decide(false, false))), "action");
    }

    void modesLimitTheRecreation_data()
    {
        QTest::addColumn<QString>("gamma");
        QTest::addColumn<QString>("codec");
        QTest::addColumn<bool>("dolbyVisionMode");
        QTest::addColumn<bool>("hdrMode");
        QTest::addColumn<int>("action");
        // A player already in Dolby Vision mode is kept although both the codec and the gamma call
        // for a change, which stops it from being recreated again and again.
        QTest::newRow("dv mode skips both") << "pq" << "dvhe.08.06" << true << false << int(DynamicRangeAction::Keep);
        QTest::newRow("hdr mode skips hdr") << "pq" << "hevc" << false << true << int(DynamicRangeAction::Keep);
        // HDR mode holds back just the HDR action. Dolby Vision found afterwards still leads to a
        // recreation.
        QTest::newRow("hdr mode still finds dv") << "pq" << "dvhe.08.06" << false << true << int(DynamicRangeAction::RecreateDolbyVision);
    }
    void modesLimitTheRecreation()
    {
        QFETCH(QString, gamma);
        QFETCH(QString, codec);
        QFETCH(bool, dolbyVisionMode);
        QFETCH(bool, hdrMode);
        TableReader reader;
        reader.params = {{u"gamma"_qs, gamma}};
        reader.trackList = {videoTrack(codec)};
        DynamicRangeProbe probe(reader);
        QTEST(int(await(probe.decide(dolbyVisionMode, hdrMode))), "action");
    }

    void videoParamsArrivingLaterAreUsed()
    {
        TableReader reader;
        // params starts out empty, so the probe can answer true only if it waits for an update and
        // then reads the parameters again.
        reader.paramsOnFirstUpdate = QVariantMap{{u"gamma"_qs, u"pq"_qs}};
        DynamicRangeProbe probe(reader);
        QVERIFY(await(probe.isHdr()));
    }

    void launcherArguments()
    {
        FakeMpv mpv;
        mpv.onPath(true);
        // Without credentials the headers and the proxy go to mpv itself.
        const PlayerHeaders headers = {{u"User-Agent"_qs, u"u"_qs},
                                       {u""_qs, u""_qs},
                                       {u"X-Trace"_qs, u"a, b"_qs}};
        // The input is untidy on purpose: the blanks around the proxy address must be trimmed and
        // the header with an empty name dropped. "a, b" has to stay one value despite its comma.
        // Nothing is fetched, because the script only records its arguments.
        QVERIFY(await(launchExternalMpv(std::nullopt, headers, u"http://127.0.0.1:9/v.mkv"_qs, u" http://127.0.0.1:3128 "_qs, false)));
        QStringList expected = fixedArguments;
        expected << u"--tls-verify=yes"_qs << u"--http-proxy=http://127.0.0.1:3128"_qs
                 << u"--http-header-fields-append=User-Agent: u"_qs
                 << u"--http-header-fields-append=X-Trace: a, b"_qs << u"--"_qs << u"http://127.0.0.1:9/v.mkv"_qs;
        QCOMPARE(mpv.arguments(), expected);
    }

    // The command line, which every local process reads, holds no credential: mpv gets a relay
    // address, and the relay adds the credentials on the stream's origin only, also when the
    // stream redirects elsewhere.
    void launcherHandsOverNoSecret_data()
    {
        QTest::addColumn<bool>("crossOrigin");
        QTest::newRow("stream on its origin") << false;
        QTest::newRow("stream redirects to another origin") << true;
    }
    void launcherHandsOverNoSecret()
    {
        QFETCH(bool, crossOrigin);
        FakeMpv mpv;
        mpv.onPath(true);
        tavimo::test::TwoOrigins origins;
        const FakeResponse stream = FakeResponse::text(200, "stream-bytes", "video/x-matroska");
        FakeResponse moved;
        moved.status = 302;
        moved.headers = {{"Location", origins.other.url(u"/landing.mkv"_qs).toEncoded()}};
        origins.home.on("GET", u"/v.mkv"_qs, crossOrigin ? moved : stream);
        origins.other.on("GET", u"/landing.mkv"_qs, stream);
        const PlayerHeaders headers = {{u"X-Emby-Token"_qs, u"emby-secret"_qs},
                                       {u"Authorization"_qs, u"MediaBrowser Token=\"auth-secret\""_qs},
                                       {u"User-Agent"_qs, u"custom-agent"_qs}};
        const QString source = origins.home.url(u"/v.mkv?api_key=query-secret"_qs).toString();
        // A proxy is passed as well, and the checks below expect it to be missing from the command
        // line along with every header, even the harmless User-Agent.
        QVERIFY(await(launchExternalMpv(std::nullopt, headers, source, u"http://127.0.0.1:3128"_qs, false)));

        // Checked first because the searches for secrets would also succeed on an empty list, when
        // nothing was recorded at all.
        const QStringList args = mpv.arguments();
        QVERIFY(!args.isEmpty());
        for (const char *secret : {"emby-secret", "auth-secret", "query-secret"})
            QVERIFY2(!args.join(u'\n').contains(QLatin1StringView(secret)), secret);
        QVERIFY(args.filter(u"--http-header-fields"_qs).isEmpty());
        QVERIFY(args.filter(u"--http-proxy"_qs).isEmpty());
        // The stream address is the last argument. It must point to this machine and have no
        // query, since the source's query carries a key.
        const QUrl handed(args.last());
        QCOMPARE(handed.host(), u"127.0.0.1"_qs);
        QVERIFY(!handed.hasQuery());

        // The test takes mpv's place and fetches the address it was given. qWaitFor keeps the
        // event loop running meanwhile, which the reply needs in order to finish.
        QNetworkAccessManager manager;
        std::unique_ptr<QNetworkReply> reply(manager.get(QNetworkRequest(handed)));
        QVERIFY(QTest::qWaitFor([&] { return reply->isFinished(); }, 30000));
        QCOMPARE(reply->readAll(), QByteArray("stream-bytes"));
        // value(0) gives an empty record if no request arrived, so the comparisons below fail
        // instead of reading past the end of the list.
        const RecordedRequest atHome = origins.home.requestsTo(u"/v.mkv"_qs).value(0);
        QCOMPARE(atHome.header("X-Emby-Token"), QByteArray("emby-secret"));
        QCOMPARE(atHome.header("User-Agent"), QByteArray("custom-agent"));
        QCOMPARE(atHome.rawQuery, QByteArray("api_key=query-secret"));
        // Exactly one request shows that the redirect was followed; without a redirect the other
        // origin must not be contacted.
        QCOMPARE(origins.other.requestsTo(u"/landing.mkv"_qs).size(), crossOrigin ? 1 : 0);
        QCOMPARE(tavimo::test::TwoOrigins::credentialsSeenBy(origins.other), QStringList());
    }

    void launcherTriesTheSearchPathAndFailsQuietly()
    {
        FakeMpv mpv;
        mpv.onPath(true);
        // A configured program that does not exist falls back to "mpv" on the search path.
        QVERIFY(await(launchExternalMpv(u"/nonexistent/mpv-custom"_qs, std::nullopt, u"--looks-like-an-option.mkv"_qs,
                                        std::nullopt, true)));
        const QStringList args = mpv.arguments();
        QVERIFY(args.contains(u"--tls-verify=no"_qs));
        // "--" ends mpv's options, so a file name that starts with dashes is opened as a file and
        // not read as a switch.
        QCOMPARE(args.mid(args.size() - 2), (QStringList{u"--"_qs, u"--looks-like-an-option.mkv"_qs}));

        // Now neither the configured program nor the fallback can be found. The launcher reports
        // this as false and doesn't throw.
        mpv.onPath(false);
        QVERIFY(!await(launchExternalMpv(u"/nonexistent/mpv-custom"_qs, std::nullopt, u"/v.mkv"_qs)));
    }

    void profile5IsHandedToExternalMpv()
    {
        const QString clip = tavimo::test::makeTestClip({.seconds = 3});
        FakeMpv mpv;
        mpv.onPath(true);
        PlayerService service(headless);
        // The clip is an ordinary one; just the profile property is replaced, by "5". The factory
        // has to be set before initialize, which is where the choice between embedded and external
        // playback is made.
        service.setDynamicRangeReaderFactory([](MpvPlayer *p) {
            return std::make_unique<OverridingReader>(p, QHash<QString, QString>{{profileProperty, u"5"_qs}}, QVariantMap());
        });
        PlayerInitOptions o;
        o.filePath = clip;
        await(service.initialize(o));
        QVERIFY(service.isExternalPlayback());
        QCOMPARE(service.externalPlaybackNotice().value_or(QString()), PlayerService::profile5Notice.toString());
        // In external playback the service holds no player and no controller, so callers must
        // check for null.
        QVERIFY(!service.player());
        QVERIFY(!service.controller());
        // A local file is handed over under its own path, with no relay address in between. If
        // nothing was recorded, the index is -1 and value() gives an empty string, which fails the
        // comparison.
        QCOMPARE(mpv.arguments().value(mpv.arguments().size() - 1), clip);

        await(service.dispose());
        // dispose also clears the external state and its notice, not just an embedded player.
        QVERIFY(!service.isExternalPlayback());
        QVERIFY(!service.externalPlaybackNotice());
    }

    void recreation_data()
    {
        QTest::addColumn<QString>("profile");
        QTest::addColumn<QString>("gamma");
        QTest::addColumn<QString>("hwdec");
        QTest::addColumn<QString>("toneMapping");
        // Without any mpv to start, profile 5 plays embedded in Dolby Vision mode.
        QTest::newRow("profile 5 without mpv") << "5" << "" << "no" << "auto";
        QTest::newRow("profile 8.1") << "8.1" << "" << "no" << "auto";
        // HDR gets a fixed tone-mapping curve and keeps hardware decoding, whereas both Dolby
        // Vision rows above expect decoding in software and leave tone mapping on "auto".
        QTest::newRow("hdr keeps hardware decoding") << "" << "pq" << "auto-safe" << "bt.2390";
        QTest::newRow("sdr unchanged") << "" << "" << "auto-safe" << "auto";
    }
    void recreation()
    {
        QFETCH(QString, profile);
        QFETCH(QString, gamma);
        const QString clip = tavimo::test::makeTestClip({.seconds = 3});
        FakeMpv mpv;
        mpv.onPath(false);
        QHash<QString, QString> props;
        if (!profile.isEmpty())
            props.insert(profileProperty, profile);
        QVariantMap params;
        // An empty gamma is left out and not inserted as empty text, which would overwrite the
        // value the real player reports.
        if (!gamma.isEmpty())
            params.insert(u"gamma"_qs, gamma);
        PlayerService service(headless);
        // The factory holds props and params by reference. They are declared before the service
        // and so outlive it.
        service.setDynamicRangeReaderFactory(
            [&](MpvPlayer *p) { return std::make_unique<OverridingReader>(p, props, params); });
        PlayerInitOptions o;
        o.filePath = clip;
        // Hardware decoding is requested in every row, so a "no" in the hwdec column can only come
        // from the recreation.
        o.hardwareDecoding = true;
        await(service.initialize(o));
        QVERIFY(!service.isExternalPlayback());
        QVERIFY(service.player());
        QTEST(service.controller()->hardwareDecoding(), "hwdec");
        QTEST(service.player()->propertyString(u"tone-mapping"_qs).value_or(QString()), "toneMapping");
        // Each row that replaces a profile or a gamma leads to a recreation, which turns the color
        // space hint on; the SDR row must keep it off.
        const bool hinted = !profile.isEmpty() || !gamma.isEmpty();
        QCOMPARE(service.player()->propertyString(u"target-colorspace-hint"_qs), std::optional(hinted ? u"yes"_qs : u"no"_qs));
    }
};

QTEST_GUILESS_MAIN(TestDynamicRange)
#include "tst_dynamic_range.moc"
