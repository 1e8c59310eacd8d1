/*
 * Exercises the built-in proxy service on a platform where it cannot run, together with the parts
 * that work without a running core. Status, routing, rule parsing, stored settings and diagnostics
 * are checked on the service itself. The controller client is driven through static functions that
 * take a base URL, so a fake HTTP server can answer in place of the real controller. Asynchronous
 * calls go through await, which hands back the result or rethrows the failure.
 */
#include "streams/built_in_proxy/built_in_proxy_service.h"
#include "await.h"
#include "core/errors.h"
#include "core/settings_store.h"
#include "fake_http_server.h"
#include "server_api/network/tavimo_http_client_factory.h"
#include "temp_app_dirs.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace tavimo;
using namespace tavimo::test;
using namespace std::chrono_literals;

class TestBuiltInProxy : public QObject
{
    Q_OBJECT
private slots:
    void unsupportedHere()
    {
        // Declared before the service so that it outlives it; the last check looks for files below
        // its data directory.
        TempAppDirs dirs;
        BuiltInProxyService service;
        QCOMPARE(service.status().state, BuiltInProxyState::Unsupported);
        QCOMPARE(service.status().message, QStringLiteral("仅 Android TV 支持"));
        QCOMPARE(service.status().mixedPort, 7890);
        QCOMPARE(service.status().controllerPort, 9090);
        QVERIFY(!service.status().lastError);

        // The spy starts after construction, so the counts below cover just the calls made from
        // here on.
        QSignalSpy changed(&service, &BuiltInProxyService::statusChanged);
        // Starting and installing must fail with the same message. QFAIL returns from the test, so
        // a call that succeeds by mistake cannot reach the checks after the loop.
        for (auto attempt : {0, 1}) {
            try {
                if (attempt == 0)
                    await(service.start());
                else
                    await(service.installFromFile(QStringLiteral("/nonexistent/core")));
                QFAIL("expected a state error");
            } catch (const StateError &e) {
                QCOMPARE(e.message(), QStringLiteral("仅 Android TV 支持"));
            }
        }
        // One signal for each failed call: the state stays Unsupported, but the error text is
        // published through the status.
        QCOMPARE(changed.count(), 2);
        QCOMPARE(service.status().lastError, std::optional<QString>(QStringLiteral("仅 Android TV 支持")));
        QCOMPARE(service.status().state, BuiltInProxyState::Unsupported);
        QVERIFY(!TavimoHttpClientFactory::proxyOverride());
        // Stopping must not throw even though nothing was started, and it still announces a status
        // change, the third.
        await(service.stop());
        QCOMPARE(changed.count(), 3);
        // Nothing was created on disk by the status work.
        QVERIFY(!QFileInfo::exists(dirs.dataHome() + "/tst_built_in_proxy/built_in_proxy/config.yaml"));
    }

    void routingRule_data()
    {
        QTest::addColumn<QString>("uri");
        QTest::addColumn<bool>("proxied");
        QTest::newRow("ftp") << "ftp://files.example.com/a" << false;
        QTest::newRow("file") << "file:///a" << false;
        QTest::newRow("localhost") << "http://localhost/a" << false;
        QTest::newRow("loopback v4") << "http://127.0.0.1/a" << false;
        QTest::newRow("10/8") << "http://10.1.2.3/a" << false;
        QTest::newRow("172.16") << "http://172.16.0.1/a" << false;
        QTest::newRow("172.31 edge") << "http://172.31.255.255/a" << false;
        QTest::newRow("192.168") << "http://192.168.1.10/a" << false;
        QTest::newRow("link local") << "http://169.254.3.4/a" << false;
        QTest::newRow("172.32") << "http://172.32.0.1/a" << true;
        QTest::newRow("public v4") << "http://8.8.8.8/a" << true;
        // The direct rule knows loopback as a name and as IPv4; the IPv6 form takes the proxy
        // here, unlike in resolvePlaybackHttpProxyForUri, whose test expects no proxy for it.
        QTest::newRow("ipv6 loopback is proxied") << "http://[::1]/a" << true;
        QTest::newRow("host name") << "https://media.example.com/a" << true;
    }
    void routingRule()
    {
        QFETCH(QString, uri);
        QFETCH(bool, proxied);
        QCOMPARE(BuiltInProxyService::proxyUrlForUri(QUrl(uri)).has_value(), proxied);
        // The optional is dereferenced just for rows that expect a proxy, as reading an empty one
        // is undefined.
        if (proxied)
            QCOMPARE(*BuiltInProxyService::proxyUrlForUri(QUrl(uri)), QStringLiteral("http://127.0.0.1:7890"));
        // The resolver must agree with proxyUrlForUri for the same address, but answers in the
        // text form of proxy auto-config results.
        QCOMPARE(BuiltInProxyService::httpProxyResolver(QUrl(uri)),
                 proxied ? QStringLiteral("PROXY 127.0.0.1:7890") : QStringLiteral("DIRECT"));
    }

