#include "app/pages/plugins/plugin_handler_session.h"
#include "app/pages/plugins/plugin_page_host_page.h"
#include "app/pages/plugins/plugins_page.h"
#include "app/pages/plugins/plugins_page_controller.h"
#include "app/pages/plugins/plugins_page_dialogs.h"
#include "plugin_page_fixture.h"
#include "plugins/plugin_registry_service_v1.h"
#include "ui/navigator.h"

#include <QCheckBox>
#include <QJsonDocument>
#include <QLabel>
#include <QTest>
#include <QToolButton>

#include <deque>

using namespace tavimo;
using namespace tavimo::test;

namespace {

// Answers the page's questions from a script and records what was asked and shown.
class ScriptedDialogs : public PluginsPageDialogs
{
public:
    std::deque<std::optional<QString>> urls;
    std::deque<bool> confirms;
    std::deque<std::optional<int>> choices;
    QStringList asked;
    QStringList snacks;
    QList<QList<PluginMarketRow>> markets;
    QStringList blocking;
    bool blockingOpen = false;

    QCoro::Task<std::optional<QString>> askUrl(QString title, QString, QString, QString) override
    {
        asked.append(title);
        auto answer = urls.empty() ? std::nullopt : urls.front();
        if (!urls.empty())
            urls.pop_front();
        co_return answer;
    }
    QCoro::Task<bool> confirm(QString title, QString text, QString, QString okText) override
    {
        asked.append(title + "|" + text + "|" + okText);
        const bool answer = !confirms.empty() && confirms.front();
        if (!confirms.empty())
            confirms.pop_front();
        co_return answer;
    }
    QCoro::Task<std::optional<int>> chooseMarketEntry(QList<PluginMarketRow> rows) override
    {
        markets.append(rows);
        co_return nextChoice();
    }
    QCoro::Task<std::optional<int>> choosePage(QStringList titles) override
    {
        asked.append("选择页面|" + titles.join(","));
        co_return nextChoice();
    }
    void openBlocking(QString title) override
    {
        blocking.append(title);
        blockingOpen = true;
    }
    void closeBlocking() override { blockingOpen = false; }
    void snack(QString text) override { snacks.append(text); }

private:
    std::optional<int> nextChoice()
    {
        auto answer = choices.empty() ? std::nullopt : choices.front();
        if (!choices.empty())
            choices.pop_front();
        return answer;
    }
};

struct Page
{
    PluginPageFixture f;
    ScriptedDialogs dialogs;
    PluginRegistryServiceV1 registry;
    QList<QString> pushedTitles;
    std::unique_ptr<PluginsPageController> controller;

    Page()
    {
        PluginHostServices s = f.services();
        s.pushPage = [this](QWidget *, std::function<QWidget *()> build) -> QCoro::Task<> {
            std::unique_ptr<QWidget> page(build());
            auto *host = qobject_cast<PluginPageHostPage *>(page.get());
            pushedTitles.append(host->shownTitle() + "|" + QString::fromUtf8(QJsonDocument(host->session()->params()).toJson(QJsonDocument::Compact)));
            co_return;
        };
        controller = std::make_unique<PluginsPageController>(s, registry, dialogs);
        await(controller->reload());
    }
    void run(QCoro::Task<> task)
    {
        await(std::move(task));
        QVERIFY(!dialogs.blockingOpen);
    }
    InstalledPluginV1 record(const QString &id) { return *controller->findInstalledById(id); }
};

QByteArray registryJson(const QList<std::pair<QString, QString>> &entries, PluginSource &source)
{
    QJsonArray plugins;
    for (const auto &[id, version] : entries)
        plugins.append(QJsonObject{{"id", id}, {"name", QString(QString("Name ") + id)}, {"description", " about "},
                                   {"version", version},
                                   {"manifestUrl", source.sourceUrl(QString(QString("plugins/") + id + "/" + version + "/manifest.json"))}});
    return QJsonDocument(QJsonObject{{"schemaVersion", 1}, {"plugins", plugins}}).toJson();
}

} // namespace

class TestPluginsPage : public QObject
{
    Q_OBJECT
private slots:
    void installFromUrl();
    void marketStatusesAndActions();
    void checkUpdateAndUninstall();
    void switchingAndOpeningPages();
    void missingManifest();
    void pageView();
};

