/*
 * Tests a plugin web view node on its own, inside a schema renderer that replaces another, and
 * inside a hosted plugin page. Local HTTP servers supply the pages, and their request logs show
 * whether an address was loaded, loaded again or not asked for. The runtime probe and the URL
 * launcher are static state shared by the nodes, so init() sets both before a test runs. Loads are
 * asynchronous: a test waits for isLoading(), a request, an error text or a signal before it
 * compares.
 */
#include "app/pages/plugins/plugin_handler_session.h"
#include "app/pages/plugins/plugin_page_host_page.h"
#include "app/pages/plugins/plugin_schema_renderer.h"
#include "app/pages/plugins/plugin_web_view_node.h"
#include "app/pages/plugins/web_engine_frame.h"
#include "fake_http_server.h"
#include "plugin_page_fixture.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonArray>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

using namespace tavimo;
using namespace tavimo::test;

namespace {

// Builds the input of a node. Passing QJsonValue::Undefined leaves the height key out, which is a
// different case from a height of 0. The title "Web" is what inputErrors() looks for in the
// notice.
QJsonObject props(const QString &src, const QJsonValue &height = 200)
{
    QJsonObject p{{"src", src}, {"title", "Web"}};
    if (!height.isUndefined())
        p.insert("height", height);
    return p;
}

// The address goes into a single-quoted attribute unescaped, so it must not contain an apostrophe.
QByteArray pageLinkingTo(const QString &href)
{
    // The link covers the page, so a click anywhere follows it.
    return ("<html><body style='margin:0'><a id='l' href='" + href
            + "' style='display:block;width:100vw;height:100vh'>away</a></body></html>")
        .toUtf8();
}

QByteArray fixtureScript(const char *name)
{
    // PLUGIN_PAGE_FIXTURES has to be a string literal, since it is joined to "/" at compile time.
    QFile file(QStringLiteral(PLUGIN_PAGE_FIXTURES "/") + QLatin1StringView(name));
    // The function returns a value, so QVERIFY, which does a plain return, cannot be used here.
    // qFatal ends the whole run instead.
    if (!file.open(QIODevice::ReadOnly))
        qFatal("fixture %s is missing", name);
    return file.readAll();
}

// Hidden labels are left out, and a label counts as visible only while its ancestors are shown
// too, so root must sit in a shown window.
QStringList labelTexts(QWidget *root)
{
    QStringList out;
    for (QLabel *l : root->findChildren<QLabel *>())
        if (l->isVisible())
            out.append(l->text());
    return out;
}

// The web view node that the page shows now (a replaced renderer may linger until deleted).
PluginWebViewNode *shownNode(QWidget *page)
{
    for (PluginWebViewNode *node : page->findChildren<PluginWebViewNode *>())
        if (node->isVisible())
            return node;
    // Null is a normal answer before the first render, so callers poll for a node.
    return nullptr;
}

// Clicks the first visible button with exactly this text. click() runs the connected slots without
// mouse events. A missing button fails the test, but QFAIL returns from this helper alone, so the
// caller runs on.
void pressButton(QWidget *page, const QString &text)
{
    for (QPushButton *b : page->findChildren<QPushButton *>())
        if (b->isVisible() && b->text() == text)
            return b->click();
    QFAIL(qPrintable(u"no button " + text));
}

} // namespace

// Qt Test runs the private slots as tests, calling init() before each of them and before each data
// row. The servers live as long as this object, so their ports stay the same from test to test
// while their logs would pile up if init() did not clear them.
class TestPluginWebView : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void inputErrors_data();
    void inputErrors();
    void errorMessages();
    void missingRuntime();
    void loadsAllowedPage();
    void refusesOtherHostsBeforeLoading();
    void hostRefusedToConnect();
    void rendererKeysWebViewsByTreePath_data();
    void rendererKeysWebViewsByTreePath();
    void pageRendersKeepTheLoadedPage();

private:
    FakeHttpServer m_allowed; // reached as 127.0.0.1
    FakeHttpServer m_other;   // reached as localhost: another host name for the same machine
    // Records the addresses that a node hands to the outside browser. Nodes reach it through a
    // static pointer, so it must outlive them.
    RecordingUrlLauncher m_browser;
};

void TestPluginWebView::init()
{
    // Takes away the probe that missingRuntime() and rendererKeysWebViewsByTreePath() leave
    // behind. With it still in place, later nodes would stop at the runtime notice and have no
    // view.
    PluginWebViewNode::setRuntimeVersionProbe({});
    PluginWebViewNode::setUrlLauncher(&m_browser);
    m_browser.opened.clear();
    m_allowed.clearRequests();
    m_other.clearRequests();
}

