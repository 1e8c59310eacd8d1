// The plugins page as a user drives it: a shown window, the page's own buttons clicked with the
// mouse, and the real dialogs, sheet and snack bars it opens answered by clicks on their buttons.

#include "app/pages/plugins/plugin_handler_session.h"
#include "app/pages/plugins/plugin_page_host_page.h"
#include "app/pages/plugins/plugins_page.h"
#include "app/pages/plugins/plugins_page_controller.h"
#include "core/app_diagnostics_logger.h"
#include "plugin_page_fixture.h"
#include "running_replies.h"
#include "small_file_system.h"
#include "plugins/plugin_registry_service_v1.h"
#include "ui/components/kit_button.h"
#include "ui/components/switch.h"
#include "ui/navigator.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QDialog>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTcpServer>
#include <QTest>
#include <QToolButton>

#include <cerrno>

using namespace tavimo;
using namespace tavimo::test;

namespace {

// The title of every dialog and sheet shown while it lives, in order (a sheet by its name).
class DialogRecorder : public QObject
{
public:
    // A filter on the application sees the events of all objects in the main thread, so dialogs
    // are caught without knowing who opens them.
    DialogRecorder() { qApp->installEventFilter(this); }
    ~DialogRecorder() override { qApp->removeEventFilter(this); }
    QStringList shown;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Show events are recorded as they come, so a dialog opened twice is listed twice. The
        // market sheet has no window title and is listed by its object name.
        if (event->type() == QEvent::Show)
            if (auto *dialog = qobject_cast<QDialog *>(watched))
                shown.append(dialog->windowTitle().isEmpty() ? dialog->objectName() : dialog->windowTitle());
        // Returning false passes the event on; true would keep it from the dialog.
        return false;
    }
};

// Makes a registry from pairs of id and version. The manifest address follows
// plugins/<id>/<version>/manifest.json, so the same version must also be published if it is to be
// installed. The spaces around "about" are there on purpose: the market rows are expected to show
// it trimmed.
QByteArray registryJson(const QList<std::pair<QString, QString>> &entries, PluginSource &source)
{
    QJsonArray plugins;
    for (const auto &[id, version] : entries)
        plugins.append(QJsonObject{{"id", id}, {"name", QString(QString("Name ") + id)}, {"description", " about "},
                                   {"version", version},
                                   {"manifestUrl", source.sourceUrl(QString(QString("plugins/") + id + "/" + version + "/manifest.json"))}});
    return QJsonDocument(QJsonObject{{"schemaVersion", 1}, {"plugins", plugins}}).toJson();
}

// The page pushed on a navigator in a shown window, with what it shows recorded.
struct Page
{
    // Members are destroyed in reverse order, so the navigator goes before the recorders, the
    // registry and the fixture that the page works with.
    PluginPageFixture f;
    PluginRegistryServiceV1 registry;
    SnackRecorder snacks;
    DialogRecorder dialogs;
    QWidget *home = new QWidget;
    Navigator navigator{home};
    PluginsPage *page = nullptr;
    // The running navigator.open() call, kept so that the destructor can wait for it to end.
    std::optional<QCoro::Task<QVariant>> pushed;

    Page()
    {
        navigator.resize(900, 700);
        navigator.show();
        // A failed check returns from the function it stands in. Inside a lambda that leaves only
        // the lambda, so the constructor still goes on to create the page and set the members.
        [&] { QVERIFY(QTest::qWaitForWindowExposed(&navigator)); }();
        page = new PluginsPage(f.services(), registry);
        pushed.emplace(navigator.open(page));
        waitLoaded();
    }
    // Pops down to the home widget, then waits for the push to finish. With depth 3 the loop pops
    // to 2 and then to 1; a test that has already left the page skips it.
    ~Page()
    {
        for (int depth = navigator.depth(); depth > 1; --depth) {
            navigator.maybePop();
            // The pop need not be complete when maybePop() returns, so the next one waits until
            // the depth has dropped.
            QTest::qWaitFor([&] { return navigator.depth() < depth; });
        }
        if (pushed)
            await(std::move(*pushed), 10000);
    }

