/*
 * Builds play URLs from hand-made playback answers and checks what comes out, then checks how one
 * source among several is preferred. The usual path runs from server() for the login and address,
 * through source() or videoSource() and info() for the answer, into fromPlaybackInfo(), whose
 * result is read back with query(). The ids and token fixed in the helpers reappear inside the
 * expected URLs, so the two must change together. The tests share no mutable state and need no
 * order among themselves.
 */
#include "app/pages/network_playback/network_stream_url.h"
#include "app/pages/network_playback/preferred_media_source.h"
#include "core/errors.h"

#include <QJsonDocument>
#include <QTest>
#include <QUrlQuery>

using namespace tavimo;

namespace {

NetworkStreamUrl::Server server(QString base = u"http://media.example:8096"_qs)
{
    NetworkStreamUrl::Server s;
    s.baseUrl = std::move(base);
    // The token holds +, / and = so that escaping shows: in a URL it must read tok%2B%2F%3D, and
    // query() must give back tok+/=.
    s.token = u"tok+/="_qs;
    s.userId = u"u1"_qs;
    s.deviceId = u"dev"_qs;
    s.itemId = u"42"_qs;
    // Both indexes end up in the URL as AudioStreamIndex=2 and SubtitleStreamIndex=3; a test that
    // wants no subtitle parameter sets the second to -1.
    s.audioStreamIndex = 2;
    s.subtitleStreamIndex = 3;
    return s;
}

// Returns its argument unchanged. Its use is to give a braced list of pairs the type QJsonObject
// when it stands inside the braces of info()'s array.
QJsonObject source(QJsonObject fields)
{
    return fields;
}

PlaybackInfoResult info(QJsonArray sources, QString playSession = u"ps1"_qs)
{
    // The result's own id follows the first source. An empty list, a missing Id or an Id that is
    // not text all end at 42, the same value as server()'s itemId.
    const QString id = sources.isEmpty() ? u"42"_qs : sources.first().toObject().value(u"Id").toString();
    return {playSession, id.isEmpty() ? u"42"_qs : id, sources};
}

QJsonObject videoSource(QString id, int height, qint64 bitrate, QString codec = u"h264"_qs, qint64 size = 0)
{
    // The audio stream comes first on purpose of the data: the height has to be found by Type, not
    // by taking the first stream. pickPreferred_data() relies on the video stream being at
    // position 1.
    QJsonObject s{{u"Id"_qs, id}, {u"VideoCodec"_qs, codec},
                  {u"MediaStreams"_qs, QJsonArray{QJsonObject{{u"Type"_qs, u"Audio"_qs}},
                                                   QJsonObject{{u"Type"_qs, u"Video"_qs}, {u"Height"_qs, height}}}}};
    // Zero leaves the key out, so it stands for "unknown" and not for a stated value of 0. The
    // same holds for the size below.
    if (bitrate)
        s.insert(u"Bitrate"_qs, bitrate);
    if (size)
        s.insert(u"Size"_qs, size);
    return s;
}

// Reads one parameter fully decoded, so values compare in plain form. A missing parameter also
// gives an empty string, which is why absence is tested with hasQueryItem() instead.
QString query(const QString &url, const QString &name)
{
    return QUrlQuery(QUrl(url)).queryItemValue(name, QUrl::FullyDecoded);
}

} // namespace

class TestNetworkStreamUrl : public QObject
{
    Q_OBJECT
private slots:
    void origin_data()
    {
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("uri");
        QTest::addColumn<bool>("onServer");
        // Origins match on scheme, host and effective port: the host ignores case, and a missing
        // port equals the scheme's default, here 80.
        QTest::newRow("capitals and explicit port 80") << "http://media.example" << "http://MEDIA.Example:80/v" << true;
        QTest::newRow("other scheme") << "http://media.example" << "https://media.example/v" << false;
        QTest::newRow("https implicit 443") << "https://media.example" << "https://media.example:443/v" << true;
        QTest::newRow("other port") << "http://media.example:8096" << "http://media.example:8097/v" << false;
        QTest::newRow("other host") << "http://media.example" << "http://cdn.example/v" << false;
        // The origin test fails closed: a URL without a host never gets the token.
        QTest::newRow("no host") << "http://media.example" << "http:/v" << false;
    }
    void origin()
    {
        QFETCH(QString, base);
        QFETCH(QString, uri);
        // QTEST compares with the named column of the current row, so "onServer" needs no QFETCH.
        QTEST(NetworkStreamUrl(server(base)).liesOnServer(QUrl(uri)), "onServer");
    }

