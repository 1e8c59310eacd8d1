/*
 * Drives the remote's web pages in a headless Chromium and checks what they do to the app's state
 * and widgets. The helper class starts the browser, learns its DevTools port from stderr, opens a
 * tab over HTTP and then evaluates JavaScript over that tab's WebSocket, pairing replies with
 * requests by id. The test is one long scenario whose steps build on the servers, active server
 * and focus left by the steps before. Waiting goes through QTest::qWaitFor, which keeps processing
 * events, as the sockets and widgets in this process need.
 */
#include "app/pages/server/server_page.h"
#include "app/pages/server/server_tile.h"
#include "app/services/tv_remote/tv_remote_service.h"

#include "demo_media_server.h"
#include "remote_client.h"
#include "remote_fixture.h"

#include <QApplication>
#include <QJsonArray>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QWebSocket>

using namespace tavimo;
using namespace tavimo::test;

namespace {

// Debian's chromium, headless, driven over its DevTools protocol on loopback. Every host but
// 127.0.0.1 is unresolvable, so the browser sends nothing off the machine.
class HeadlessBrowser
{
public:
    // Blocks until the browser has printed its DevTools address or has failed. The early returns
    // leave m_debugPort at 0, so callers have to check running() before open().
    HeadlessBrowser()
    {
        const QString exe = QStandardPaths::findExecutable(QStringLiteral("chromium"));
        if (exe.isEmpty())
            return;
        m_process.setProgram(exe);
        // Port 0 lets Chromium pick a free port, which is why the address has to be read back from
        // stderr. The temporary profile directory keeps the run apart from the user's own profile.
        m_process.setArguments({QStringLiteral("--headless=new"), QStringLiteral("--no-sandbox"),
                                QStringLiteral("--disable-gpu"), QStringLiteral("--no-first-run"),
                                QStringLiteral("--no-default-browser-check"),
                                QStringLiteral("--disable-background-networking"),
                                QStringLiteral("--disable-component-update"), QStringLiteral("--disable-sync"),
                                QStringLiteral("--disable-extensions"),
                                QStringLiteral("--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1"),
                                QStringLiteral("--remote-debugging-address=127.0.0.1"),
                                QStringLiteral("--remote-debugging-port=0"),
                                u"--user-data-dir=" + m_profile.path(), QStringLiteral("about:blank")});
        m_process.start();
        QString browserWs;
        QByteArray err;
        // Output may arrive in pieces, so it is collected in err and searched again as a whole. An
        // exited process also ends the wait, so a browser that dies at once does not cost the full
        // 30 seconds.
        QTest::qWaitFor([&] {
            err += m_process.readAllStandardError();
            const auto match = QRegularExpression(QStringLiteral("DevTools listening on (ws://\\S+)"))
                                   .match(QString::fromUtf8(err));
            if (match.hasMatch())
                browserWs = match.captured(1);
            return !browserWs.isEmpty() || m_process.state() == QProcess::NotRunning;
        }, 30000);
        if (browserWs.isEmpty())
            return;
        // Only the port is kept from this address, because open() attaches to the endpoint of a
        // single tab instead.
        const QUrl ws(browserWs);
        m_debugPort = ws.port();
        // Connected once, since m_socket is reused for later tabs. Messages without an id are
        // DevTools events and are dropped; replies wait in m_results until evaluate() takes them.
        QObject::connect(&m_socket, &QWebSocket::textMessageReceived, [this](const QString &text) {
            const QJsonObject message = QJsonDocument::fromJson(text.toUtf8()).object();
            if (message.contains(u"id"))
                m_results.insert(message.value(u"id").toInt(), message);
        });
    }
    ~HeadlessBrowser()
    {
        m_socket.close();
        m_process.terminate();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
    }

    // Stays false when no executable was found or no address was printed, as the port then keeps
    // its initial 0.
    bool running() const { return m_debugPort > 0; }

    // Opens a page in a new tab and attaches to it.
    bool open(const QUrl &url)
    {
        QNetworkAccessManager nam;
        // The page's encoded URL forms the whole query of /json/new, its own "?token=" part
        // included. The request below is a PUT because current Chromium does not accept GET here.
        QNetworkRequest request(QUrl(u"http://127.0.0.1:" + QString::number(m_debugPort) + u"/json/new?"
                                     + QString::fromUtf8(url.toEncoded())));
        QNetworkReply *reply = nam.put(request, QByteArray());
        if (!QTest::qWaitFor([&] { return reply->isFinished(); }, 15000))
            return false;
        const QString pageWs =
            QJsonDocument::fromJson(reply->readAll()).object().value(u"webSocketDebuggerUrl").toString();
        reply->deleteLater();
        if (pageWs.isEmpty())
            return false;
        // One tab is attached at a time. The earlier tab stays open in the browser; only the
        // connection moves. The id counter is not reset, so a reply from the earlier tab cannot
        // pass for a new one.
        m_socket.close();
        m_socket.open(QUrl(pageWs));
        return QTest::qWaitFor([&] { return m_socket.state() == QAbstractSocket::ConnectedState; }, 15000);
    }