// Each row has one fault, so the expected error can come from that fault alone. The height column
// tells the cases apart as well: an unusable height becomes 140, while a bad address or domain
// leaves the given height in force.
void TestPluginWebView::inputErrors_data()
{
    QTest::addColumn<QJsonObject>("input");
    QTest::addColumn<QStringList>("domains");
    QTest::addColumn<QString>("error");
    QTest::addColumn<int>("height");
    // The height "120" is text but is read as the number 120, so the row fails on its domain and
    // not on its height.
    QTest::newRow("numeric text height") << props("http://localhost/x", "120") << QStringList{"example.com"}
                                         << "webview 域名未授权：localhost" << 120;
    QTest::newRow("zero height") << props("https://a.example/", 0) << QStringList{"a.example"}
                                 << "webview.height 必须是正数" << 140;
    QTest::newRow("negative height") << props("https://a.example/", -5) << QStringList{"a.example"}
                                     << "webview.height 必须是正数" << 140;
    QTest::newRow("missing height") << props("https://a.example/", QJsonValue::Undefined) << QStringList{"a.example"}
                                    << "webview.height 必须是正数" << 140;
    QTest::newRow("ftp src") << props("ftp://a.example/") << QStringList{"a.example"}
                             << "webview.src 必须是绝对 http/https URL" << 200;
    QTest::newRow("relative src") << props("/page") << QStringList{"a.example"}
                                  << "webview.src 必须是绝对 http/https URL" << 200;
    // The wildcard pattern does not cover b.example, which is a sibling of a.example and not a
    // subdomain of it.
    QTest::newRow("outside domains") << props("https://b.example/") << QStringList{"*.a.example"}
                                     << "webview 域名未授权：b.example" << 200;
}

void TestPluginWebView::inputErrors()
{
    QFETCH(QJsonObject, input);
    QFETCH(QStringList, domains);
    QFETCH(QString, error);
    QFETCH(int, height);
    // The checks run within the constructor: the node is never shown and no event loop runs before
    // the results are compared.
    PluginWebViewNode node(input, domains);
    QCOMPARE(node.errorText(), error);
    QCOMPARE(node.height(), height);
    // Rejected input creates no view, so nothing can be requested from the address.
    QVERIFY(!node.view());
    QCOMPARE(node.findChild<QLabel *>("webviewNoticeText")->text(), error);
    QCOMPARE(node.findChild<QLabel *>("webviewNoticeTitle")->text(), QString("Web"));
}

// Checks the mapping from an error domain and code to a message, without loading anything. An
// empty string means that the failure gets no message, as for -3 among the connection errors and
// for HTTP status 404.
void TestPluginWebView::errorMessages()
{
    using Info = WebEngineFrame;
    QCOMPARE(PluginWebViewNode::loadErrorMessage(Info::ConnectionErrorDomain, -3), QString());
    QCOMPARE(PluginWebViewNode::loadErrorMessage(Info::HttpStatusCodeDomain, 404), QString());
    QCOMPARE(PluginWebViewNode::loadErrorMessage(Info::CertificateErrorDomain, -200), QString("网页证书域名不匹配"));
    QCOMPARE(PluginWebViewNode::loadErrorMessage(Info::CertificateErrorDomain, -201), QString("网页证书已过期"));
    QCOMPARE(PluginWebViewNode::loadErrorMessage(Info::CertificateErrorDomain, -206), QString("网页证书已被吊销"));
    // Codes -200, -201 and -206 have messages of their own; -202 gets the general one for
    // certificates.
    QCOMPARE(PluginWebViewNode::loadErrorMessage(Info::CertificateErrorDomain, -202), QString("网页证书无效"));
    QCOMPARE(PluginWebViewNode::loadErrorMessage(Info::ConnectionErrorDomain, -118), QString("网页加载超时"));
    QCOMPARE(PluginWebViewNode::loadErrorMessage(Info::ConnectionErrorDomain, -102), QString("无法建立网页连接"));
    QCOMPARE(PluginWebViewNode::loadErrorMessage(Info::DnsErrorDomain, -105), QString("无法解析网页域名"));
    QCOMPARE(PluginWebViewNode::loadErrorMessage(Info::ConnectionErrorDomain, -310), QString("网页跳转失败"));
    QCOMPARE(PluginWebViewNode::loadErrorMessage(Info::InternalErrorDomain, -2), QString("网页加载失败"));
    // Cleaning drops a leading "Exception:" and the outer spaces. "Exception: boom " becomes
    // "boom"; when nothing is left, the general load message takes its place.
    QCOMPARE(PluginWebViewNode::cleanErrorMessage("  "), QString("网页加载失败"));
    QCOMPARE(PluginWebViewNode::cleanErrorMessage("Exception:  "), QString("网页加载失败"));
    QCOMPARE(PluginWebViewNode::cleanErrorMessage("Exception: boom "), QString("boom"));
    QCOMPARE(PluginWebViewNode::blockedNavigationMessage(QUrl("mailto:a@b.c")), QString("已拦截不支持的跳转协议：mailto"));
    QCOMPARE(PluginWebViewNode::blockedNavigationMessage(QUrl("https://x.example/")), QString("已拦截外域跳转：x.example"));
    QCOMPARE(PluginWebViewNode::blockedNavigationMessage(QUrl("http:///nohost")), QString("已拦截不支持的网页跳转"));
}