    void normalizeRules_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("rule"); // empty: none
        // Scheme, port and path are dropped and the host is put in lower case.
        QTest::newRow("url with port and path") << "https://Media.Example.com:8920/web/index.html" << "domain:media.example.com";
        QTest::newRow("wildcard, capitals, trailing dot") << "*.Example.COM." << "domain:example.com";
        // A single address is written as a network of one host, hence the /32.
        QTest::newRow("ipv4") << "203.0.113.7" << "ip:203.0.113.7/32";
        QTest::newRow("ipv4 with prefix") << "10.0.0.0/24" << "ip:10.0.0.0/24";
        QTest::newRow("prefix 33 read as url") << "10.0.0.1/33" << "ip:10.0.0.1/32";
        QTest::newRow("blank inside") << "a b.com" << "";
        QTest::newRow("comma inside") << "a.com,b.com" << "";
        QTest::newRow("ipv6") << "2001:db8::1" << "";
        QTest::newRow("empty") << "   " << "";
    }
    void normalizeRules()
    {
        QFETCH(QString, line);
        QFETCH(QString, rule);
        // An absent rule is turned into an empty string to match the empty cells of the table.
        QCOMPARE(BuiltInProxyService::normalizeMediaServerLine(line).value_or(QString()), rule);
    }

    void storedSettings()
    {
        QTemporaryDir dir;
        // The service is given a pointer to the store, so the store is declared first and
        // destroyed last.
        SettingsStore store(dir.path() + "/settings.json");
        BuiltInProxyService service;
        service.setSettingsStore(&store);
        // Mixes both kinds of line ending. "bad line" has a blank inside and is dropped, which
        // leaves three rules.
        const QString text = QStringLiteral("b.example.com\r\n10.0.0.0/24\nbad line\na.example.com\n");
        QCOMPARE(service.addMediaServerLinesFromText(text), 3);
        // The return value counts new rules, so the same text adds none the second time.
        QCOMPARE(service.addMediaServerLinesFromText(text), 0);
        // The list comes back sorted, not in the order of the text, where b stood before a.
        QCOMPARE(service.mediaServerLines(),
                 (QStringList{"domain:a.example.com", "domain:b.example.com", "ip:10.0.0.0/24"}));
        QCOMPARE(BuiltInProxyService::mediaServerLineForDisplay(" ip:10.0.0.0/24 "), QStringLiteral("10.0.0.0/24"));
        QCOMPARE(BuiltInProxyService::mediaServerLineForDisplay("domain:a.example.com"), QStringLiteral("a.example.com"));
        service.clearMediaServerLines();
        // Clearing removes the key itself instead of storing an empty list; a blank subscription
        // URL below does the same.
        QVERIFY(!store.contains("tvBuiltInProxyMediaServerLines_v1"));

        service.setSubscriptionUrl("  https://sub.example.com/x  ");
        QCOMPARE(service.subscriptionUrl(), QStringLiteral("https://sub.example.com/x"));
        service.setSubscriptionUrl("  ");
        QVERIFY(!store.contains("tvBuiltInProxySubscriptionUrl_v1"));
        QCOMPARE(service.subscriptionUrl(), QString());
        service.setExcludeHighMultiplierNodesEnabled(true);
        QCOMPARE(store.getBool("tvBuiltInProxyExcludeHighMultiplierNodes_v1"), true);
    }

    void controllerIsNeverCalledHere()
    {
        BuiltInProxyService service;
        QVERIFY(!await(service.fetchProxyGroupState()));
        // The batch gives one entry for each name, in the order asked and trimmed, with an empty
        // delay when no core is running.
        const auto batch = await(service.fetchProxyDelayMsBatch({"a", "b", " c "}, 5s, {}));
        QCOMPARE(batch.size(), 3);
        QCOMPARE(batch[2].first, QStringLiteral("c"));
        for (const auto &[name, delay] : batch)
            QVERIFY(!delay);
        // The name is checked before the state of the core: a blank name reports the name error
        // although the core is not running either.
        for (const auto &[name, message] : QList<std::pair<QString, QString>>{{"  ", "proxy name is empty"},
                                                                              {"HK 01", "mihomo is not running"}}) {
            try {
                await(service.selectProxyInGroup(name));
                QFAIL("expected a failure");
            } catch (const StateError &e) {
                QCOMPARE(e.message(), message);
            }
        }
    }

    // The request side of the controller client, against a stand-in controller on loopback.
    void controllerRequests()
    {
        FakeHttpServer controller;
        // Names are trimmed, while the number 5 and the empty string are skipped, so two nodes
        // remain. The blank "now" must be read as no selection.
        controller.on("GET", "/proxies/Proxy",
                      FakeResponse::json(200, "{\"now\":\"  \",\"all\":[\" HK 01 \", 5, \"JP\", \"\"]}"));
        controller.on("PUT", "/proxies/Proxy", FakeResponse::text(400, "bad node"));
        // The fraction is cut off, not rounded: 123.9 gives 123.
        controller.on("GET", "/proxies/HK 01/delay", FakeResponse::json(200, "{\"delay\":123.9}"));
        // A delay of 0 means no measurement and becomes an empty optional.
        controller.on("GET", "/proxies/JP/delay", FakeResponse::json(200, "{\"delay\":0}"));
        const QUrl base = controller.baseUrl();
        // The controller's 800 ms is the product's limit, not the loopback's: a loaded test machine
        // can miss it.
        constexpr auto limit = 30s;

        const auto group = await(BuiltInProxyService::fetchGroupStateFrom(base, limit));
        QVERIFY(group);
        QVERIFY(!group->now);
        QCOMPARE(group->all, (QStringList{"HK 01", "JP"}));

        try {
            await(BuiltInProxyService::selectInGroupAt(base, "JP", limit));
            QFAIL("expected a failure");
        } catch (const StateError &e) {
            // The error carries both the status code and the body of the answer, so the
            // controller's own reason reaches the caller.
            QCOMPARE(e.message(), QStringLiteral("select failed: HTTP 400 bad node"));
        }
        QCOMPARE(controller.requests().last().body, QByteArray("{\"name\":\"JP\"}"));

        // The 100 ms asked for is raised to 500 in the query, and the empty test address is
        // replaced by a default https one, percent-encoded. The separate limit bounds the request
        // to the controller itself.
        QCOMPARE(await(BuiltInProxyService::fetchDelayFrom(base, "HK 01", 100ms, {}, limit)), std::optional<int>(123));
        const RecordedRequest delayRequest = controller.requests().last();
        QVERIFY(delayRequest.rawQuery.startsWith("timeout=500&url=https%3A%2F%2F"));
        QVERIFY(delayRequest.rawQuery.endsWith("%2Fgenerate_204"));
        // 60 s is lowered to 15000 ms, the upper bound of the same range.
        QCOMPARE(await(BuiltInProxyService::fetchDelayFrom(base, "JP", 60s, "http://t/x", limit)), std::nullopt);
        QVERIFY(controller.requests().last().rawQuery.startsWith("timeout=15000&"));
    }

    // Whatever answers on the controller's port is read no further than the cap allows.
    void endlessControllerAnswersStopAtTheCap()
    {
        FakeHttpServer controller;
        // 8000 repeats of 7 bytes make about 56 kB of an array that is never closed, so what is
        // read cannot be parsed as a whole answer.
        FakeResponse endless = FakeResponse::json(200, "{\"all\":[" + QByteArray("\"node\",").repeated(8000));
        endless.endless = true;
        controller.on("*", "/proxies/*", endless);
        const QUrl base = controller.baseUrl();
        constexpr auto limit = 30s;
        QCOMPARE(await(BuiltInProxyService::fetchGroupStateFrom(base, limit)), std::nullopt);
        // Counted on the sending side, which can be ahead of what the client has read, so the
        // bound is twice the cap and not the cap itself.
        QVERIFY(controller.endlessBytesSent() < 2 * BuiltInProxyService::maxControllerAnswerBytes);
        QCOMPARE(await(BuiltInProxyService::fetchDelayFrom(base, "HK 01", 100ms, {}, limit)), std::nullopt);
        // Selecting reports the oversized answer as an exception, while the two fetches above
        // return an empty optional.
        QVERIFY_THROWS_EXCEPTION(std::exception, await(BuiltInProxyService::selectInGroupAt(base, "JP", limit)));
        // Three requests have been made by now, so the bound allows two caps for each.
        QVERIFY(controller.endlessBytesSent() < 6 * BuiltInProxyService::maxControllerAnswerBytes);
    }

    void diagnosticsText()
    {
        TempAppDirs dirs;
        BuiltInProxyService service;
        const QString text = await(service.buildDiagnosticsText());
        // The checks below depend on line positions, so adding or moving a line in the text means
        // renumbering them. value gives an empty string past the end, which makes a short text
        // fail a check instead of asserting.
        const QStringList lines = text.split(u'\n');
        QCOMPARE(lines.value(0), QStringLiteral("== Tavimo Built-in Proxy Diagnostics =="));
        QVERIFY(lines.value(1).startsWith(u"time: "));
        QCOMPARE(lines.value(2), QStringLiteral("supported: false"));
        QCOMPARE(lines.value(3), QStringLiteral("state: unsupported"));
        QCOMPARE(lines.value(4), QStringLiteral("message: 仅 Android TV 支持"));
        // The directory differs between runs, so just the two ends of the line are compared.
        QVERIFY(lines.value(7).startsWith(u"config: ") && lines.value(7).endsWith(u"/built_in_proxy/config.yaml (missing)"));
        QCOMPARE(lines.value(11), QStringLiteral("executables:"));
        QVERIFY(lines.value(12).endsWith(u"/built_in_proxy/mihomo (missing)"));
        QCOMPARE(lines.value(13), QStringLiteral("  native: (none)"));
        QCOMPARE(lines.value(14), QStringLiteral("  effective: (none)"));
        QVERIFY(!text.contains(u"logTail"));
    }
};

QTEST_GUILESS_MAIN(TestBuiltInProxy)
#include "tst_built_in_proxy.moc"
