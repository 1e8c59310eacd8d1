// The server page's TV layout over the real application state: segments, subtitle, focus, and
// the server menu's route, remark and delete flows through its dialogs.
#include "server_page_fixture.h"

#include "app/pages/server/server_page.h"
#include "app/pages/server/server_page_tv_actions.h"
#include "app/pages/server/server_page_tv_dialogs.h"
#include "app/pages/server/server_tile.h"
#include "core/guarded_task.h"
#include "state/app_state.h"
#include "ui/components/snack_bar.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

using namespace tavimo;
using namespace tavimo::test;

namespace {

ServerProfile profile(const QString &id, MediaServerType type = MediaServerType::Emby)
{
    ServerProfile p;
    p.id = id;
    p.name = u"Server " + id;
    p.serverType = type;
    p.baseUrl = u"https://" + id + u".example";
    return p;
}

// The stage for one test. Members are destroyed in reverse order, so the window, with the page
// parented to it, goes before f, whose services and state the page works on. Keep f first.
struct TvPage
{
    PageFixture f;
    QWidget window;
    ServerPage *page = nullptr;

    // Save the servers into f.state before calling this, as the tests do, so that the page is
    // built over them. A QVERIFY that fails in here returns from open() only: the test is marked
    // as failed, but its body runs on.
    void open()
    {
        // Set before the constructor call, which is handed these services.
        f.services.tvMode = true;
        window.resize(900, 700);
        page = new ServerPage(f.services, true, &window);
        page->resize(window.size());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Only the active window has a focus widget, and the layout test asks a tile for
        // hasFocus().
        QApplication::setActiveWindow(&window);
    }

    // Polls until the TV dialogs report an open and visible dialog, or gives nullptr when
    // qWaitFor's time runs out. It does not know which dialog the caller expects: where one
    // replaces another, the tests compare the new pointer with the old one.
    QDialog *dialog()
    {
        QDialog *d = nullptr;
        QTest::qWaitFor([&] {
            d = ServerPageTvDialogs::openDialog();
            return d && d->isVisible();
        });
        return d && d->isVisible() ? d : nullptr;
    }

    // Delivers the context menu event straight to the tile, with no real mouse involved. sendEvent
    // returns after the handlers have run, so the event can live on the stack. The id must belong
    // to a server the page shows; pick up the menu afterwards with dialog().
    void openMenu(const QString &serverId)
    {
        ServerTile *tile = page->tileFor(serverId);
        QContextMenuEvent event(QContextMenuEvent::Mouse, tile->rect().center());
        QApplication::sendEvent(tile, &event);
    }

    // Matches the whole button text, so "删除" does not hit the menu's "删除服务器". The result is false
    // when no button fits, which lets the QVERIFY around the call report a missing entry.
    static bool press(QDialog *dialog, const QString &text)
    {
        for (QPushButton *button : dialog->findChildren<QPushButton *>())
            if (button->text() == text) {
                button->click();
                // Stop here: the click's handlers may close the dialog, and the remaining pointers
                // in the list belong to it.
                return true;
            }
        return false;
    }

    // Searches all widgets of the application by object name, since a snack bar need not be a
    // child of the page. The named widget may itself be a label or may contain labels, so both are
    // read. Visibility is not checked: a text counts while its widget exists.
    QStringList snacks() const
    {
        QStringList out;
        for (QWidget *w : QApplication::allWidgets()) {
            if (w->objectName() != QLatin1String(SnackBar::objectName))
                continue;
            if (auto *label = qobject_cast<QLabel *>(w))
                out.append(label->text());
            for (QLabel *label : w->findChildren<QLabel *>())
                out.append(label->text());
        }
        return out;
    }
};

} // namespace

class TestServerPageTv : public QObject
{
    Q_OBJECT
private slots:
    // Each row blanks the sources that the rows above it relied on, so the order is route remark,
    // profile remark, host, type label. The first two rows also show that remarks are trimmed and
    // that a lone space counts as none.
    void subtitleFallsBackInOrder_data()
    {
        QTest::addColumn<QString>("routeRemark");
        QTest::addColumn<QString>("remark");
        QTest::addColumn<QString>("baseUrl");
        QTest::addColumn<QString>("subtitle");
        QTest::newRow("route remark") << " 移动 " << "客厅" << "https://a.example" << "移动";
        QTest::newRow("profile remark") << " " << " 客厅 " << "https://a.example" << "客厅";
        // The host alone is shown: port 8920 and the path /emby are left out.
        QTest::newRow("host") << "" << "" << "https://a.example:8920/emby" << "a.example";
        // No host can be read from this text, so the label of the type set in the test body is
        // left.
        QTest::newRow("type label") << "" << "" << "not a url" << "Jellyfin";
    }