    // The value of a JavaScript expression in the page (promises awaited).
    QJsonValue evaluate(const QString &expression)
    {
        const int id = ++m_nextId;
        // returnByValue makes DevTools send the result as plain JSON instead of a handle to an
        // object in the page.
        m_socket.sendTextMessage(QJsonDocument(QJsonObject{{"id", id},
                                                           {"method", "Runtime.evaluate"},
                                                           {"params", QJsonObject{{"expression", expression},
                                                                                  {"returnByValue", true},
                                                                                  {"awaitPromise", true}}}})
                                     .toJson(QJsonDocument::Compact));
        // A timeout gives Undefined, and so does an expression whose value is undefined. Callers
        // that must tell these apart need an expression with a defined result.
        if (!QTest::qWaitFor([&] { return m_results.contains(id); }, 15000))
            return QJsonValue::Undefined;
        // The first "result" is the protocol's envelope, the second the evaluated object:
        // {"id":3,"result":{"result":{"value":"sent"}}} yields "sent". take() also removes the
        // entry.
        return m_results.take(id).value(u"result").toObject().value(u"result").toObject().value(u"value");
    }

    // Evaluates the expression again on each poll and looks for expected anywhere in the result. A
    // result that is not a string counts as empty text. One evaluation may itself wait 15 seconds,
    // so the total can exceed timeoutMs.
    bool waitForText(const QString &expression, const QString &expected, int timeoutMs = 20000)
    {
        return QTest::qWaitFor([&] { return evaluate(expression).toString().contains(expected); }, timeoutMs);
    }

private:
    // Declared before m_process and so destroyed after it: the directory is removed only once the
    // process object is gone.
    QTemporaryDir m_profile;
    QProcess m_process;
    int m_debugPort = 0;
    QWebSocket m_socket;
    int m_nextId = 0;
    QHash<int, QJsonObject> m_results;
};

// Turns text into a JavaScript string literal with its quotes and escapes. The text is wrapped in
// an array because QJsonDocument takes only arrays and objects; the brackets are then cut off, so
// ["a\"b"] becomes "a\"b".
QString jsString(const QString &text)
{
    return QString::fromUtf8(QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact)).mid(1).chopped(1);
}

QString fillForm(const QList<std::pair<QString, QString>> &fields, bool activate)
{
    QString js;
    // Values are escaped by jsString(), but ids are inserted as they are, so they must be plain
    // element ids.
    for (const auto &[id, value] : fields)
        js += u"document.getElementById('" + id + u"').value = " + jsString(value) + u";";
    js += u"document.getElementById('activate').checked = " + (activate ? QStringLiteral("true") : QStringLiteral("false")) + u";";
    // The trailing 'sent' is the value of the whole script. It shows that all elements were found
    // and the click was made, not that the server accepted the form.
    js += u"document.getElementById('submit').click(); 'sent'";
    return js;
}

} // namespace