    // Being on top is not enough: the page must also be visible and its controller done loading,
    // or cards may still change under the next click.
    void waitLoaded()
    {
        [&] { QTRY_VERIFY(navigator.top() == page && page->isVisible() && !page->controller()->loading()); }();
    }
    // Needed after a test installs through the fixture's manager, since the page did not make that
    // change itself.
    void reload()
    {
        click(page->findChild<QToolButton *>("action:刷新"));
        waitLoaded();
    }
    // Clicks the middle of a widget as a user would. A null widget fails here, so callers can pass
    // a findChild() result straight in. The failure ends this helper, not the test function.
    static void click(QWidget *w)
    {
        QVERIFY(w);
        // Walks up through all the ancestors, since scroll areas can be nested and each must bring
        // the widget into view.
        for (QWidget *p = w->parentWidget(); p; p = p->parentWidget())
            if (auto *scroll = qobject_cast<QScrollArea *>(p))
                scroll->ensureWidgetVisible(w);
        QVERIFY(QTest::qWaitForWindowExposed(w->window()));
        QTest::mouseClick(w, Qt::LeftButton);
    }
    void clickBar(const QString &tooltip) { click(page->findChild<QToolButton *>("action:" + tooltip)); }
    void clickCard(const QString &id, const QString &button)
    {
        // Cards can appear a little after the load that brings them, so the card is waited for
        // first.
        QTRY_VERIFY(page->card(id));
        click(page->card(id)->findChild<QAbstractButton *>("button:" + button));
    }
    // The shown dialog with this title (or name).
    QDialog *shownDialog(const QString &title) const
    {
        // A closed dialog can remain a child of the page for a while, so hidden ones are skipped.
        for (QDialog *d : page->findChildren<QDialog *>())
            if (d->isVisible() && (d->windowTitle() == title || d->objectName() == title))
                return d;
        return nullptr;
    }
    // The same, once it is up.
    QDialog *dialog(const QString &title) const
    {
        // The result of the wait is ignored; when it times out, the lookup below returns null and
        // the caller has to check for that.
        QTest::qWaitFor([&] { return shownDialog(title) != nullptr; });
        return shownDialog(title);
    }
    void answer(const QString &title, const QString &button)
    {
        QDialog *d = dialog(title);
        QVERIFY2(d, qPrintable(title));
        click(d->findChild<QPushButton *>("button:" + button));
    }
    void answerUrl(const QString &title, const QString &url, const QString &button)
    {
        QDialog *d = dialog(title);
        QVERIFY2(d, qPrintable(title));
        // The keys are added to the text already in the field, which is why this suits a freshly
        // opened dialog.
        QTest::keyClicks(d->findChild<QLineEdit *>("urlField"), url);
        click(d->findChild<QPushButton *>("button:" + button));
    }
    bool blockingShown() const
    {
        for (QDialog *d : page->findChildren<QDialog *>("blockingDialog"))
            if (d->isVisible())
                return true;
        return false;
    }
    // Waits until the snack bar with this text is shown and no dialog is left open.
    void expectSnack(const QString &text)
    {
        // The recorder keeps all texts since the page was made, so a text that was seen earlier
        // would pass at once. Each text awaited this way must be new within its test.
        QTRY_VERIFY2_WITH_TIMEOUT(snacks.texts.contains(text), qPrintable(snacks.texts.join(" | ")), 20000);
        QTRY_VERIFY(!blockingShown());
        waitLoaded();
    }
    // The plugin must be installed, since the result is dereferenced without a check.
    InstalledPluginV1 record(const QString &id) { return *page->controller()->findInstalledById(id); }
    // The name is the label's object name, such as cardTitle or cardSubtitle. The card must be
    // there already.
    QString cardText(const QString &id, const char *name)
    {
        return page->card(id)->findChild<QLabel *>(name)->text();
    }
};

} // namespace