void TestPluginWebView::missingRuntime()
{
    // The version is a single space, so this checks that a blank answer counts as no runtime, just
    // as an empty one does. The address and the domain are valid and cannot cause the error.
    PluginWebViewNode::setRuntimeVersionProbe([] { return QStringLiteral(" "); });
    PluginWebViewNode node(props(m_allowed.url("/a").toString()), {"127.0.0.1"});
    QCOMPARE(node.errorText(), QString("未检测到 WebView2 Runtime，请先安装后重启软件"));
    QVERIFY(!node.view());
}

void TestPluginWebView::loadsAllowedPage()
{
    m_allowed.on("GET", "/a", FakeResponse::text(200, "<html><body>hello</body></html>", "text/html"));
    QWidget window;
    auto *node = new PluginWebViewNode(props(m_allowed.url("/a").toString()), {"127.0.0.1"}, &window);
    window.resize(400, 300);
    window.show();
    QVERIFY(node->view());
    // The wait ends as soon as the condition holds, so the limit of two minutes costs time only
    // when the load hangs.
    QVERIFY(QTest::qWaitFor([&] { return !node->isLoading(); }, 120000));
    QCOMPARE(node->errorText(), QString());
    // One request shows that creating the node and then showing its window did not load the page
    // twice.
    QCOMPARE(m_allowed.requestsTo("/a").size(), 1);

    // Other props restart the view and load the page again; equal props do not.
    const quint64 generation = node->generation();
    node->setInputs(props(m_allowed.url("/a").toString()), {"127.0.0.1"});
    QCOMPARE(node->generation(), generation);
    QJsonObject retitled = props(m_allowed.url("/a").toString());
    retitled["title"] = "Other";
    node->setInputs(retitled, {"127.0.0.1"});
    QCOMPARE(node->generation(), generation + 1);
    // Both conditions are needed. The second request can be logged before its page has finished
    // loading, and the end of loading alone would not prove that a second request was made.
    QVERIFY(QTest::qWaitFor([&] { return m_allowed.requestsTo("/a").size() == 2 && !node->isLoading(); }, 120000));
}