    void missingLoginOrAddressFails_data()
    {
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("token");
        QTest::addColumn<QString>("user");
        QTest::newRow("no base") << "" << "t" << "u";
        QTest::newRow("no token") << "http://h" << "" << "u";
        QTest::newRow("no user") << "http://h" << "t" << "";
        // "media" parses as a relative path, so it has neither scheme nor host.
        QTest::newRow("no host") << "media" << "t" << "u";
        QTest::newRow("not http") << "file:///srv" << "t" << "u";
    }
    void missingLoginOrAddressFails()
    {
        QFETCH(QString, base);
        QFETCH(QString, token);
        QFETCH(QString, user);
        NetworkStreamUrl::Server s = server(base);
        s.token = token;
        s.userId = user;
        // The check sits in the constructor, so no object comes into being for these logins. The
        // braces matter: NetworkStreamUrl(s) as a statement would declare a new variable named s.
        QVERIFY_THROWS_EXCEPTION(AppError, NetworkStreamUrl{s});
    }

    void relativeDirectUrlGainsServerParameters()
    {
        // The base carries a path, /base/, yet the expected path lacks it: a stream address with a
        // leading slash resolves against the origin, not below the base path.
        NetworkStreamUrl::Server s = server(u"http://media.example:8096/base/"_qs);
        s.subtitleStreamIndex = -1;
        const auto t = NetworkStreamUrl(s).fromPlaybackInfo(
            info({source({{u"Id"_qs, u"ms1"_qs}, {u"Size"_qs, u"1000"_qs},
                          {u"DirectStreamUrl"_qs, u"/Videos/42/stream.mkv?Static=true&api_key=own"_qs}})}),
            u""_qs);
        QCOMPARE(QUrl(t.url).path(), u"/Videos/42/stream.mkv"_qs);
        QCOMPARE(query(t.url, u"api_key"_qs), u"own"_qs); // kept, not replaced
        QCOMPARE(query(t.url, u"AudioStreamIndex"_qs), u"2"_qs);
        QVERIFY(!QUrlQuery(QUrl(t.url)).hasQueryItem(u"SubtitleStreamIndex"_qs));
        QVERIFY(!t.isExternalStream);
        // The source states its size as the text "1000"; it must still arrive as a number.
        QCOMPARE(t.streamSizeBytes, std::optional<qint64>(1000));
        QCOMPARE(t.mediaSourceId, std::optional(u"ms1"_qs));
        QCOMPARE(t.playSessionId, std::optional(u"ps1"_qs));
    }