void TestPluginsPage::installFromUrl()
{
    Page p;
    QVERIFY(!p.controller->loading());
    QVERIFY(p.controller->installed().isEmpty());
    const QString url = p.f.publish("com.demo", "1.0.0", {}, {}, "Demo Name");

    // Only spaces: nothing happens.
    p.dialogs.urls = {QString("   ")};
    p.run(p.controller->installByUrl());
    QVERIFY(p.dialogs.blocking.isEmpty());
    QVERIFY(p.dialogs.snacks.isEmpty());

    p.dialogs.urls = {" " + url + " "};
    p.run(p.controller->installByUrl());
    QCOMPARE(p.dialogs.blocking, QStringList{"正在安装插件"});
    QCOMPARE(p.dialogs.snacks, QStringList{"安装成功：Demo Name (1.0.0)"});
    QCOMPARE(p.controller->installed().size(), 1);
    QCOMPARE(p.controller->cardTitle(p.controller->installed().first()), QString("Demo Name"));
    QCOMPARE(p.controller->cardSubtitle(p.controller->installed().first()), QString("com.demo  ·  1.0.0\nA demo plugin"));

    p.dialogs.urls = {p.f.source.sourceUrl("plugins/none/1.0.0/manifest.json")};
    p.run(p.controller->installByUrl());
    QVERIFY2(p.dialogs.snacks.last().startsWith("安装失败：PluginInstallException: "), qPrintable(p.dialogs.snacks.last()));
}

void TestPluginsPage::marketStatusesAndActions()
{
    Page p;
    p.f.install("com.same", "1.0.0", {});
    p.f.install("com.newer", "1.0.0", {});
    p.f.install("com.older", "2.0.0", {});
    p.f.publish("com.same", "1.0.0", {});
    p.f.publish("com.newer", "1.2.0", {});
    p.f.publish("com.older", "1.5.0", {});
    p.f.publish("com.fresh", "0.1.0", {});
    p.f.source.setRegistry(registryJson({{"com.same", "1.0.0"}, {"com.newer", "1.2.0"}, {"com.older", "1.5.0"},
                                         {"com.fresh", "0.1.0"}}, p.f.source));
    await(p.controller->reload());

    // Sorted by display name; the chosen "降级" entry is confirmed and installed.
    p.dialogs.urls = {p.f.source.sourceUrl("registry.json")};
    p.dialogs.choices = {2};
    p.dialogs.confirms = {true};
    p.run(p.controller->browseRegistry());
    QCOMPARE(p.dialogs.markets.size(), 1);
    QStringList statuses;
    for (const PluginMarketRow &row : p.dialogs.markets.first())
        statuses.append(row.title + "=" + row.description + "=" + row.status);
    QCOMPARE(statuses, (QStringList{"Name com.fresh=about=未安装", "Name com.newer=about=可更新：1.0.0 -> 1.2.0",
                                    "Name com.older=about=已安装：2.0.0", "Name com.same=about=已安装：1.0.0"}));
    QCOMPARE(p.dialogs.asked.last(), QString("降级插件|Name com.older\n版本：1.5.0|降级"));
    QCOMPARE(p.dialogs.blocking, (QStringList{"正在读取市场", "正在降级插件"}));
    QCOMPARE(p.dialogs.snacks.last(), QString("降级成功：Name com.older (1.5.0)"));
    QCOMPARE(p.record("com.older").version, QString("1.5.0"));

    // Action words for the rest; a cancelled confirmation installs nothing.
    PluginRegistryEntryV1 same{"com.same", "", "", "1.0.0", "", {}};
    PluginRegistryEntryV1 fresh{"com.fresh", "", "", "0.1.0", "", {}};
    QCOMPARE(p.controller->actionWord(same), QString("重装"));
    QCOMPARE(p.controller->actionWord(fresh), QString("安装"));
    p.dialogs.confirms = {false};
    p.run(p.controller->installRegistryEntry(fresh));
    QVERIFY(!p.controller->findInstalledById("com.fresh"));

    p.dialogs.urls = {p.f.source.sourceUrl("missing.json")};
    p.run(p.controller->browseRegistry());
    QVERIFY2(p.dialogs.snacks.last().startsWith("打开市场失败："), qPrintable(p.dialogs.snacks.last()));
}

void TestPluginsPage::checkUpdateAndUninstall()
{
    Page p;
    p.f.install("com.demo", "1.0.0", {});
    p.f.source.setRegistry(registryJson({{"com.demo", "1.0.0"}}, p.f.source));
    await(p.controller->reload());
    p.run(p.controller->checkUpdate(p.record("com.demo")));
    QCOMPARE(p.dialogs.snacks.last(), QString("com.demo 已是最新版本"));

    p.f.publish("com.demo", "1.1.0", {});
    p.f.source.setRegistry(registryJson({{"com.demo", "1.1.0"}}, p.f.source));
    p.dialogs.confirms = {true};
    p.run(p.controller->checkUpdate(p.record("com.demo")));
    QCOMPARE(p.dialogs.asked.last(), QString("升级插件|Name com.demo\n版本：1.1.0|升级"));
    QCOMPARE(p.dialogs.snacks.last(), QString("升级成功：Name com.demo (1.1.0)"));
    QCOMPARE(p.record("com.demo").version, QString("1.1.0"));

    p.dialogs.confirms = {false};
    p.run(p.controller->confirmUninstall(p.record("com.demo")));
    QVERIFY(p.controller->findInstalledById("com.demo"));
    QCOMPARE(p.dialogs.asked.last(), QString("卸载插件|确定卸载 com.demo（1.1.0）？|卸载"));
    p.dialogs.confirms = {true};
    p.run(p.controller->confirmUninstall(p.record("com.demo")));
    QCOMPARE(p.dialogs.snacks.last(), QString("已卸载：com.demo"));
    QVERIFY(p.controller->installed().isEmpty());
}