    void subtitleFallsBackInOrder()
    {
        QFETCH(QString, routeRemark);
        QFETCH(QString, remark);
        QFETCH(QString, baseUrl);
        QFETCH(QString, subtitle);
        TvPage v;
        ServerProfile p = profile(QStringLiteral("a"), MediaServerType::Jellyfin);
        p.baseUrl = baseUrl;
        p.remark = remark;
        // Keyed by the profile's own address, which makes it the remark of the current route. The
        // lone space of the second row is not empty, so it is stored and must be skipped when the
        // subtitle is read.
        if (!routeRemark.isEmpty())
            p.domainRemarks.append({baseUrl, routeRemark});
        v.f.state.save({p}, QStringLiteral("a"));
        v.open();
        QCOMPARE(v.page->tiles().first()->subtitleText(), subtitle);
    }

    void layoutSegmentsNoThemeButtonNoLocalEntry()
    {
        TvPage v;
        v.f.state.save({profile(QStringLiteral("a")), profile(QStringLiteral("b"))}, QStringLiteral("b"));
        v.open();
        QVERIFY(v.page->themeButton()->isHidden());
        QVERIFY(v.page->layoutButton()->isHidden());
        QCOMPARE(v.page->localEntry(), nullptr);
        QCOMPARE(v.page->gridSegment()->text(), QStringLiteral("矩形"));
        QCOMPARE(v.page->listSegment()->text(), QStringLiteral("条形"));
        QVERIFY(v.page->gridSegment()->isChecked());
        // "b" is the active server, so the focus starts there although "a" was saved first.
        QVERIFY(v.page->tileFor(QStringLiteral("b"))->hasFocus());

        v.page->listSegment()->click();
        // The click stores the choice in the application settings with some delay, so the test
        // waits for the setting before it looks at the segments.
        QVERIFY(QTest::qWaitFor([&] { return v.f.app().settings().serverListLayout == ServerListLayout::List; }));
        QVERIFY(v.page->listSegment()->isChecked());
        QVERIFY(!v.page->gridSegment()->isChecked());
        v.page->listSegment()->click(); // choosing the selected segment keeps it
        QVERIFY(v.page->listSegment()->isChecked());
    }

    void emptyPageAsksForThePhone()
    {
        TvPage v;
        v.open();
        QCOMPARE(v.page->emptyLabel()->text(), QStringLiteral("还没有服务器，请用手机扫码右侧二维码添加。"));
    }

    void routeListOffersEachAddressOnce()
    {
        TvPage v;
        ServerProfile p = profile(QStringLiteral("a"));
        // The spaces around the address must not make it differ from the same address added as a
        // custom route below.
        p.baseUrl = QStringLiteral(" https://a.example ");
        v.f.state.save({p}, QStringLiteral("a"));
        v.open();
        await(v.f.app().serverEditor().addCustomDomainForServer(QStringLiteral("dup"), {}, QStringLiteral("a"),
                                                 QStringLiteral("https://a.example")));
        await(v.f.app().serverEditor().addCustomDomainForServer(QString(), {}, QStringLiteral("a"), QStringLiteral("https://b.example")));
        // The base address comes first, trimmed and under a fixed name. "dup" has the same address
        // and adds no entry, so two routes remain; the second was added without a name and shows
        // its address instead.
        const auto routes = v.page->tvActions()->routesOf(*v.f.app().serverById(QStringLiteral("a")));
        QCOMPARE(routes.size(), 2);
        QCOMPARE(routes[0], (ServerPageTvActions::Route{QStringLiteral("当前线路"), QStringLiteral("https://a.example")}));
        QCOMPARE(routes[1].url, QStringLiteral("https://b.example"));
        QCOMPARE(routes[1].name, routes[1].url);

        // With neither a base address nor custom routes there is nothing to offer, not even a
        // blank current route.
        ServerProfile empty = profile(QStringLiteral("e"));
        empty.baseUrl.clear();
        QVERIFY(v.page->tvActions()->routesOf(empty).isEmpty());
    }