    void foreignUrlsKeepTheirOwnQueryAndGetNoToken_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("expected");
        QTest::newRow("direct, other host") << "DirectStreamUrl" << "https://cdn.example/a.mkv?sig=1"
                                            << "https://cdn.example/a.mkv?sig=1";
        QTest::newRow("path, other host") << "Path" << "https://cdn.example/b.mkv" << "https://cdn.example/b.mkv";
    }
    void foreignUrlsKeepTheirOwnQueryAndGetNoToken()
    {
        QFETCH(QString, key);
        QFETCH(QString, value);
        const auto t = NetworkStreamUrl(server()).fromPlaybackInfo(
            info({source({{u"Id"_qs, u"ms1"_qs}, {u"Size"_qs, 1000}, {key, value}})}), u""_qs);
        // The whole URL is compared, so even one harmless extra parameter on a foreign address,
        // such as a stream index, would fail; a signed link like sig=1 may not survive changes.
        QTEST(t.url, "expected");
        QVERIFY(t.isExternalStream);
        // The source does state a Size of 1000, but it is dropped once the stream lies on another
        // host.
        QVERIFY(!t.streamSizeBytes);
        QVERIFY(!t.url.contains(u"tok"));
    }

    void httpsPathOnTheServerGainsParameters()
    {
        // The base has no port and the path spells out 443. They count as one origin, so this
        // absolute URL is treated like the server's own and gets the token.
        const auto t = NetworkStreamUrl(server(u"https://media.example"_qs))
                           .fromPlaybackInfo(info({source({{u"Id"_qs, u"ms1"_qs}, {u"Path"_qs, u"https://media.example:443/f.mkv"_qs}})}),
                                             u""_qs);
        QCOMPARE(query(t.url, u"api_key"_qs), u"tok+/="_qs);
        QVERIFY(!t.isExternalStream);
    }

    // The server never decides what the player opens: anything but http(s) falls back to the
    // server's own stream of the item.
    void nonHttpSourcesAreRefused_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::newRow("file path") << "Path" << "file:///etc/passwd";
        QTest::newRow("lavfi") << "Path" << "lavfi://sine";
        QTest::newRow("smb") << "Path" << "smb://nas/share/a.mkv";
        QTest::newRow("direct file url") << "DirectStreamUrl" << "file:///etc/passwd";
        // A leading slash means different things per key: under DirectStreamUrl it is resolved
        // against the server, under Path it is not taken as a URL at all.
        QTest::newRow("plain server path") << "Path" << "/mnt/media/a.mkv";
    }
    void nonHttpSourcesAreRefused()
    {
        QFETCH(QString, key);
        QFETCH(QString, value);
        const auto t = NetworkStreamUrl(server()).fromPlaybackInfo(info({source({{u"Id"_qs, u"ms1"_qs}, {key, value}})}), u""_qs);
        // Just the start is compared, since staticUrl() covers the rest. The /emby segment appears
        // although server() sets no prefix.
        QVERIFY2(t.url.startsWith(u"http://media.example:8096/emby/Videos/42/stream?static=true&MediaSourceId=ms1"), qPrintable(t.url));
        QVERIFY(!t.isExternalStream);
    }

    void staticUrl()
    {
        NetworkStreamUrl::Server s = server();
        const auto t = NetworkStreamUrl(s).fromPlaybackInfo(info({source({{u"Id"_qs, u"ms 1"_qs}})}), u""_qs);
        // Pins the parameter order as well as the escaping. The space in "ms 1" becomes %20, and
        // the + in the token must become %2B because form-style query decoding turns a bare + into
        // a space.
        QCOMPARE(t.url, u"http://media.example:8096/emby/Videos/42/stream?static=true&MediaSourceId=ms%201&PlaySessionId=ps1"
                        "&UserId=u1&DeviceId=dev&api_key=tok%2B%2F%3D&AudioStreamIndex=2&SubtitleStreamIndex=3"_qs);
        // The id is kept in its raw form here; escaping belongs to the URL alone.
        QCOMPARE(t.selectedMediaSourceId, std::optional(u"ms 1"_qs));
    }

    void emptySourceListUsesTheItemId()
    {
        // With no source to take an Id from, MediaSourceId becomes 42 and sourceChosen stays
        // false, which tells callers that nothing was picked.
        const auto t = NetworkStreamUrl(server()).fromPlaybackInfo(PlaybackInfoResult{u"ps"_qs, u"42"_qs, {}}, u""_qs);
        QCOMPARE(query(t.url, u"MediaSourceId"_qs), u"42"_qs);
        QVERIFY(!t.sourceChosen);
    }

    void fallbackHasNoSourceNorSession()
    {
        // Built without any playback answer, so compared with staticUrl() the MediaSourceId and
        // PlaySessionId parameters are left out entirely rather than sent empty.
        const auto t = NetworkStreamUrl(server()).fallback();
        QCOMPARE(t.url, u"http://media.example:8096/emby/Videos/42/stream?static=true&UserId=u1&DeviceId=dev"
                        "&api_key=tok%2B%2F%3D&AudioStreamIndex=2&SubtitleStreamIndex=3"_qs);
        QVERIFY(!t.playSessionId && !t.mediaSourceId);
    }

    void sourceChoice_data()
    {
        QTest::addColumn<QString>("selected");
        QTest::addColumn<int>("seriesIndex");
        QTest::addColumn<QString>("played");
        // Sources: a 720p, b 1080p; the default preference picks b.
        QTest::newRow("selected") << "a" << -1 << "a";
        // An unknown selected id ends at the first source, a, and not at b, which the preference
        // would give.
        QTest::newRow("selected matches none") << "zz" << -1 << "a";
        QTest::newRow("series index") << "" << 0 << "a";
        // Index 5 of two sources is ignored and the choice passes on to the preference.
        QTest::newRow("series index out of range") << "" << 5 << "b";
        QTest::newRow("preference") << "" << -1 << "b";
    }
    void sourceChoice()
    {
        QFETCH(QString, selected);
        QFETCH(int, seriesIndex);
        const QJsonArray sources{videoSource(u"a"_qs, 720, 0), videoSource(u"b"_qs, 1080, 0)};
        // The table writes "not set" as an empty text or -1; both turn into nullopt here. The
        // choice takes two steps: this call names the wanted id, then fromPlaybackInfo() looks it
        // up among the sources.
        const QString wanted = NetworkStreamUrl::wantedSourceId(
            sources, selected.isEmpty() ? std::nullopt : std::optional(selected),
            seriesIndex < 0 ? std::nullopt : std::optional(seriesIndex), VideoVersionPreference::DefaultVersion);
        const auto t = NetworkStreamUrl(server()).fromPlaybackInfo(info(sources), wanted);
        QTEST(t.selectedMediaSourceId.value_or(QString()), "played");
        QTEST(query(t.url, u"MediaSourceId"_qs), "played");
    }

    void asInt_data()
    {
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<std::optional<qint64>>("expected");
        QTest::newRow("integer") << QJsonValue(12) << std::optional<qint64>(12);
        QTest::newRow("real") << QJsonValue(12.9) << std::optional<qint64>(12);
        // Reals are cut towards zero: rounding down would give -13.
        QTest::newRow("negative real") << QJsonValue(-12.9) << std::optional<qint64>(-12);
        QTest::newRow("hex text") << QJsonValue(u"0x1F"_qs) << std::optional<qint64>(31);
        QTest::newRow("signed text") << QJsonValue(u" -7 "_qs) << std::optional<qint64>(-7);
        // A fraction is accepted as a JSON number but not as text, where the whole string must be
        // an integer after trimming.
        QTest::newRow("real text") << QJsonValue(u"12.5"_qs) << std::optional<qint64>();
        QTest::newRow("double sign") << QJsonValue(u"--7"_qs) << std::optional<qint64>();
        QTest::newRow("bool") << QJsonValue(true) << std::optional<qint64>();
    }
    void asInt()
    {
        QFETCH(QJsonValue, value);
        QTEST(mediaValueAsInt(value), "expected");
    }

    void normalizeApiPrefix()
    {
        // Outer blanks and the slashes on both sides go, so a prefix can be joined with single
        // slashes. A lone slash means no prefix.
        QCOMPARE(NetworkStreamUrl::normalizeApiPrefix(u"  /emby/ "), u"emby"_qs);
        QCOMPARE(NetworkStreamUrl::normalizeApiPrefix(u"/"), QString());
        QCOMPARE(NetworkStreamUrl::normalizeApiPrefix(u""), QString());
    }

    void pickPreferred_data()
    {
        QTest::addColumn<QJsonArray>("sources");
        QTest::addColumn<int>("preference");
        QTest::addColumn<QString>("expected");
        const QJsonArray avcHevc{videoSource(u"avc1080"_qs, 1080, 8000000, u"h264"_qs),
                                 videoSource(u"hevc720"_qs, 720, 4000000, u"hevc"_qs)};
        QTest::newRow("hevc wanted") << avcHevc << int(VideoVersionPreference::PreferHevc) << "hevc720";
        QTest::newRow("avc wanted") << avcHevc << int(VideoVersionPreference::PreferAvc) << "avc1080";
        QTest::newRow("hevc wanted, none") << QJsonArray{videoSource(u"a"_qs, 720, 0), videoSource(u"b"_qs, 1080, 0)}
                                           << int(VideoVersionPreference::PreferHevc) << "b";
        // VideoCodec is present but blank, so the codec has to come from the video stream, set to
        // hevc below.
        QJsonObject blankCodec = videoSource(u"s"_qs, 480, 0, u" "_qs);
        QJsonArray streams = blankCodec.value(u"MediaStreams").toArray();
        QJsonObject video = streams[1].toObject();
        video.insert(u"Codec"_qs, u"hevc"_qs);
        // Qt's JSON containers hold values, not references: the changed stream goes back into the
        // array, and the array back into the source, or the edit would be lost.
        streams[1] = video;
        blankCodec.insert(u"MediaStreams"_qs, streams);
        QTest::newRow("codec from the stream") << QJsonArray{videoSource(u"x"_qs, 1080, 0), blankCodec}
                                               << int(VideoVersionPreference::PreferHevc) << "s";
        // Taken as 0, the missing bitrate would win as the lowest; it ranks behind the known
        // 8000000 instead.
        QTest::newRow("lowest bitrate, unknown counts high")
            << QJsonArray{videoSource(u"none"_qs, 480, 0), videoSource(u"8m"_qs, 1080, 8000000)}
            << int(VideoVersionPreference::LowestBitrate) << "8m";
        QTest::newRow("lowest bitrate, tie by lower height")
            << QJsonArray{videoSource(u"hi"_qs, 1080, 5000), videoSource(u"lo"_qs, 720, 5000)}
            << int(VideoVersionPreference::LowestBitrate) << "lo";
        QTest::newRow("lowest bitrate, none known")
            << QJsonArray{videoSource(u"hi"_qs, 1080, 0), videoSource(u"lo"_qs, 720, 0)}
            << int(VideoVersionPreference::LowestBitrate) << "lo";
        QTest::newRow("highest, tie to the first")
            << QJsonArray{videoSource(u"first"_qs, 1080, 5000), videoSource(u"second"_qs, 1080, 5000)}
            << int(VideoVersionPreference::HighestResolution) << "first";
        // Each rival falls at a different step: sd on height despite its bitrate of 9000, low on
        // 4000 against 5000, small on size 10 against 20.
        QTest::newRow("default: height, bitrate, size")
            << QJsonArray{videoSource(u"small"_qs, 1080, 5000, u"h264"_qs, 10), videoSource(u"low"_qs, 1080, 4000),
                          videoSource(u"big"_qs, 1080, 5000, u"h264"_qs, 20), videoSource(u"sd"_qs, 480, 9000)}
            << int(VideoVersionPreference::DefaultVersion) << "big";
        // A source can win and still have no Id to return; the result is then empty, as for an
        // empty list.
        QTest::newRow("winner without id") << QJsonArray{QJsonObject{{u"Name"_qs, u"x"_qs}}}
                                           << int(VideoVersionPreference::DefaultVersion) << "";
        QTest::newRow("empty") << QJsonArray{} << int(VideoVersionPreference::DefaultVersion) << "";
    }
    void pickPreferred()
    {
        QFETCH(QJsonArray, sources);
        QFETCH(int, preference);
        QTEST(pickPreferredMediaSourceId(sources, VideoVersionPreference(preference)).value_or(QString()), "expected");
    }

    void qualityOrder()
    {
        // Negative means the first argument ranks higher. Height decides before bitrate: 1080 with
        // bitrate 1 beats 720 with 9.
        QVERIFY(compareMediaSourcesByQuality(videoSource(u"a"_qs, 1080, 1), videoSource(u"b"_qs, 720, 9)) < 0);
        QVERIFY(compareMediaSourcesByQuality(videoSource(u"a"_qs, 720, 1), videoSource(u"b"_qs, 720, 9)) > 0);
        QCOMPARE(compareMediaSourcesByQuality(videoSource(u"a"_qs, 720, 9), videoSource(u"b"_qs, 720, 9)), 0);
        // Size in the quality order is a decimal integer only.
        QJsonObject hexSize = videoSource(u"a"_qs, 720, 9);
        // asInt() shows hex text being read as a number elsewhere; here it must count as no size,
        // or it would break the tie with b.
        hexSize.insert(u"Size"_qs, u"0x10"_qs);
        QCOMPARE(compareMediaSourcesByQuality(hexSize, videoSource(u"b"_qs, 720, 9)), 0);
    }
};

QTEST_GUILESS_MAIN(TestNetworkStreamUrl)
#include "tst_network_stream_url.moc"