void TestPluginWebView::refusesOtherHostsBeforeLoading()
{
    QUrl away = m_other.url("/b");
    // The port stays that of the other server, so a navigation that is not stopped really arrives
    // there and shows in its log.
    away.setHost("localhost");
    m_other.on("GET", "/b", FakeResponse::text(200, "<html>other</html>", "text/html"));
    m_allowed.on("GET", "/start", FakeResponse::text(200, pageLinkingTo(away.toString()), "text/html"));
    m_allowed.on("GET", "/mail", FakeResponse::text(200, pageLinkingTo("mailto:a@b.c"), "text/html"));

    // One click on a link. external is the value for allowExternalNavigation, hint the snack bar
    // text expected (empty for none), and opened the addresses that the outside browser should
    // receive.
    struct Case
    {
        const char *name;
        bool external;
        QString href;
        QString hint;
        QList<QUrl> opened;
    };
    // The same foreign address is refused with a hint in the first case and handed to the browser
    // in the second. The mail link is refused although external navigation is allowed, so that
    // setting does not extend to mailto.
    const QList<Case> cases{
        {"blocked", false, away.toString(), "已拦截外域跳转：localhost", {}},
        {"to the browser", true, away.toString(), QString(), {away}},
        {"mail link", true, "mailto:a@b.c", "已拦截不支持的跳转协议：mailto", {}},
    };
    for (const Case &c : cases) {
        // The launcher is shared by the cases, unlike the window, the node and the snack recorder,
        // which are new for each of them.
        m_browser.opened.clear();
        SnackRecorder snacks;
        QWidget window;
        window.resize(500, 300);
        QJsonObject input = props(m_allowed.url(c.href.startsWith("mailto") ? "/mail" : "/start").toString());
        input["allowExternalNavigation"] = c.external;
        auto *node = new PluginWebViewNode(input, {"127.0.0.1"}, &window);
        window.show();
        QVERIFY(QTest::qWaitFor([&] { return !node->isLoading(); }, 120000));
        QWidget *view = node->view();
        QVERIFY(view);
        const QUrl start = view->property("url").toUrl();
        // The spy must exist before the click, or a signal sent early would be missed.
        QSignalSpy blocked(node, &PluginWebViewNode::navigationBlocked);
        // A real press: the engine follows links of other schemes only on a user gesture.
        QWidget *surface = view->focusProxy();
        QVERIFY(surface);
        QTest::mouseClick(surface, Qt::LeftButton, {}, QPoint(40, 40));
        QVERIFY2(QTest::qWaitFor([&] { return blocked.size() == 1; }, 120000), c.name);
        QTest::qWait(200); // lets a navigation that slipped through reach the other host
        // The log is not cleared between cases, so zero here also covers the cases before this
        // one.
        QCOMPARE(m_other.requestsTo("/b").size(), 0);
        QCOMPARE(view->property("url").toUrl(), start);
        // A refused jump is not a load failure: the page stays up and no error notice takes its
        // place.
        QCOMPARE(node->errorText(), QString());
        QCOMPARE(m_browser.opened, c.opened);
        if (!c.hint.isEmpty())
            QCOMPARE(snacks.texts, QStringList{c.hint});
        else
            QVERIFY(snacks.texts.isEmpty());
    }
}

void TestPluginWebView::hostRefusedToConnect()
{
    // A port that nothing listens on once its server is gone.
    QUrl closed;
    {
        FakeHttpServer gone;
        closed = gone.url("/x");
    }
    QWidget window;
    auto *node = new PluginWebViewNode(props(closed.toString()), {"127.0.0.1"}, &window);
    window.show();
    QVERIFY(QTest::qWaitFor([&] { return !node->errorText().isEmpty(); }, 120000));
    // The same text that errorMessages() expects for code -102 among the connection errors, this
    // time from a real failed load.
    QCOMPARE(node->errorText(), QString("无法建立网页连接"));
}

// Each row gives a tree before and after a render. restarted counts only where sameNode is true,
// since a new node has a generation of its own.
void TestPluginWebView::rendererKeysWebViewsByTreePath_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("after");
    QTest::addColumn<bool>("sameNode");
    QTest::addColumn<bool>("restarted");
    const QByteArray web = R"({"type":"webview","props":{"src":"https://a.example/","height":100}})";
    const QByteArray retitled = R"({"type":"webview","props":{"src":"https://a.example/","height":100,"title":"T"}})";
    const QByteArray text = R"({"type":"text","props":{"text":"x"}})";
    const QByteArray other = R"({"type":"text","props":{"text":"y"}})";
    // The text beside it changes, but the web view keeps its index and props, so it is neither
    // replaced nor restarted.
    QTest::newRow("same props") << "[" + text + "," + web + "]" << "[" + other + "," + web + "]" << true << false;
    QTest::newRow("other props") << "[" + text + "," + web + "]" << "[" + text + "," + retitled + "]" << true << true;
    // The added text pushes the web view from child 0 to child 1. Its props are equal, yet the new
    // position gives it a new node.
    QTest::newRow("moved within a page") << R"({"type":"page","children":[)" + web + "]}"
                                   << R"({"type":"page","props":{"gap":4},"children":[)" + text + "," + web + "]}"
                                   << false << false;
    // The index stays 0 here and only the parent's type differs, so the type is part of what
    // identifies a node.
    QTest::newRow("parent type changed") << R"({"type":"column","children":[)" + web + "]}"
                                         << R"({"type":"row","children":[)" + web + "]}" << false << false;
}

