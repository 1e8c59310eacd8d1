/*
 * Tests how the remote reads loosely typed values, adds servers and reads or changes settings.
 * Some tests call the static functions directly; the others start a RemoteFixture and send real
 * HTTP requests to its port with the fixture's token. Table tests take their rows from the
 * function of the same name ending in _data. Settings are compared with the application state
 * after the answer, with waiting where a change may finish later than the reply.
 */
#include "app/services/tv_remote/tv_remote_api.h"
#include "app/services/tv_remote/tv_remote_service.h"
#include "app/services/tv_remote/tv_remote_values.h"
#include "streams/built_in_proxy/built_in_proxy_service.h"

#include "demo_media_server.h"
#include "remote_client.h"
#include "remote_fixture.h"

#include <QJsonArray>
#include <QSignalSpy>
#include <QTest>

#include <cmath>

using namespace tavimo;
using namespace tavimo::test;

namespace {

// The body is a copy, so the caller can send the same form again without the token in it. Only the
// JSON is returned: a reply that is no JSON object comes back empty, and its members then read as
// undefined.
QJsonObject post(quint16 port, const QString &token, const QByteArray &path, QJsonObject body)
{
    body.insert(QStringLiteral("token"), token);
    const RawResponse r = exchange(port, rawRequest("POST", path, QJsonDocument(body).toJson(QJsonDocument::Compact)));
    return r.json();
}

// A POST whose "values" object keeps the member order written (QJsonObject would sort it).
QJsonObject postValues(quint16 port, const QString &token, const QByteArray &valuesJson)
{
    // Joined as text, so valuesJson must itself be valid JSON and the token must need no escaping.
    const QByteArray body = "{\"token\":\"" + token.toUtf8() + "\",\"values\":" + valuesJson + "}";
    return exchange(port, rawRequest("POST", "/api/settings", body)).json();
}

} // namespace

