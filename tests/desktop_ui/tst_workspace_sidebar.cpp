/*
 * Exercises the workspace's sidebar through a fixture that supplies an active server "a", to which
 * each test adds its own profiles. Input goes in either as mouse events on the row widgets or as
 * direct controller calls, and the results are read from the controller's info signal, its
 * navigation state, the app state and the list of pushed pages. Tests that use the fixture settle
 * it before acting, and outcomes that may arrive through the event loop are polled with the QTRY
 * macros. Data functions feed the tests that repeat one path over several languages or actions.
 */
#include "workspace_fixture.h"

#include "app/desktop_ui/panels/desktop_top_bar.h"
#include "ui/components/snack_bar.h"
#include "ui/desktop_theme_extension.h"

#include <QApplication>
#include <QEnterEvent>
#include <QGraphicsOpacityEffect>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>

using namespace tavimo;
using tavimo::test::item;
using tavimo::test::profile;
using tavimo::test::WorkspaceFixture;

// Lets the enum travel in a QVariant, which is how the data table below hands its action column to
// QFETCH. The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(tavimo::DesktopSidebarServerAction)

// The sidebar's server rows and what choosing one does: the failures a server keeps, entering
// another server, the active one, and the actions on a row.
class TestWorkspaceSidebar : public QObject
{
    Q_OBJECT
private slots:
    void sidebarRows()
    {
        ServerProfile failing = profile(u"b"_qs, u"https://b.example"_qs);
        failing.lastErrorCode = 401;
        ServerProfile blank = profile(u"c"_qs, u"https://c.example"_qs);
        // A name of nothing but spaces counts as missing, so the row is expected to show the base
        // URL instead; the remark on the next line is expected back without its outer spaces.
        blank.name = u" "_qs;
        blank.remark = u"  living room  "_qs;
        WorkspaceFixture w({failing, blank});
        w.settle();
        w.c().toggleSidebar();
        const QList<DesktopSidebarItem *> rows = w.workspace->sidebar()->items();
        QCOMPARE(rows.size(), 3);
        QVERIFY(rows[0]->selected());
        QCOMPARE(rows[2]->server().name, u"https://c.example"_qs);
        QCOMPARE(rows[2]->server().subtitle, u"living room"_qs);
        QCOMPARE(DesktopSidebarItem::fallbackAvatarText(rows[2]->server().name), u"H"_qs);
        QCOMPARE(DesktopSidebarItem::fallbackAvatarText(u"  "_qs), u"?"_qs);
        // The cast yields null when the row has no effect or one of another kind, so it is checked
        // before the opacity is read. A healthy row carries no effect at all.
        auto *dim = qobject_cast<QGraphicsOpacityEffect *>(rows[1]->graphicsEffect());
        QVERIFY(dim);
        QCOMPARE(dim->opacity(), 0.45);
        QVERIFY(!rows[0]->graphicsEffect());

        // The failing row still reaches the workspace, which reports it and changes nothing.
        QSignalSpy infos(&w.c(), &DesktopWorkspaceController::info);
        QTest::mouseClick(rows[1], Qt::LeftButton, {}, QPoint(60, rows[1]->height() / 2));
        QTRY_COMPARE(infos.size(), 1);
        QCOMPARE(infos[0][0].toString(), u"服务器不可用（401）"_qs);
        QVERIFY(w.host.findChild<QWidget *>(QString::fromLatin1(SnackBar::objectName)));
        // Choosing the failing server must leave "a" active.
        QCOMPARE(w.f.state.activeServerId(), std::optional<QString>(u"a"_qs));
    }