// Holds no state: each test makes its own Page, with its own plugin source, manager and window.
class TestPluginsPage : public QObject
{
    Q_OBJECT
private slots:
    void installFromUrl();
    void installOnAFullDiskFails();
    void marketStatusesAndActions();
    void checkUpdateAndUninstall();
    void switchingAndOpeningPages();
    void missingManifest();
    void leftWhileALoadRuns_data();
    void leftWhileALoadRuns();
};

void TestPluginsPage::installFromUrl()
{
    Page p;
    QCOMPARE(p.page->findChild<QLabel *>("pluginsMessage")->text(), QString("暂无已安装插件"));
    const QString url = p.f.publish("com.demo", "1.0.0", {}, {}, "Demo Name");

    // Cancelled, or only spaces: nothing happens.
    p.clickBar("安装插件");
    p.answerUrl("安装插件", url, "取消");
    p.clickBar("安装插件");
    p.answerUrl("安装插件", "   ", "下载并安装");
    // Gives a dialog or snack bar that should not appear the time to do so before the lists are
    // compared.
    QTest::qWait(50);
    QCOMPARE(p.dialogs.shown, (QStringList{"安装插件", "安装插件"}));
    QVERIFY(p.snacks.texts.isEmpty());

    p.clickBar("安装插件");
    // The spaces around the address must be dropped for the install to succeed.
    p.answerUrl("安装插件", " " + url + " ", "下载并安装");
    p.expectSnack("安装成功：Demo Name (1.0.0)");
    // The first two entries belong to the attempts above. A real install adds the progress dialog
    // after the address dialog.
    QCOMPARE(p.dialogs.shown.mid(2), (QStringList{"安装插件", "正在安装插件"}));
    QCOMPARE(p.page->controller()->installed().size(), 1);
    QTRY_VERIFY(p.page->card("com.demo"));
    QCOMPARE(p.cardText("com.demo", "cardTitle"), QString("Demo Name"));
    QCOMPARE(p.cardText("com.demo", "cardSubtitle"), QString("com.demo  ·  1.0.0\nA demo plugin"));

    p.clickBar("安装插件");
    // Nothing is published at this address. The detail of the error is left open and only the
    // prefix is compared.
    p.answerUrl("安装插件", p.f.source.sourceUrl("plugins/none/1.0.0/manifest.json"), "下载并安装");
    QTRY_VERIFY(!p.snacks.texts.isEmpty() && p.snacks.texts.last().startsWith("安装失败：PluginInstallException: "));
    QTRY_VERIFY(!p.blockingShown());

    // An address nobody answers at: the frames stand, the refusal inside them is worded.
    QTcpServer probe;
    // The system picks a free port; closing the server straight away leaves an address that
    // refuses connections.
    QVERIFY(probe.listen(QHostAddress::LocalHost));
    const QString closed = u"http://127.0.0.1:%1/manifest.json"_qs.arg(probe.serverPort());
    probe.close();
    p.clickBar("安装插件");
    p.answerUrl("安装插件", closed, "下载并安装");
    p.expectSnack(u"安装失败：PluginInstallException: 下载失败：无法连接到服务器：连接被拒绝，请确认服务器已开启"_qs);
}