void TestPluginsPage::switchingAndOpeningPages()
{
    Page p;
    p.f.install("com.one", "1.0.0", {}, {pageEntry("a", "/plugin/a")});
    p.f.install("com.two", "1.0.0", {}, {pageEntry("a", "/plugin/a"), pageEntry("b", "/plugin/b")});
    p.f.install("com.tv", "1.0.0", {}, {pageEntry("t", "/plugin/t", {"tv"})}, "Demo", true);
    await(p.controller->reload());

    p.run(p.controller->openPluginPages(p.record("com.one")));
    QCOMPARE(p.pushedTitles, QStringList{"Page a|{}"});
    p.dialogs.choices = {1};
    p.run(p.controller->openPluginPages(p.record("com.two")));
    QCOMPARE(p.dialogs.asked.last(), QString("选择页面|Page a,Page b"));
    QCOMPARE(p.pushedTitles.last(), QString("Page b|{}"));
    p.dialogs.choices = {std::nullopt};
    p.run(p.controller->openPluginPages(p.record("com.two")));
    QCOMPARE(p.pushedTitles.size(), 2);
    p.run(p.controller->openPluginPages(p.record("com.tv")));
    QCOMPARE(p.dialogs.snacks.last(), QString("该插件没有可用页面"));

    p.run(p.controller->setEnabled("com.one", false));
    QCOMPARE(p.record("com.one").enabled, false);
    p.run(p.controller->openPluginPages(p.record("com.one")));
    QCOMPARE(p.dialogs.snacks.last(), QString("请先启用该插件"));
}

void TestPluginsPage::missingManifest()
{
    Page p;
    const InstalledPluginV1 installed = p.f.install("com.gone", "1.0.0", {}, {pageEntry("a", "/plugin/a")});
    QFile::remove(p.f.manager.pluginFile(installed, "manifest.json"));
    await(p.controller->reload());
    QCOMPARE(p.controller->cardTitle(installed), QString("com.gone"));
    QCOMPARE(p.controller->cardSubtitle(installed), QString("com.gone  ·  1.0.0"));
    p.run(p.controller->openPluginPages(installed));
    QVERIFY(p.pushedTitles.isEmpty());
    QVERIFY(p.dialogs.snacks.isEmpty());
}

void TestPluginsPage::pageView()
{
    PluginPageFixture f;
    ScriptedDialogs dialogs;
    PluginRegistryServiceV1 registry;
    auto *home = new QWidget;
    Navigator navigator(home);
    navigator.resize(700, 500);
    navigator.show();
    auto *page = new PluginsPage(f.services(), registry, &dialogs);
    auto pushed = navigator.push(page);
    QVERIFY(QTest::qWaitFor([&] { return !page->controller()->loading(); }));
    QCOMPARE(page->findChild<QLabel *>("pluginsMessage")->text(), QString("暂无已安装插件"));
    f.install("com.demo", "1.0.0", {}, {pageEntry("a", "/plugin/a")});
    page->findChild<QToolButton *>("action:刷新")->click();
    QVERIFY(QTest::qWaitFor([&] { return page->card("com.demo") != nullptr; }));

    // "打开" pushes the plugin page onto the navigator; switching off turns it into the notice.
    page->card("com.demo")->findChild<QToolButton *>("button:打开")->click();
    QVERIFY(QTest::qWaitFor([&] { return navigator.depth() == 3; }));
    auto *host = qobject_cast<PluginPageHostPage *>(navigator.top());
    QVERIFY(host);
    QVERIFY(QTest::qWaitFor([&] { return !host->session()->loading(); }));
    QCOMPARE(host->session()->params(), QJsonObject());
    f.manager.setEnabled("com.demo", false);
    QCOMPARE(host->session()->error(), QString("插件已被禁用或卸载"));
    navigator.maybePop();
    QVERIFY(QTest::qWaitFor([&] { return navigator.depth() == 2; }));
    page->findChild<QToolButton *>("action:刷新")->click();
    QVERIFY(QTest::qWaitFor([&] { return page->card("com.demo") && !page->card("com.demo")->findChild<QCheckBox *>()->isChecked(); }));
    page->card("com.demo")->findChild<QCheckBox *>("enabledSwitch")->click();
    QVERIFY(QTest::qWaitFor([&] { return f.manager.listInstalled().first().enabled; }));
    navigator.maybePop();
    await(std::move(pushed));
}

QTEST_MAIN(TestPluginsPage)
#include "tst_plugins_page.moc"