    void menuAddsRouteSwitchesAndEditsRemark()
    {
        TvPage v;
        // The steps build on one another: the route added first is the one switched to later, and
        // its remark is the one removed at the end. "a" stays inactive throughout.
        v.f.state.save({profile(QStringLiteral("a")), profile(QStringLiteral("b"))}, QStringLiteral("b"));
        v.open();

        // Add a route.
        v.openMenu(QStringLiteral("a"));
        QDialog *menu = v.dialog();
        QVERIFY(menu);
        QVERIFY(v.press(menu, QStringLiteral("添加线路")));
        QDialog *editor = v.dialog();
        // dialog() returns whichever dialog is open, so the comparison proves that the editor has
        // taken the menu's place.
        QVERIFY(editor && editor != menu);
        const auto fields = editor->findChildren<QLineEdit *>();
        QCOMPARE(fields.size(), 3);
        // The fields are taken by position: name, address, remark. The name is typed with spaces
        // and must be stored without them.
        fields[0]->setText(QStringLiteral(" 备用 "));
        fields[1]->setText(QStringLiteral("https://spare.example:8920"));
        fields[2]->setText(QStringLiteral("移动"));
        QVERIFY(v.press(editor, QStringLiteral("保存")));
        QVERIFY(QTest::qWaitFor([&] { return v.f.app().serverEditor().customDomainsOfServer(QStringLiteral("a")).size() == 1; }));
        QCOMPARE(v.f.app().serverEditor().customDomainsOfServer(QStringLiteral("a")).first().name, QStringLiteral("备用"));

        // Choosing the current route does nothing.
        v.openMenu(QStringLiteral("a"));
        QVERIFY(v.press(v.dialog(), QStringLiteral("修改线路")));
        QDialog *picker = v.dialog();
        auto *list = picker->findChild<QListWidget *>();
        QCOMPARE(list->count(), 2);
        QVERIFY(list->item(0)->text().startsWith(u"当前线路"));
        QVERIFY(!list->item(0)->icon().isNull()); // the current route's check mark
        QVERIFY(list->item(1)->icon().isNull());
        QVERIFY(list->item(1)->text().contains(QStringLiteral("移动 · https://spare.example:8920")));
        // Emitting the signal stands in for a click on the row, without depending on the list's
        // scroll position or geometry.
        emit list->itemClicked(list->item(0));
        // Nothing is expected to happen, so there is no condition to wait for; the pause gives an
        // unwanted switch time to show.
        QTest::qWait(50);
        QCOMPARE(v.f.app().serverById(QStringLiteral("a"))->baseUrl, QStringLiteral("https://a.example"));
        QVERIFY(!v.snacks().contains(QStringLiteral("已切换线路")));

        // Switching an inactive server's route only stores it.
        v.openMenu(QStringLiteral("a"));
        QVERIFY(v.press(v.dialog(), QStringLiteral("修改线路")));
        picker = v.dialog();
        list = picker->findChild<QListWidget *>();
        emit list->itemClicked(list->item(1));
        QVERIFY(QTest::qWaitFor([&] {
            return v.f.app().serverById(QStringLiteral("a"))->baseUrl == u"https://spare.example:8920";
        }));
        QVERIFY(QTest::qWaitFor([&] { return v.snacks().contains(QStringLiteral("已切换线路")); }));
        QCOMPARE(v.page->tileFor(QStringLiteral("a"))->subtitleText(), QStringLiteral("移动"));

        // An empty remark removes it; the subtitle falls back to the host.
        v.openMenu(QStringLiteral("a"));
        QVERIFY(v.press(v.dialog(), QStringLiteral("修改线路备注")));
        picker = v.dialog();
        list = picker->findChild<QListWidget *>();
        // The current route is listed first, so after the switch row 0 is the spare address. The
        // remark "移动" in the input confirms it.
        emit list->itemClicked(list->item(0));
        QDialog *input = v.dialog();
        QVERIFY(input != picker);
        auto *remark = input->findChild<QLineEdit *>();
        QCOMPARE(remark->text(), QStringLiteral("移动"));
        remark->setText(QStringLiteral("  "));
        QVERIFY(v.press(input, QStringLiteral("保存")));
        QVERIFY(QTest::qWaitFor(
            [&] { return v.page->tileFor(QStringLiteral("a"))->subtitleText() == u"spare.example"; }));
    }

    void menuDeleteAsksFirstAndReloginHidesPassword()
    {
        TvPage v;
        v.f.state.save({profile(QStringLiteral("a")), profile(QStringLiteral("b"))}, QStringLiteral("b"));
        v.open();

        v.openMenu(QStringLiteral("a"));
        QVERIFY(v.press(v.dialog(), QStringLiteral("重新登录")));
        QDialog *login = v.dialog();
        const auto fields = login->findChildren<QLineEdit *>();
        QCOMPARE(fields.size(), 2);
        QCOMPARE(fields[1]->echoMode(), QLineEdit::Password);
        // Found by object name, because the action shows its state in the tooltip, which changes
        // with each trigger.
        QAction *toggle = fields[1]->findChild<QAction *>(QStringLiteral("secretToggle"));
        QCOMPARE(toggle->toolTip(), QStringLiteral("显示密码"));
        toggle->trigger();
        QCOMPARE(fields[1]->echoMode(), QLineEdit::Normal);
        QCOMPARE(toggle->toolTip(), QStringLiteral("隐藏密码"));
        QVERIFY(v.press(login, QStringLiteral("取消")));

        v.openMenu(QStringLiteral("a"));
        QVERIFY(v.press(v.dialog(), QStringLiteral("删除服务器")));
        QDialog *confirm = v.dialog();
        QVERIFY(confirm->findChild<QLabel *>(QString(), Qt::FindDirectChildrenOnly) != nullptr);
        QVERIFY(v.press(confirm, QStringLiteral("取消")));
        // Cancelling must leave both servers in place; the pause lets a deletion that had been
        // queued anyway come to light.
        QTest::qWait(20);
        QCOMPARE(v.f.app().savedServerCount(), 2);

        v.openMenu(QStringLiteral("a"));
        QVERIFY(v.press(v.dialog(), QStringLiteral("删除服务器")));
        QVERIFY(v.press(v.dialog(), QStringLiteral("删除")));
        QVERIFY(QTest::qWaitFor([&] { return v.f.app().savedServerCount() == 1; }));
        QVERIFY(!v.f.app().serverById(QStringLiteral("a")));
    }
};

// Creates the QApplication that the widgets need and runs the private slots, once per data row
// where a _data slot exists.
QTEST_MAIN(TestServerPageTv)
#include "tst_server_page_tv.moc"