// The plugin folder on a disk that cannot take the plugin: the snack bar gives the system's
// reason, and no card, no registered plugin and no version folder is left behind.
void TestPluginsPage::installOnAFullDiskFails()
{
    test::SmallFileSystem fs;
    REQUIRE_SMALL_FILE_SYSTEM(fs);
    Page p;
    const QString root = p.f.manager.rootDir();
    // The plugin root is replaced by a link to the small disk. A link cannot be made where a
    // folder stands, so that folder goes first.
    QVERIFY(!QFileInfo::exists(root) || QDir(root).removeRecursively());
    QVERIFY(QFile::link(fs.path(), root));
    // z.js holds 256 KiB and main.js three bytes, so the large file is the one expected in the
    // error.
    const QString url = p.f.source.publish("com.big", "1.0.0", {{"main.js", "ok;"}, {"z.js", QByteArray(256 * 1024, 'z')}});
    QVERIFY(fs.fill(16 * 1024));

    p.clickBar("安装插件");
    p.answerUrl("安装插件", url, "下载并安装");
    QTRY_VERIFY_WITH_TIMEOUT(!p.snacks.texts.isEmpty(), 20000);
    const QString snack = p.snacks.texts.last();
    QCOMPARE(snack, u"安装失败：写入失败：z.js（磁盘空间已满）"_qs);
    const QList<AppDiagnosticsLogEntry> log = AppDiagnosticsLogger::instance().snapshot();
    // The snack bar words the reason for the user, while the diagnostics log must carry the
    // system's own text for ENOSPC.
    QVERIFY(std::any_of(log.cbegin(), log.cend(), [](const AppDiagnosticsLogEntry &e) {
        return e.category == u"plugins" && e.toTextLine().contains(qt_error_string(ENOSPC));
    }));
    QTRY_VERIFY(!p.blockingShown());
    // The failed install is looked for in the controller, on the page, in the manager's list and
    // in the folder itself, since each could hold on to it separately.
    QVERIFY(p.page->controller()->installed().isEmpty());
    QVERIFY(!p.page->card("com.big"));
    QVERIFY(p.f.manager.listInstalled().isEmpty());
    QVERIFY(!QFileInfo::exists(fs.path() + u"/com.big"));
}

void TestPluginsPage::marketStatusesAndActions()
{
    Page p;
    // The four ids cover the possible relations: com.same equals the registry's version, com.newer
    // is behind it (1.0.0 against 1.2.0), com.older is ahead (2.0.0 against 1.5.0) and com.fresh
    // is not installed.
    p.f.install("com.same", "1.0.0", {});
    p.f.install("com.newer", "1.0.0", {});
    p.f.install("com.older", "2.0.0", {});
    p.f.publish("com.same", "1.0.0", {});
    p.f.publish("com.newer", "1.2.0", {});
    p.f.publish("com.older", "1.5.0", {});
    p.f.publish("com.fresh", "0.1.0", {});
    p.f.source.setRegistry(registryJson({{"com.same", "1.0.0"}, {"com.newer", "1.2.0"}, {"com.older", "1.5.0"},
                                         {"com.fresh", "0.1.0"}}, p.f.source));
    p.reload();

    // Sorted by display name; the chosen "降级" entry is confirmed and installed.
    auto chooseRow = [&p](int row) {
        QDialog *sheet = p.dialog("pluginMarketSheet");
        QVERIFY(sheet);
        auto *list = sheet->findChild<QListWidget *>("pluginMarketList");
        QStringList rows;
        for (int i = 0; i < list->count(); ++i)
            rows.append(list->item(i)->text());
        QCOMPARE(rows, (QStringList{"Name com.fresh\nabout\n未安装", "Name com.newer\nabout\n可更新：1.0.0 -> 1.2.0",
                                    "Name com.older\nabout\n已安装：2.0.0", "Name com.same\nabout\n已安装：1.0.0"}));
        // List items are not widgets, so the click goes to the viewport at the item's rectangle.
        // That rectangle depends on the scroll position, so scrolling comes first.
        list->scrollToItem(list->item(row));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(row)).center());
    };
    p.clickBar("插件市场");
    p.answerUrl("插件市场", p.f.source.sourceUrl("registry.json"), "打开");
    // Row 2 is com.older, installed as 2.0.0 and offered as 1.5.0, so the confirmation is for a
    // downgrade.
    chooseRow(2);
    QDialog *confirm = p.dialog("降级插件");
    QVERIFY(confirm);
    QCOMPARE(confirm->findChild<QLabel *>("dialogText")->text(), QString("Name com.older\n版本：1.5.0"));
    p.answer("降级插件", "降级");
    p.expectSnack("降级成功：Name com.older (1.5.0)");
    // The full order of one market install: address, reading progress, sheet, confirmation,
    // install progress.
    QCOMPARE(p.dialogs.shown, (QStringList{"插件市场", "正在读取市场", "pluginMarketSheet", "降级插件", "正在降级插件"}));
    QCOMPARE(p.record("com.older").version, QString("1.5.0"));
    QCOMPARE(p.cardText("com.older", "cardSubtitle"), QString("com.older  ·  1.5.0\nA demo plugin"));

    // A cancelled confirmation installs nothing.
    p.clickBar("插件市场");
    p.answerUrl("插件市场", p.f.source.sourceUrl("registry.json"), "打开");
    QTRY_VERIFY(p.dialog("pluginMarketSheet"));
    auto *list = p.dialog("pluginMarketSheet")->findChild<QListWidget *>("pluginMarketList");
    // Row 0 is com.fresh. It is not installed, so its confirmation is titled "安装插件", the same
    // title that the address dialog of the install button has.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(0)).center());
    p.answer("安装插件", "取消");
    QTRY_VERIFY(!p.shownDialog("安装插件"));
    QVERIFY(!p.page->controller()->findInstalledById("com.fresh"));

    p.clickBar("插件市场");
    p.answerUrl("插件市场", p.f.source.sourceUrl("missing.json"), "打开");
    QTRY_VERIFY(!p.snacks.texts.isEmpty() && p.snacks.texts.last().startsWith("打开市场失败："));
    QTRY_VERIFY(!p.blockingShown());
}