class TestTvRemoteApi : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { requireSecretService(); }

    void colourReading_data()
    {
        QTest::addColumn<QJsonValue>("value");
        // An empty optional means that the value is refused.
        QTest::addColumn<std::optional<qint64>>("argb");
        QTest::newRow("#rrggbb gets alpha FF") << QJsonValue("#112233") << std::optional<qint64>(0xFF112233LL);
        QTest::newRow("#aarrggbb as written") << QJsonValue(" #80112233 ") << std::optional<qint64>(0x80112233LL);
        // Unlike the # form, this one gets no opaque alpha: the digits are taken as the whole
        // number, which leaves alpha at 00.
        QTest::newRow("0x without alpha") << QJsonValue("0x112233") << std::optional<qint64>(0x00112233LL);
        QTest::newRow("number in RGB range") << QJsonValue(255) << std::optional<qint64>(0xFF0000FFLL);
        // 16777215 is 0xFFFFFF, the last number still read as plain RGB, so it gains alpha FF.
        QTest::newRow("number text") << QJsonValue("16777215") << std::optional<qint64>(0xFFFFFFFFLL);
        // One more is 0x1000000, which no longer fits in RGB and is kept unchanged as a full ARGB
        // number.
        QTest::newRow("number past RGB range") << QJsonValue(16777216) << std::optional<qint64>(16777216);
        QTest::newRow("five digits") << QJsonValue("#12345") << std::optional<qint64>();
        QTest::newRow("not hex") << QJsonValue("#12345g") << std::optional<qint64>();
        QTest::newRow("word") << QJsonValue("red") << std::optional<qint64>();
        QTest::newRow("null") << QJsonValue(QJsonValue::Null) << std::optional<qint64>();
    }

    void colourReading()
    {
        QFETCH(QJsonValue, value);
        QFETCH(std::optional<qint64>, argb);
        QCOMPARE(tv_remote_values::colour(value), argb);
    }

    void lenientReadings()
    {
        using namespace tv_remote_values;
        // The fallback given is the opposite of the expected reading, in this loop and the next,
        // so a word that is not recognised cannot pass by accident.
        for (const char *t : {"true", " YES ", "y", "1"})
            QVERIFY2(lenientBool(QJsonValue(t), false), t);
        for (const char *f : {"false", "No", "n", "0"})
            QVERIFY2(!lenientBool(QJsonValue(f), true), f);
        QVERIFY(lenientBool(QJsonValue(2), false));
        QVERIFY(!lenientBool(QJsonValue(0), true));
        // An unknown word gives the fallback.
        QVERIFY(lenientBool(QJsonValue("maybe"), true));
        QVERIFY(!lenientBool(QJsonValue(QJsonArray{1}), false));
        QCOMPARE(number(QJsonValue(" 1.5 ")), std::optional<double>(1.5));
        // NaN is not equal to itself, so it needs isnan instead of a comparison.
        QVERIFY(std::isnan(*number(QJsonValue("NaN"))));
        QVERIFY(std::isinf(*number(QJsonValue("Infinity"))));
        QVERIFY(!number(QJsonValue("abc")));
        QVERIFY(!number(QJsonValue(true)));
        QCOMPARE(asText(QJsonValue(7)), QStringLiteral("7"));
        QCOMPARE(asText(QJsonValue(QJsonValue::Null)), QString());
        // Delays are held between 500 and 15000 ms. Text that is no number and fractions such as
        // 3000.5 give the default of 5000 instead of being rounded.
        QCOMPARE(TvRemoteApi::delayTimeoutMs(QJsonValue(100)), 500);
        QCOMPARE(TvRemoteApi::delayTimeoutMs(QJsonValue(60000)), 15000);
        QCOMPARE(TvRemoteApi::delayTimeoutMs(QJsonValue("soon")), 5000);
        QCOMPARE(TvRemoteApi::delayTimeoutMs(QJsonValue(3000.5)), 5000);
        QCOMPARE(TvRemoteApi::delayTimeoutMs(QJsonValue(" 3000 ")), 3000);
        // The brace inside a string, the escaped quote and the nested "q" must not upset the scan,
        // and the outer "a" and "c" must not be listed. Only the direct members of "values" count,
        // in the order written.
        QCOMPARE(memberOrder("{\"a\":1,\"values\":{\"z\":[1,{\"q\":\"}\"}],\"b\":\"x\\\"y\",\"a\":2},\"c\":3}", u"values"),
                 (QStringList{"z", "b", "a"}));
    }

    void baseAddressForWebDavAndPlex_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("scheme");
        QTest::addColumn<QString>("built"); // empty: none
        QTest::newRow("bare host, http, port") << "nas.local" << "8080" << "http" << "http://nas.local:8080/";
        // An unreadable port leaves the address's own 5006 in place.
        QTest::newRow("port text not a number") << "https://nas.local:5006/dav" << "abc" << "https"
                                                << "https://nas.local:5006/dav";
        QTest::newRow("port zero ignored") << "nas.local" << "0" << "https" << "https://nas.local/";
        // The scheme written in the address wins over the separate https.
        QTest::newRow("query and fragment dropped") << "http://h/p?x=1#f" << "" << "https" << "http://h/p";
        QTest::newRow("no host") << "http://" << "" << "http" << "";
        QTest::newRow("blank") << "  " << "80" << "http" << "";
    }

    void baseAddressForWebDavAndPlex()
    {
        QFETCH(QString, address);
        QFETCH(QString, port);
        QFETCH(QString, scheme);
        QFETCH(QString, built);
        const auto uri = TvRemoteApi::buildBaseUri(address, port, scheme);
        QCOMPARE(uri ? uri->toString() : QString(), built);
    }

    void routesFromTheForm()
    {
        // One of three entries survives: the first takes its trimmed url as its name, the number
        // is skipped, and the entry with a blank url is dropped.
        const QJsonArray routes{QJsonObject{{"name", ""}, {"url", "  http://a.example:8096  "}}, 5,
                                QJsonObject{{"name", "b"}, {"url", " "}}};
        const QList<CustomDomain> read = TvRemoteApi::readCustomDomains(routes);
        QCOMPARE(read.size(), 1);
        QCOMPARE(read[0].name, QStringLiteral("http://a.example:8096"));
        QCOMPARE(read[0].url, QStringLiteral("http://a.example:8096"));
        QVERIFY(TvRemoteApi::readCustomDomains(QJsonObject{}).isEmpty());
    }

    void addServerRefusals_data()
    {
        QTest::addColumn<QJsonObject>("body");
        QTest::addColumn<QString>("error");
        QTest::newRow("no address") << QJsonObject{{"type", "emby"}, {"username", "u"}} << "missing baseUrl";
        // No type is sent here, and the user name is still required; spaces alone count as
        // missing.
        QTest::newRow("emby without user") << QJsonObject{{"baseUrl", "h"}, {"username", "  "}} << "missing username";
        QTest::newRow("webdav without user") << QJsonObject{{"type", "WebDAV"}, {"baseUrl", "h"}} << "missing username";
        // For this type the token travels in the password field.
        QTest::newRow("plex, blank token") << QJsonObject{{"type", "PLEX"}, {"baseUrl", "h"}, {"password", "   "}}
                                           << "missing token";
        // The user name is present, so the refusal comes from the address, which has no host.
        QTest::newRow("webdav, bad address") << QJsonObject{{"type", "webdav"}, {"baseUrl", "http://"}, {"username", "u"}}
                                             << "invalid url";
    }

    void addServerRefusals()
    {
        QFETCH(QJsonObject, body);
        QFETCH(QString, error);
        RemoteFixture f;
        const QJsonObject answer = await(TvRemoteApi::addServer(f.state.get(), body));
        // The default of true makes an answer without "ok" fail here as well.
        QCOMPARE(answer.value(u"ok").toBool(true), false);
        QCOMPARE(answer.value(u"error").toString(), error);
        QCOMPARE(f.state->savedServerCount(), 0);
        // The form is faulty too, yet the missing state is what gets reported, so the state is
        // tested before the form.
        QCOMPARE(await(TvRemoteApi::addServer(nullptr, body)).value(u"error").toString(), u"app not ready");
    }

    void addServerSavesAndActivatesAsAsked()
    {
        // Nothing is played in this test, so no clips are made.
        DemoMediaServer demo({.makeClips = false});
        RemoteFixture f;
        const quint16 port = f.start();
        const QUrl base = demo.baseUrl();
        // Host and port only; the scheme is sent as a field of its own.
        const QString address = base.host() + u':' + QString::number(base.port());

        // "activate" is sent as the word "no", so this also covers the lenient reading of
        // booleans.
        QJsonObject form{{"type", "emby"}, {"baseUrl", address}, {"scheme", "http"}, {"username", demo.username()},
                         {"password", demo.password()}, {"displayName", "Quiet"}, {"activate", "no"}};
        QCOMPARE(post(port, f.token(), "/api/addServer", form), (QJsonObject{{"ok", true}}));
        QCOMPARE(f.state->savedServerCount(), 1);
        QVERIFY(!f.state->activeServerId());

        form["displayName"] = "Active";
        // Without the member the new server becomes the active one: activating is the default.
        form.remove(QStringLiteral("activate"));
        form["customDomains"] = QJsonArray{QJsonObject{{"name", "spare"}, {"url", "http://127.0.0.1:9/"}}};
        QCOMPARE(post(port, f.token(), "/api/addServer", form), (QJsonObject{{"ok", true}}));
        QVERIFY(f.state->activeServerId());
        QCOMPARE(f.state->activeServer()->name, QStringLiteral("Active"));
        QVERIFY(f.state->serverEditor().customDomainsOfServer(*f.state->activeServerId()).contains(
            CustomDomain{QStringLiteral("spare"), QStringLiteral("http://127.0.0.1:9/")}));

        const QJsonObject info = exchange(port, rawRequest("GET", "/api/info?token=" + f.token().toUtf8())).json();
        QCOMPARE(info.value(u"server").toObject().value(u"activeServerName").toString(), u"Active");

        // A failed login is answered with the state's error.
        form["password"] = "wrong";
        const QJsonObject failed = post(port, f.token(), "/api/addServer", form);
        QCOMPARE(failed.value(u"ok").toBool(true), false);
        QVERIFY(!failed.value(u"error").toString().isEmpty());
    }

    void infoWithoutActiveServerAnswersNulls()
    {
        RemoteFixture f;
        const quint16 port = f.start();
        const QJsonObject info = exchange(port, rawRequest("GET", "/api/info?token=" + f.token().toUtf8())).json();
        QCOMPARE(info.value(u"ok").toBool(), true);
        QCOMPARE(info.value(u"app").toObject().value(u"name").toString(), u"Tavimo");
        QVERIFY(info.value(u"app").toObject().value(u"version").toString().contains(u'+'));
        // isNull is false for an undefined value, so this shows that each member is present and
        // holds null, not that it was left out.
        for (const char *member : {"activeServerId", "activeServerName", "activeServerBaseUrl"})
            QVERIFY(info.value(u"server").toObject().value(QLatin1String(member)).isNull());
    }

    void settingsReadOnThisPlatform()
    {
        RemoteFixture f;
        // The proxy service is one shared instance, so it is pointed at this fixture's store
        // before the server starts.
        BuiltInProxyService::instance().setSettingsStore(f.store.get());
        const quint16 port = f.start();
        const QJsonObject answer =
            exchange(port, rawRequest("GET", "/api/settings?token=" + f.token().toUtf8())).json();
        const QJsonObject values = answer.value(u"values").toObject();
        QCOMPARE(values.value(u"builtInProxySupported").toBool(true), false);
        const QJsonObject status = values.value(u"builtInProxyStatus").toObject();
        QCOMPARE(status.value(u"state").toString(), u"unsupported");
        QCOMPARE(status.value(u"installed").toBool(true), false);
        QCOMPARE(status.value(u"running").toBool(true), false);
        QCOMPARE(values.value(u"tvBuiltInProxyProxyNodes").toArray(), QJsonArray());
        QCOMPARE(values.value(u"tvBackgroundMode").toString(), u"none");
        // Reading index 3 makes the order of the options part of what is tested.
        QCOMPARE(answer.value(u"options").toObject().value(u"tvBackgroundMode").toArray().at(3).toObject(),
                 (QJsonObject{{"id", "random"}, {"label", "随机 API"}}));
        // The same limits apply when a setting is changed: further down, a scale of 5 is stored as
        // 2.
        QCOMPARE(answer.value(u"constraints").toObject().value(u"uiScaleFactor").toObject(),
                 (QJsonObject{{"min", 0.25}, {"max", 2.0}, {"step", 0.05}}));
    }

    void settingsChanges_data()
    {
        QTest::addColumn<QByteArray>("values");
        QTest::addColumn<QString>("error"); // empty: ok
        // Comma-separated name=value pairs that the settings must show afterwards; when empty,
        // only the answer is tested.
        QTest::addColumn<QString>("check");

        QTest::newRow("scale from text") << QByteArray("{\"uiScaleFactor\":\"1.5\"}") << "" << "scale=1.5";
        QTest::newRow("scale clamped") << QByteArray("{\"uiScaleFactor\":5}") << "" << "scale=2";
        // The text sent is Infinity. It reads as a number, so it is clamped to the upper limit of
        // 2 and not refused.
        QTest::newRow("scale NaN text") << QByteArray("{\"uiScaleFactor\":\"Infinity\"}") << "" << "scale=2";
        QTest::newRow("scale not a number") << QByteArray("{\"uiScaleFactor\":\"big\"}") << "invalid uiScaleFactor"
                                            << "scale=1";
        // 4279312947 is 0xFF112233, while the 0x form in the next row stays without alpha: 1122867
        // is 0x00112233.
        QTest::newRow("colour #rrggbb") << QByteArray("{\"tvBackgroundColor\":\"#112233\"}") << ""
                                        << "colour=4279312947";
        QTest::newRow("colour 0x") << QByteArray("{\"tvBackgroundColor\":\"0x112233\"}") << "" << "colour=1122867";
        // The refused value leaves the colour as it was: 4278913803 is 0xFF0B0B0B.
        QTest::newRow("colour five digits") << QByteArray("{\"tvBackgroundColor\":\"#12345\"}")
                                            << "invalid tvBackgroundColor" << "colour=4278913803";
        QTest::newRow("mode in capitals") << QByteArray("{\"tvBackgroundMode\":\" SOLID \"}") << "" << "mode=solid";
        QTest::newRow("mode random bumps") << QByteArray("{\"tvBackgroundMode\":\"random\"}") << ""
                                           << "mode=random,nonce=1";
        // The trailing space makes a second JSON member that is read as the same key, so both
        // values go through one request. Neither is refused, and the mode ends as none.
        QTest::newRow("mode other") << QByteArray("{\"tvBackgroundMode\":\"image\",\"tvBackgroundMode \":\"video\"}")
                                    << "" << "mode=none";
        // Booleans are not refused: an unknown word keeps the current value, unlike the scale
        // above.
        QTest::newRow("danmaku not a word") << QByteArray("{\"danmakuEnabled\":\"perhaps\"}") << "" << "danmaku=1";
        // Entries are applied in the order written. The first is kept, the second is refused under
        // its trimmed name, and the third is never reached, so a refusal does not roll back what
        // came before it.
        QTest::newRow("refusal stops later entries")
            << QByteArray("{\"autoSkipIntro\":true,\"whatever \":1,\"preloadEnabled\":true}") << "unknown key: whatever"
            << "skip=1,preload=0";
        QTest::newRow("opacity") << QByteArray("{\"tvBackgroundOpacity\":\"x\"}") << "invalid tvBackgroundOpacity"
                                 << "";
        QTest::newRow("blur clamped") << QByteArray("{\"tvBackgroundBlurSigma\":99}") << "" << "blur=30";
        QTest::newRow("node select blank") << QByteArray("{\"tvBuiltInProxyProxyNodeSelect\":\" \"}")
                                           << "missing proxy node" << "";
        // The first entry adds the line and the second finds nothing new to add, which is what
        // brings the error.
        QTest::newRow("media line nothing new")
            << QByteArray("{\"tvBuiltInProxyMediaServerLineAdd\":\"emby.example.com\",\"tvBuiltInProxyMediaServerLineAdd \":\"emby.example.com\"}")
            << "no valid media server lines" << "";
        QTest::newRow("proxy switch-on fails and is undone") << QByteArray("{\"tvBuiltInProxyEnabled\":true}")
                                                             << "仅 Android TV 支持" << "proxy=0";
    }

    void settingsChanges()
    {
        QFETCH(QByteArray, values);
        QFETCH(QString, error);
        QFETCH(QString, check);
        RemoteFixture f;
        BuiltInProxyService::instance().setSettingsStore(f.store.get());
        // The shared instance outlives each row's fixture, so lines left by an earlier row would
        // change what counts as new.
        BuiltInProxyService::instance().clearMediaServerLines();
        const quint16 port = f.start();
        const QJsonObject answer = postValues(port, f.token(), values);
        QCOMPARE(answer.value(u"ok").toBool(), error.isEmpty());
        // Matched as a part of the text, since the message may say more than the row gives.
        if (!error.isEmpty())
            QVERIFY2(answer.value(u"error").toString().contains(error), qPrintable(answer.value(u"error").toString()));
        // No row touches the remote's own switch, so the answer must not announce a stop.
        QVERIFY(!answer.contains(u"stopTvRemote"));

        QTest::qWait(20); // undo steps run without the answer waiting for them
        const AppSettings &s = f.state->settings();
        // A snapshot taken once after the short wait. Numbers are compared as text, so a scale of
        // 2.0 reads "2".
        const QHash<QString, QString> now{
            {"scale", QString::number(s.uiScaleFactor)},
            {"colour", QString::number(s.tvBackgroundColor)},
            {"mode", toId(s.tvBackgroundMode)},
            {"nonce", QString::number(s.tvBackgroundRandomNonce)},
            {"danmaku", QString::number(int(s.danmakuEnabled))},
            {"skip", QString::number(int(s.autoSkipIntro))},
            {"preload", QString::number(int(s.preloadEnabled))},
            {"blur", QString::number(s.tvBackgroundBlurSigma)},
            {"proxy", QString::number(int(s.tvBuiltInProxyEnabled))},
        };
        for (const QString &pair : check.split(u',', Qt::SkipEmptyParts)) {
            const QString key = pair.section(u'=', 0, 0);
            QVERIFY2(QTest::qWaitFor([&] {
                         const AppSettings &t = f.state->settings();
                         // Only the proxy is read afresh on each try, because undoing its failed
                         // switch-on may finish after the snapshot was taken.
                         if (key == u"proxy")
                             return QString::number(int(t.tvBuiltInProxyEnabled)) == pair.section(u'=', 1);
                         return now.value(key) == pair.section(u'=', 1);
                     }),
                     qPrintable(pair + u" but " + now.value(key)));
        }
    }

    // Some phones' text encoders start the body with a UTF-8 byte order mark.
    void settingsBodyWithByteOrderMark()
    {
        RemoteFixture f;
        const quint16 port = f.start();
        // Shows that the setting starts off, so finding it on later proves that the request
        // changed it.
        QVERIFY(!f.state->settings().autoSkipIntro);
        const QByteArray body = "\xEF\xBB\xBF{\"token\":\"" + f.token().toUtf8()
            + "\",\"values\":{\"autoSkipIntro\":true,\"preloadEnabled\":true}}";
        const RawResponse r = exchange(port, rawRequest("POST", "/api/settings", body));
        QCOMPARE(r.status, 200);
        QCOMPARE(r.json().value(u"ok").toBool(), true);
        QVERIFY(QTest::qWaitFor([&] { return f.state->settings().autoSkipIntro && f.state->settings().preloadEnabled; }));
    }

    void switchingTheRemoteOffStopsItAfterTheAnswer_data()
    {
        QTest::addColumn<QByteArray>("values");
        QTest::addColumn<bool>("ok");
        QTest::newRow("off") << QByteArray("{\"tvRemoteEnabled\":false}") << true;
        // The word "no" reads as false. The later refusal makes the answer fail, yet the remote
        // still stops.
        QTest::newRow("off, then a refusal") << QByteArray("{\"tvRemoteEnabled\":\"no\",\"uiScaleFactor\":\"x\"}") << false;
        // Even a request to switch the remote on ends with it stopped when the proxy in the same
        // request fails.
        QTest::newRow("on with a failing proxy") << QByteArray("{\"tvRemoteEnabled\":true,\"tvBuiltInProxyEnabled\":1}")
                                                 << false;
    }

    void switchingTheRemoteOffStopsItAfterTheAnswer()
    {
        QFETCH(QByteArray, values);
        QFETCH(bool, ok);
        RemoteFixture f;
        // Turned on first, so that the false expected at the end is a real change.
        await(f.state->tvSettings().setTvRemoteEnabled(true));
        const quint16 port = f.start();
        // Created after start(), so the single signal expected below belongs to the stop alone.
        QSignalSpy changed(f.remote.get(), &TvRemoteService::changed);
        const QJsonObject answer = postValues(port, f.token(), values);
        QCOMPARE(answer.value(u"ok").toBool(), ok);
        // The answer has to arrive over the connection of the server that is about to stop, so it
        // announces the stop and the shutdown is waited for afterwards.
        QCOMPARE(answer.value(u"stopTvRemote").toBool(), true);
        QVERIFY(QTest::qWaitFor([&] { return !f.remote->isRunning(); }, 10000));
        QCOMPARE(changed.size(), 1);
        QVERIFY(QTest::qWaitFor([&] { return !f.state->settings().tvRemoteEnabled; }));
        // The stored value is tested besides the one in memory, since it is what a later load
        // would read.
        QCOMPARE(f.store->getBool(QStringLiteral("tvRemoteEnabled_v1")), std::optional<bool>(false));
        QVERIFY(!f.state->settings().tvBuiltInProxyEnabled);
    }

    void singleKeyAndValueChangesOneSetting()
    {
        RemoteFixture f;
        const quint16 port = f.start();
        // The short form with one key and one value, in which spaces around the key are ignored
        // and "yes" reads as true.
        QCOMPARE(post(port, f.token(), "/api/settings", {{"key", " forceRemoteControlKeys "}, {"value", "yes"}}),
                 (QJsonObject{{"ok", true}}));
        QVERIFY(f.state->settings().forceRemoteControlKeys);
        QCOMPARE(post(port, f.token(), "/api/settings", {{"key", "tvRemoteEnabled"}, {"value", true}}),
                 (QJsonObject{{"ok", true}}));
        QVERIFY(f.remote->isRunning()); // only confirms the running server
    }
};

// The moc include that follows is needed because the Q_OBJECT class is defined in this source and
// not in a header.
QTEST_MAIN(TestTvRemoteApi)
#include "tst_tv_remote_api.moc"