void TestPluginWebView::rendererKeysWebViewsByTreePath()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, after);
    QFETCH(bool, sameNode);
    QFETCH(bool, restarted);
    // No engine: the nodes stop at the runtime notice, which is enough to see which node is kept.
    PluginWebViewNode::setRuntimeVersionProbe([] { return QString(); });
    // The extra array allows a row to be either an array or a single object, and first() takes the
    // value out again.
    const auto schema = [](const QByteArray &json) { return QJsonDocument::fromJson("[" + json + "]").array().first(); };
    PluginSchemaRenderer first(schema(before), {}, true, true, {"a.example"});
    PluginWebViewNode *node = first.findChild<PluginWebViewNode *>();
    QVERIFY(node);
    const quint64 generation = node->generation();
    // Given the first renderer, the second can take over its nodes. A kept node is then found
    // beneath the second one, so it has changed parents.
    PluginSchemaRenderer second(schema(after), {}, true, true, {"a.example"}, &first);
    const QList<PluginWebViewNode *> nodes = second.findChildren<PluginWebViewNode *>();
    QCOMPARE(nodes.size(), 1);
    QCOMPARE(nodes.first() == node, sameNode);
    // The generation was read before the second render, because a kept node is the same object and
    // would already show the new count.
    if (sameNode)
        QCOMPARE(node->generation(), generation + (restarted ? 1 : 0));
    QCOMPARE(nodes.first()->errorText(), QString("未检测到 WebView2 Runtime，请先安装后重启软件"));
}

void TestPluginWebView::pageRendersKeepTheLoadedPage()
{
    m_allowed.on("GET", "/a", FakeResponse::text(200, "<html><body>first</body></html>", "text/html"));
    m_allowed.on("GET", "/b", FakeResponse::text(200, "<html><body>second</body></html>", "text/html"));
    PluginPageFixture f;
    const QString manifestUrl = f.source.publish("com.web", "1.0.0", {{"main.js", fixtureScript("web_page.js")}},
                                                 [](QJsonObject &m) {
        m["permissions"] = QJsonObject{{"network", QJsonObject{{"enabled", true}, {"domains", QJsonArray{"127.0.0.1"}}}}};
        m["contributions"] = QJsonObject{{"pages", QJsonArray{pageEntry("web", "/plugin/web")}}};
    });
    const InstalledPluginV1 installed = await(f.manager.installFromManifestUrl(manifestUrl));
    const PluginManifestV1 manifest = f.manager.loadManifest(installed);
    // The ports are known only at run time, so the addresses reach the script as page params.
    const QJsonObject params{{"first", m_allowed.url("/a").toString()}, {"second", m_allowed.url("/b").toString()}};

    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *page = new PluginPageHostPage(f.services(), installed, manifest, manifest.contributions.pages.first(), params);
    layout->addWidget(page);
    window.resize(500, 500);
    window.show();
    QVERIFY(QTest::qWaitFor([&] { return shownNode(page) && !shownNode(page)->isLoading(); }, 120000));
    // Guarded: a node that was replaced is gone.
    QPointer<PluginWebViewNode> node = shownNode(page);
    // Kept only to compare pointers. After a restart the old view may be deleted, so it must not
    // be used through this variable.
    QWidget *view = node->view();
    QVERIFY(view);
    QCOMPARE(m_allowed.requestsTo("/a").size(), 1);

    // A new schema with the same web page props keeps the node, its view and the loaded page.
    pressButton(page, "again");
    // The label proves that the new schema is on screen. Without this wait the checks below could
    // pass on the old render.
    QVERIFY(QTest::qWaitFor([&] { return labelTexts(page).contains("clicks 1") && !page->session()->busy(); }, 120000));
    QVERIFY2(node && shownNode(page) == node, "the web view node was replaced");
    QCOMPARE(node->view(), view);
    QVERIFY(!node->isLoading());

    // Another address restarts the same node on the new page.
    pressButton(page, "elsewhere");
    QVERIFY(QTest::qWaitFor([&] { return !m_allowed.requestsTo("/b").isEmpty() && node && !node->isLoading(); }, 120000));
    QCOMPARE(m_allowed.requestsTo("/b").size(), 1);
    QVERIFY2(node && shownNode(page) == node, "the web view node was replaced");
    // The node survives but its view does not: a restart gives it a new view.
    QVERIFY(node->view() != view);
    QCOMPARE(node->lastAllowedUrl(), std::optional<QUrl>(m_allowed.url("/b")));
    // Still one request for the first page, so neither button press loaded it again.
    QCOMPARE(m_allowed.requestsTo("/a").size(), 1);
}

QTEST_MAIN(TestPluginWebView)
#include "tst_plugin_web_view.moc"