void TestPluginsPage::checkUpdateAndUninstall()
{
    Page p;
    p.f.install("com.demo", "1.0.0", {});
    // The registry offers the installed version, so the check ends in a message without a
    // confirmation.
    p.f.source.setRegistry(registryJson({{"com.demo", "1.0.0"}}, p.f.source));
    p.reload();
    p.clickCard("com.demo", "更新");
    p.expectSnack("com.demo 已是最新版本");

    // A newer version in the source's registry: its dialog offers "升级".
    p.f.publish("com.demo", "1.1.0", {});
    // The registry has to be replaced as well: publishing the new version alone does not change
    // the registry set above.
    p.f.source.setRegistry(registryJson({{"com.demo", "1.1.0"}}, p.f.source));
    p.clickCard("com.demo", "更新");
    QDialog *confirm = p.dialog("升级插件");
    QVERIFY(confirm);
    QCOMPARE(confirm->findChild<QLabel *>("dialogText")->text(), QString("Name com.demo\n版本：1.1.0"));
    p.answer("升级插件", "升级");
    p.expectSnack("升级成功：Name com.demo (1.1.0)");
    QCOMPARE(p.record("com.demo").version, QString("1.1.0"));

    p.clickCard("com.demo", "卸载");
    QDialog *ask = p.dialog("卸载插件");
    QVERIFY(ask);
    QCOMPARE(ask->findChild<QLabel *>("dialogText")->text(), QString("确定卸载 com.demo（1.1.0）？"));
    p.answer("卸载插件", "取消");
    QTRY_VERIFY(!p.shownDialog("卸载插件"));
    QVERIFY(p.page->controller()->findInstalledById("com.demo"));
    p.clickCard("com.demo", "卸载");
    p.answer("卸载插件", "卸载");
    p.expectSnack("已卸载：com.demo");
    QVERIFY(p.page->controller()->installed().isEmpty());
    QCOMPARE(p.page->findChild<QLabel *>("pluginsMessage")->text(), QString("暂无已安装插件"));
    // The update check ran twice, hence two progress entries at the start. The cancelled removal
    // added its question but no "正在卸载插件".
    QCOMPARE(p.dialogs.shown, (QStringList{"正在检查更新", "正在检查更新", "升级插件", "正在升级插件", "卸载插件",
                                           "卸载插件", "正在卸载插件"}));
}