class TestTvRemoteBrowser : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { requireSecretService(); }

    // A phone adds the demo server through the form page, then moves the focus on the TV's
    // server page from the remote pad page.
    void phoneAddsServerAndDrivesFocus()
    {
        DemoMediaServer demo({.makeClips = false});
        RemoteFixture f;
        ServerPageServices services = ServerPageServices::forApp(*f.state);
        // Set before the page is built, since the services are handed over in its constructor.
        services.tvMode = true;
        ServerPage page(services, true);
        page.resize(900, 600);
        page.show();
        // The focus checks further down depend on this: hasFocus() is true only for a widget in
        // the active window.
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        QApplication::setActiveWindow(&page);
        QCOMPARE(page.emptyLabel()->text(), QStringLiteral("还没有服务器，请用手机扫码右侧二维码添加。"));

        const quint16 port = f.start();
        HeadlessBrowser browser;
        QVERIFY2(browser.running(), "chromium did not start (scripts/install-deps installs it)");
        const QString base = u"http://127.0.0.1:" + QString::number(port);
        QVERIFY(browser.open(QUrl(base + u"/?token=" + f.token())));
        // open() returns once the DevTools socket is connected, which says nothing about the page.
        // Waiting for the status text keeps the script from filling in a form that is not loaded
        // yet.
        QVERIFY(browser.waitForText(QStringLiteral("document.getElementById('status').textContent"),
                                    QStringLiteral("Tavimo 1.")));

        const QUrl demoUrl = demo.baseUrl();
        const QString address = demoUrl.host() + u':' + QString::number(demoUrl.port());
        // Inserted as HTML, the image would fail to load and its onerror would set window.pwned,
        // which is looked at further down.
        const QString markup = QStringLiteral("<img src=x onerror=\"window.pwned=1\"><b>Den</b>");
        // The first server stays inactive; the second, named with markup, becomes the active one.
        QCOMPARE(browser.evaluate(fillForm({{"type", "emby"}, {"baseUrl", address}, {"scheme", "http"},
                                            {"username", demo.username()}, {"password", demo.password()},
                                            {"displayName", "Living room"}},
                                           false))
                     .toString(),
                 QStringLiteral("sent"));
        QVERIFY(browser.waitForText(QStringLiteral("document.getElementById('log').textContent"),
                                    QStringLiteral("成功：已添加")));
        QVERIFY(QTest::qWaitFor([&] { return f.state->savedServerCount() == 1; }));
        QVERIFY(!f.state->activeServerId());
        browser.evaluate(fillForm({{"type", "jellyfin"}, {"baseUrl", address}, {"scheme", "http"},
                                   {"username", demo.username()}, {"password", demo.password()},
                                   {"displayName", markup}},
                                  true));
        // Waits on the app's state because the page's log may still show the success of the first
        // server. Both conditions are polled together, so the order in which they come true does
        // not matter.
        QVERIFY(QTest::qWaitFor([&] { return f.state->savedServerCount() == 2 && f.state->activeServerId(); }, 20000));
        QCOMPARE(f.state->activeServer()->name, markup);

        // Wrong details are reported on the page.
        browser.evaluate(fillForm({{"type", "webdav"}, {"baseUrl", address}, {"username", ""}}, true));
        QVERIFY(browser.waitForText(QStringLiteral("document.getElementById('log').textContent"),
                                    QStringLiteral("失败：missing username")));

        // The server's name is shown as text, never as markup.
        QVERIFY(browser.open(QUrl(base + u"/?token=" + f.token())));
        // Finding the tags in textContent already tells: parsed as HTML, the same name would leave
        // only "Den" there.
        QVERIFY(browser.waitForText(QStringLiteral("document.getElementById('status').textContent"),
                                    u" · 当前：" + markup));
        // The default of -1 keeps a missing reply from passing as zero child elements.
        QCOMPARE(browser.evaluate(QStringLiteral("document.querySelectorAll('#status *').length")).toInt(-1), 0);
        // String() turns undefined into the text "undefined"; without it, an unset variable and a
        // timeout would look the same.
        QCOMPARE(browser.evaluate(QStringLiteral("String(window.pwned)")).toString(), QStringLiteral("undefined"));

        // The TV page now shows both, with the active server focused.
        QVERIFY(QTest::qWaitFor([&] { return page.tiles().size() == 2; }));
        ServerTile *active = page.tileFor(*f.state->activeServerId());
        // With exactly two tiles, the other one is whichever end of the list is not the active
        // tile, so no order is assumed.
        ServerTile *other = page.tiles().first() == active ? page.tiles().last() : page.tiles().first();
        QVERIFY(QTest::qWaitFor([&] { return active->hasFocus(); }));
        QCOMPARE(active->subtitleText(), demoUrl.host());

        // The phone's remote pad moves the focus across the grid over the WebSocket.
        browser.evaluate(QStringLiteral("document.getElementById('remoteLink').click()"));
        // The link loads the pad in the same tab, so the DevTools connection carries on. The pad
        // must report its connection before a button is pressed, as commands travel over its
        // WebSocket.
        QVERIFY(browser.waitForText(QStringLiteral("document.getElementById('status').textContent"),
                                    QStringLiteral("已连接")));
        // Compares the left edges on screen: with the other tile at x = 40 and the active one at x
        // = 300, the command is nav.left.
        const bool otherIsLeft = other->mapToGlobal(QPoint()).x() < active->mapToGlobal(QPoint()).x();
        const QString towardsOther = otherIsLeft ? QStringLiteral("nav.left") : QStringLiteral("nav.right");
        browser.evaluate(u"document.querySelector('button[data-cmd=\"" + towardsOther + u"\"]').click()");
        QVERIFY(QTest::qWaitFor([&] { return other->hasFocus(); }));
        // Selecting the focused tile activates its server. "Living room" was added without
        // activation, so the change of name can only come from this step.
        browser.evaluate(QStringLiteral("document.querySelector('button[data-cmd=\"nav.select\"]').click()"));
        QVERIFY(QTest::qWaitFor([&] { return f.state->activeServer() && f.state->activeServer()->name == u"Living room"; },
                                20000));

        // The settings page changes a TV setting.
        QVERIFY(!f.state->settings().autoSkipIntro);
        QVERIFY(browser.open(QUrl(base + u"/settings?token=" + f.token())));
        QVERIFY(browser.waitForText(QStringLiteral("document.getElementById('status').textContent"),
                                    QStringLiteral("已连接")));
        // The label is found by its exact text. Without a match the script fails and the wait
        // below times out. The setting was checked to be off before, so one click turns it on.
        browser.evaluate(QStringLiteral("Array.from(document.querySelectorAll('label')).find("
                                        "l => l.textContent === '自动跳过片头').querySelector('input').click()"));
        QVERIFY(QTest::qWaitFor([&] { return f.state->settings().autoSkipIntro; }));
    }
};

// QTEST_MAIN creates the QApplication that the widgets need before any test runs.
QTEST_MAIN(TestTvRemoteBrowser)
#include "tst_tv_remote_browser.moc"