    // Covers both forms of a kept failure: a bare code is put into a general sentence, 401 giving
    // "（401）", while a stored message is shown as it is, trimmed. The selections are made back to
    // back, and the messages must come in that order.
    void failingServerMessage()
    {
        ServerProfile failing = profile(u"b"_qs, u"https://b.example"_qs);
        failing.lastErrorCode = 401;
        ServerProfile message = profile(u"m"_qs, u"https://m.example"_qs);
        message.lastErrorMessage = u"  登录失效  "_qs;
        WorkspaceFixture w({failing, message});
        w.settle();
        QSignalSpy infos(&w.c(), &DesktopWorkspaceController::info);
        w.c().handleServerSelected(u"b"_qs);
        w.c().handleServerSelected(u"m"_qs);
        QTRY_COMPARE(infos.size(), 2);
        QCOMPARE(infos[0][0].toString(), u"服务器不可用（401）"_qs);
        QCOMPARE(infos[1][0].toString(), u"登录失效"_qs);
    }

    // A failure kept in the system's words reads in the shell's language when its row is chosen,
    // both one recorded before and one that a failed entry records; the frame around it stays.
    void keptFailureReadsInTheShellsLanguage_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("refused");
        QTest::newRow("English")
            << u"enUs"_qs << u"Could not connect to the server: the connection was refused. Check that the server is running."_qs;
        QTest::newRow("Chinese") << u"zhCn"_qs << u"无法连接到服务器：连接被拒绝，请确认服务器已开启"_qs;
    }

    void keptFailureReadsInTheShellsLanguage()
    {
        QFETCH(QString, language);
        QFETCH(QString, refused);
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        // Listening without a port lets the system pick a free one. The number is read before the
        // close, since a closed server reports port 0; afterwards nothing listens there, so
        // connecting to it is refused.
        const QString closed = u"http://127.0.0.1:"_qs + QString::number(probe.serverPort());
        probe.close();
        ServerProfile kept = profile(u"k"_qs, u"https://k.example"_qs);
        // Only the words "Connection refused" inside the brackets are expected to change with the
        // language; the Chinese text and the address around them stay.
        kept.lastErrorMessage = u"登录失败：https://k.example: DNS/网络不可达 (Connection refused)"_qs;
        WorkspaceFixture w({kept, profile(u"c"_qs, closed)}, language);
        w.settle();
        w.c().toggleSidebar();
        const QList<DesktopSidebarItem *> rows = w.workspace->sidebar()->items();
        QCOMPARE(rows.size(), 3);
        QSignalSpy infos(&w.c(), &DesktopWorkspaceController::info);
        QTest::mouseClick(rows[1], Qt::LeftButton, {}, QPoint(60, rows[1]->height() / 2));
        QTRY_COMPARE(infos.size(), 1);
        QCOMPARE(infos[0][0].toString(), u"登录失败：https://k.example: DNS/网络不可达 (" + refused + u")");

        // An entry refuses, silently, while another load runs (the start-up check, slow on a busy
        // machine): the user's click comes after it.
        QTRY_VERIFY_WITH_TIMEOUT(!w.f.state.loading(), 15000);
        QTest::mouseClick(rows[2], Qt::LeftButton, {}, QPoint(60, rows[2]->height() / 2));
        QTRY_COMPARE_WITH_TIMEOUT(infos.size(), 2, 15000);
        // The state keeps the raw system words, and the translation appears only in the message
        // shown. The expected text is therefore built from the recorded one, on a copy because
        // replace() edits in place.
        const QString recorded = w.f.state.serverById(u"c"_qs)->lastErrorMessage.value_or(QString());
        QVERIFY2(recorded.contains(u"Connection refused"), qPrintable(recorded));
        QCOMPARE(infos[1][0].toString(), QString(recorded).replace(u"Connection refused"_qs, refused));
        QCOMPARE(w.f.state.activeServerId(), std::optional<QString>(u"a"_qs));
    }

    // Starts from an open detail with the sidebar toggled, so that going home has something to
    // undo: the section returns to the library, the sidebar collapses and the detail's view model
    // is dropped, with the server unchanged.
    void choosingTheActiveServerReturnsHome()
    {
        WorkspaceFixture w;
        w.settle();
        w.c().openDetail(item(u"a"_qs));
        w.c().toggleSidebar();
        w.c().handleServerSelected(u"a"_qs);
        QTRY_COMPARE(w.c().navigation().section(), DesktopSection::library);
        QCOMPARE(w.c().navigation().transition(), DesktopSectionTransition::fade);
        QVERIFY(w.c().navigation().sidebarCollapsed());
        QVERIFY(!w.c().detailViewModel());
        QCOMPARE(w.f.state.activeServerId(), std::optional<QString>(u"a"_qs));
    }

    void emptySidebar()
    {
        DesktopSidebar sidebar({}, {});
        sidebar.setServers({}, std::nullopt);
        QVERIFY(sidebar.showsEmptyText());
    }

    void hoverAndFocusOutlines()
    {
        WorkspaceFixture w;
        w.settle();
        w.c().toggleSidebar();
        DesktopSidebarItem *row = w.workspace->sidebar()->items().first();
        const DesktopThemeExtension &palette = DesktopThemeExtension::dark();
        QCOMPARE(row->outlineWidth(), 0.0);
        // The event is made by hand and delivered synchronously, so hover does not depend on the
        // real cursor and can be checked on the next line.
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        QApplication::sendEvent(row, &enter);
        QVERIFY(row->hovered());
        QCOMPARE(row->outlineWidth(), 1.0);
        QCOMPARE(row->outlineColor(), palette.hoverOutline);
        row->setFocus(Qt::TabFocusReason);
        QVERIFY(row->focused());
        QCOMPARE(row->outlineWidth(), 1.6); // focus wins over hover
        QCOMPARE(row->outlineColor(), palette.focusOutline);
        row->clearFocus();
        // No leave event was sent, so the row is still hovered and its outline falls back to 1.0,
        // not to 0.
        QCOMPARE(row->outlineWidth(), 1.0);
    }

    // The reached column is the entry expected in the fixture's list of pushed pages: "action:",
    // the server's id and the action's number, or "routes:" and the id for the route action. An
    // empty string means nothing may be pushed.
    void serverActionsReachTheirServer_data()
    {
        using A = DesktopSidebarServerAction;
        QTest::addColumn<QString>("id");
        QTest::addColumn<DesktopSidebarServerAction>("action");
        QTest::addColumn<QString>("reached");
        QTest::newRow("icon") << u"b"_qs << A::editIcon << u"action:b:0"_qs;
        QTest::newRow("remark") << u"b"_qs << A::editRemark << u"action:b:1"_qs;
        QTest::newRow("password of the active server") << u"a"_qs << A::editPassword << u"action:a:2"_qs;
        QTest::newRow("route: that server's manager") << u"b"_qs << A::editRoute << u"routes:b"_qs;
        QTest::newRow("delete") << u"b"_qs << A::deleteServer << u"action:b:4"_qs;
        QTest::newRow("a removed server: nothing") << u"gone"_qs << A::deleteServer << QString();
        QTest::newRow("route of a removed server: nothing") << u"gone"_qs << A::editRoute << QString();
    }

    void serverActionsReachTheirServer()
    {
        QFETCH(QString, id);
        QFETCH(DesktopSidebarServerAction, action);
        QFETCH(QString, reached);
        WorkspaceFixture w({profile(u"b"_qs, u"https://b.example"_qs)});
        w.settle();
        w.c().handleSidebarServerAction(id, action);
        // Comparing the whole list also catches a second, unwanted push.
        QTRY_COMPARE(w.pages.pushed, reached.isEmpty() ? QStringList() : QStringList{reached});
        // The top bar's route button opens the active server's manager.
        w.workspace->topBar()->button(DesktopGlyph::forkRoute)->click();
        // This entry carries the word "active" in place of a server id, unlike the row's
        // "routes:b".
        QTRY_COMPARE(w.pages.pushed.last(), u"routes:active"_qs);
    }
};

QTEST_MAIN(TestWorkspaceSidebar)
#include "tst_workspace_sidebar.moc"