void TestPluginsPage::switchingAndOpeningPages()
{
    Page p;
    p.f.install("com.one", "1.0.0", {}, {pageEntry("a", "/plugin/a")});
    p.f.install("com.two", "1.0.0", {}, {pageEntry("a", "/plugin/a"), pageEntry("b", "/plugin/b")});
    // The only page of this plugin is declared for "tv", so there is none to open here although
    // the plugin has a page entry.
    p.f.install("com.tv", "1.0.0", {}, {pageEntry("t", "/plugin/t", {"tv"})}, "Demo", true);
    p.reload();
    // Waits for depth 3 (home, plugins page, opened page), reads the title and params, then pops
    // back so that the next step starts from the plugins page. It returns a string, so a timeout
    // is reported as text that fails the caller's comparison.
    auto openedTitle = [&p]() -> QString {
        if (!QTest::qWaitFor([&p] { return p.navigator.depth() == 3; }, 10000))
            return QString("<nothing pushed>");
        auto *host = qobject_cast<PluginPageHostPage *>(p.navigator.top());
        const QString title = host ? host->shownTitle() + "|" + QJsonDocument(host->session()->params()).toJson(QJsonDocument::Compact) : QString();
        p.navigator.maybePop();
        p.waitLoaded();
        return title;
    };

    // One page opens directly; several ask "选择页面" first.
    p.clickCard("com.one", "打开");
    QCOMPARE(openedTitle(), QString("Page a|{}"));
    p.clickCard("com.two", "打开");
    QDialog *choose = p.dialog("选择页面");
    QVERIFY(choose);
    p.click(choose->findChild<QPushButton *>("page:Page b"));
    QCOMPARE(openedTitle(), QString("Page b|{}"));

    // Dismissing the choice opens nothing.
    p.clickCard("com.two", "打开");
    choose = p.dialog("选择页面");
    QVERIFY(choose);
    QTest::keyClick(choose, Qt::Key_Escape);
    QTRY_VERIFY(!p.shownDialog("选择页面"));
    // A push would come a moment after the dialog closes, so the depth is read after a short
    // pause.
    QTest::qWait(50);
    QCOMPARE(p.navigator.depth(), 2);

    p.clickCard("com.tv", "打开");
    p.expectSnack("该插件没有可用页面");

    // The card's actions are the kit's text buttons, each with its glyph before the label.
    const QList<std::pair<QString, QString>> actions{
        {u"卸载"_qs, u"delete"_qs}, {u"更新"_qs, u"system_update"_qs}, {u"打开"_qs, u"open_in_new"_qs}, {u"重载"_qs, u"refresh"_qs}};
    for (const auto &[text, icon] : actions) {
        auto *button = p.page->card("com.one")->findChild<KitButton *>(u"button:"_qs + text);
        QVERIFY2(button, qPrintable(text));
        QCOMPARE(button->kind(), KitButton::Kind::Text);
        QCOMPARE(button->iconName(), icon);
    }
    // The switch stores the value; a switched-off plugin asks to be switched on first.
    p.click(p.page->card("com.one")->findChild<Switch *>("enabledSwitch"));
    // Relies on com.one being the first in the manager's list. Reading from the manager shows that
    // the value was stored and not merely drawn.
    QTRY_VERIFY(!p.f.manager.listInstalled().first().enabled);
    p.waitLoaded();
    // The card is looked up afresh on every try, because a reload can replace it.
    QTRY_VERIFY(p.page->card("com.one") && !p.page->card("com.one")->findChild<QCheckBox *>()->isChecked());
    p.clickCard("com.one", "打开");
    p.expectSnack("请先启用该插件");
    QCOMPARE(p.navigator.depth(), 2);
}

void TestPluginsPage::missingManifest()
{
    Page p;
    const InstalledPluginV1 installed = p.f.install("com.gone", "1.0.0", {}, {pageEntry("a", "/plugin/a")});
    // The install record stays while its manifest is gone, so the page has to draw a card from the
    // record alone.
    QFile::remove(p.f.manager.pluginFile(installed, "manifest.json"));
    p.reload();
    QTRY_VERIFY(p.page->card("com.gone"));
    QCOMPARE(p.cardText("com.gone", "cardTitle"), QString("com.gone"));
    // Without a manifest the title falls back to the id, and the subtitle has no second line with
    // a description.
    QCOMPARE(p.cardText("com.gone", "cardSubtitle"), QString("com.gone  ·  1.0.0"));
    p.clickCard("com.gone", "打开");
    // Opening must have no effect at all, and there is nothing to wait for, so a fixed pause comes
    // before the checks.
    QTest::qWait(100);
    QCOMPARE(p.navigator.depth(), 2);
    QVERIFY(p.snacks.texts.isEmpty());
    QVERIFY(p.dialogs.shown.isEmpty());
}

// The navigator pops the page while each of its loads is held by the source; the load then ends,
// answered or failed, with the page gone.
void TestPluginsPage::leftWhileALoadRuns_data()
{
    QTest::addColumn<QString>("load");
    QTest::addColumn<bool>("fails");
    // Two outcomes for three loads make six rows, with names such as "market, then fails".
    for (const bool fails : {false, true})
        for (const char *load : {"market", "update check", "install from an address"})
            QTest::addRow("%s, then %s", load, fails ? "fails" : "answers") << QString::fromLatin1(load) << fails;
}

void TestPluginsPage::leftWhileALoadRuns()
{
    QFETCH(QString, load);
    QFETCH(bool, fails);
    Page p;
    const int status = fails ? 500 : 200;
    // Shared between the test and the response, so the test can let the answer go after the page
    // has been destroyed.
    auto hold = std::make_shared<FakeHold>();
    const auto held = [&](FakeResponse r) {
        // Replaces the status that the response was made with, so the 200 given below becomes 500
        // in the failing rows.
        r.status = status;
        r.hold = hold;
        return r;
    };
    QString path;
    if (load == u"install from an address") {
        const QString url = p.f.publish("com.demo", "1.0.0", {});
        path = u"/src/plugins/com.demo/1.0.0/main.js"_qs;
        // Only the script is held. The manifest is answered as usual, so the page is left in the
        // middle of an install.
        p.f.source.server.on("GET", path, held(FakeResponse::text(200, demoScript(), "application/octet-stream")));
        p.clickBar("安装插件");
        p.answerUrl("安装插件", url, "下载并安装");
    } else {
        path = u"/src/registry.json"_qs;
        // The update check starts from a card, so the plugin must be installed and the page
        // reloaded before the load begins.
        p.f.install("com.demo", "1.0.0", {});
        p.f.source.server.on("GET", path, held(FakeResponse::json(200, registryJson({{"com.demo", "1.0.0"}}, p.f.source))));
        p.reload();
        if (load == u"market") {
            p.clickBar("插件市场");
            p.answerUrl("插件市场", p.f.source.sourceUrl("registry.json"), "打开");
        } else {
            p.clickCard("com.demo", "更新");
        }
    }
    // The request must have reached the source before the page is popped; otherwise no load would
    // be running when it goes.
    QTRY_VERIFY_WITH_TIMEOUT(p.f.source.requestCount(path) > 0, 20000);
    QPointer<PluginsPage> page = p.page;
    QVERIFY(p.navigator.maybePop());
    // The guarded pointer turns null when the page is deleted, which proves that it is really gone
    // before the answer is released.
    QTRY_VERIFY(!page);
    // Exactly one response was waiting, so the load was still held up to this point.
    QCOMPARE(hold->release(), 1);
    // Lets the replies finish while the page no longer exists, so code that runs after the answer
    // is exercised without it.
    QVERIFY(waitUntilRepliesEnd());
}

QTEST_MAIN(TestPluginsPage)
#include "tst_plugins_page.moc"
