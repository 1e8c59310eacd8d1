/*
 * Checks how the desktop shell picks its home view from the active server and how the tabbed homes
 * behave. The choice is first tested as a pure function over a table, then through a live shell
 * whose state changes underneath it. Two further tests contrast the server page, which creates tab
 * views on first visit, with the WebDAV home, which has them from the start. The last runs the
 * whole application window to check the Escape key. Each test builds its own StateFixture, so no
 * settings or active server carry over between them.
 */
#include "app_fixture.h"

#include "app/desktop_ui/desktop_cinematic_shell.h"
#include "app/desktop_ui/desktop_home_choice.h"
#include "app/desktop_ui/desktop_server_page.h"
#include "app/desktop_ui/desktop_shell.h"
#include "app/desktop_ui/desktop_tab_placeholder.h"
#include "app/desktop_ui/desktop_webdav_home_page.h"
#include "app/desktop_ui/desktop_workspace.h"
#include "app/pages/local_playback/player_screen.h"
#include "app/pages/server/server_page.h"
#include "app/pages/settings/settings_page.h"
#include "app/pages/webdav/webdav_browser_page.h"
#include "ui/navigator.h"
#include "app/tavimo_app.h"

#include <QAbstractButton>
#include <QApplication>
#include <QSignalSpy>
#include <QTest>

using namespace tavimo;
using tavimo::test::await;
using tavimo::test::server;
using tavimo::test::StateFixture;

using ActiveServer = std::optional<ActiveServerInfo>;
// QTest::addColumn and QFETCH need the column types known to the meta-type system.
Q_DECLARE_METATYPE(ActiveServer)
Q_DECLARE_METATYPE(tavimo::DesktopHomeKind)

namespace {

// Returns an empty string for a null view or a view of another type as well, so an empty result
// does not prove that a placeholder is there.
QString placeholderText(QWidget *view)
{
    auto *placeholder = qobject_cast<DesktopTabPlaceholder *>(view);
    return placeholder ? placeholder->text() : QString();
}

} // namespace

class TestDesktopShell : public QObject
{
    Q_OBJECT
private slots:
    void homeChoice_data()
    {
        using K = DesktopHomeKind;
        using T = MediaServerType;
        QTest::addColumn<ActiveServer>("active");
        QTest::addColumn<DesktopHomeKind>("kind");
        QTest::addColumn<QString>("workspaceKey");
        QTest::newRow("no active server") << ActiveServer() << K::ServerPage << QString();
        // Token and user id are empty here: a WebDAV server needs just an address to get its home.
        QTest::newRow("WebDAV with base URL") << ActiveServer(server(u"w"_qs, T::WebDav, u"https://dav.example"_qs, {}, {}))
                                             << K::WebDavHome << QString();
        // The address is a space and an ideographic space, so blankness has to cover Unicode white
        // space, not ASCII alone.
        QTest::newRow("WebDAV with blank base URL")
            << ActiveServer(server(u"w"_qs, T::WebDav, u" \u3000"_qs)) << K::ServerPage << QString();
        // The workspace key is "desktop-" followed by the server id, so e1 gives desktop-e1.
        QTest::newRow("Emby with session") << ActiveServer(server(u"e1"_qs, T::Emby)) << K::Workspace << u"desktop-e1"_qs;
        QTest::newRow("Jellyfin with session") << ActiveServer(server(u"j"_qs, T::Jellyfin)) << K::Workspace
                                               << u"desktop-j"_qs;
        QTest::newRow("brolt with session") << ActiveServer(server(u"b"_qs, T::Brolt)) << K::Workspace << u"desktop-b"_qs;
        // A missing id does not block the workspace; "none" takes its place in the key.
        QTest::newRow("Emby without id") << ActiveServer(server({}, T::Emby)) << K::Workspace << u"desktop-none"_qs;
        // From here on, one part of the session is blank or missing per Emby row, and each alone
        // is enough to fall back to the server page.
        QTest::newRow("Emby, blank token") << ActiveServer(server(u"e"_qs, T::Emby, u"https://e.example"_qs, u"  "_qs))
                                           << K::ServerPage << QString();
        QTest::newRow("Emby, no user id")
            << ActiveServer(server(u"e"_qs, T::Emby, u"https://e.example"_qs, u"tok"_qs, {})) << K::ServerPage << QString();
        QTest::newRow("Emby, blank base URL") << ActiveServer(server(u"e"_qs, T::Emby, u""_qs)) << K::ServerPage
                                              << QString();
        // Address, token and user id are all filled in by the helper's defaults, so the server
        // type alone decides this row.
        QTest::newRow("Plex with everything") << ActiveServer(server(u"p"_qs, T::Plex)) << K::ServerPage << QString();
    }
    void homeChoice()
    {
        QFETCH(ActiveServer, active);
        QFETCH(DesktopHomeKind, kind);
        QFETCH(QString, workspaceKey);
        // Compares kind and key together, so a server page that carries a leftover key fails as
        // well.
        QCOMPARE(chooseDesktopHome(active), (DesktopHomeChoice{kind, workspaceKey}));
    }

    void shellFollowsTheActiveServer()
    {
        StateFixture f;
        DesktopShell shell(f.state);
        QVERIFY(qobject_cast<DesktopServerPage *>(shell.home()));

        // The home is checked right after each change without running the event loop, so the shell
        // has to switch synchronously.
        f.state.setActiveServerInfo(server(u"a"_qs, MediaServerType::Emby));
        QWidget *workspaceA = shell.home();
        QVERIFY(qobject_cast<DesktopWorkspace *>(workspaceA));
        await(f.state.appearanceSettings().setUiScaleFactor(1.2)); // any other change keeps the workspace
        // The same pointer means the workspace was kept, not rebuilt with equal content.
        QCOMPARE(shell.home(), workspaceA);

        f.state.setActiveServerInfo(server(u"b"_qs, MediaServerType::Jellyfin));
        QVERIFY(qobject_cast<DesktopWorkspace *>(shell.home()));
        // Both servers lead to a workspace, so the kind alone would not show the switch; the
        // widget and the key must change with the server id.
        QVERIFY(shell.home() != workspaceA);
        QCOMPARE(shell.choice().workspaceKey, u"desktop-b"_qs);

        f.state.setActiveServerInfo(server(u"d"_qs, MediaServerType::WebDav));
        QVERIFY(qobject_cast<DesktopWebDavHomePage *>(shell.home()));
        f.state.setActiveServerInfo(server(u"p"_qs, MediaServerType::Plex));
        QVERIFY(qobject_cast<DesktopServerPage *>(shell.home()));
    }

    void serverPageBuildsTabsOnFirstVisit()
    {
        StateFixture f;
        DesktopServerPage page(f.state);
        // Created after the page, so a rebuild during construction is not counted.
        QSignalSpy rebuilds(&page, &DesktopServerPage::rebuilt);
        QCOMPARE(page.selectedTab(), 0);
        QCOMPARE(page.visitedTabs(), (std::array<bool, 3>{true, false, false}));
        QVERIFY(qobject_cast<ServerPage *>(page.tabView(0))); // the saved servers
        QCOMPARE(placeholderText(page.tabView(1)), QString()); // empty until visited
        QCOMPARE(page.shell()->statusText(), u"No active server"_qs);

        page.selectTab(1);
        QWidget *local = page.tabView(1);
        QVERIFY(qobject_cast<PlayerScreen *>(local)); // the local playback screen, desktop layout
        // The cast relies on the check above, since QVERIFY leaves the test function when it
        // fails.
        QVERIFY(!static_cast<PlayerScreen *>(local)->controller().state().fullScreen());
        page.selectTab(0);
        page.selectTab(1);
        QCOMPARE(page.tabView(1), local); // the same view, state kept
        QCOMPARE(page.visitedTabs(), (std::array<bool, 3>{true, true, false}));
        // One rebuild for each change of tab: 0 to 1, 1 to 0 and 0 to 1.
        QCOMPARE(rebuilds.size(), 3);
        page.selectTab(1);
        QCOMPARE(rebuilds.size(), 3); // the tab on show: no rebuild

        // A click on a tab of the strip selects it.
        page.shell()->tabButton(2)->click();
        // click() delivers its signal before returning, so the page and the strip must already
        // agree here.
        QCOMPARE(page.selectedTab(), 2);
        QCOMPARE(page.shell()->selectedIndex(), 2);
        QVERIFY(qobject_cast<SettingsPage *>(page.tabView(2))); // the settings page itself
    }

    void webDavHomeBuildsEverythingAtOnce()
    {
        StateFixture f;
        // Set before the page is built, because the page takes its root browser and title from the
        // active server.
        f.state.setActiveServerInfo(server(u"d"_qs, MediaServerType::WebDav));
        DesktopWebDavHomePage home(f.state);
        QSignalSpy rebuilds(&home, &DesktopWebDavHomePage::rebuilt);
        // The browser of the server's root, in a navigator of its own for the sub-folders.
        auto *browserStack = qobject_cast<Navigator *>(home.tabView(0));
        QVERIFY(browserStack);
        auto *browser = qobject_cast<WebDavBrowserPage *>(browserStack->home());
        QVERIFY(browser);
        // The helper names a server "Server " plus its id, so id d gives "Server d".
        QCOMPARE(browser->title(), u"Server d"_qs);
        // Neither tab has been selected yet, so finding real views here shows that they were built
        // up front.
        QVERIFY(qobject_cast<PlayerScreen *>(home.tabView(1)));
        QVERIFY(qobject_cast<SettingsPage *>(home.tabView(2)));
        QCOMPARE(home.shell()->statusText(), u"Server d"_qs);
        home.selectTab(0);
        // DesktopServerPage, by contrast, emits nothing when the tab on show is selected again.
        QCOMPARE(rebuilds.size(), 1); // also the tab already on show

        StateFixture noAddress;
        // A blank address leaves nothing to browse, so the first tab shows a placeholder in place
        // of the navigator.
        noAddress.state.setActiveServerInfo(server(u"e"_qs, MediaServerType::WebDav, u" "_qs));
        DesktopWebDavHomePage withoutAddress(noAddress.state);
        QCOMPARE(placeholderText(withoutAddress.tabView(0)), u"WebDAV"_qs);

        // A fresh fixture has no active server, which gives a different placeholder text from the
        // blank address above.
        StateFixture none;
        DesktopWebDavHomePage orphan(none.state);
        QCOMPARE(placeholderText(orphan.tabView(0)), u"No active server"_qs);
    }

    void escapeReturnsToTheFirstTab_data()
    {
        QTest::addColumn<ActiveServer>("active");
        // An empty server leads to the server page and a WebDAV one to its home, so both tabbed
        // homes go through the same steps.
        QTest::newRow("server page") << ActiveServer();
        QTest::newRow("WebDAV home") << ActiveServer(server(u"d"_qs, MediaServerType::WebDav));
    }
    void escapeReturnsToTheFirstTab()
    {
        QFETCH(ActiveServer, active);
        StateFixture f;
        f.state.setActiveServerInfo(active);
        TavimoApp app(f.state, StateFixture::config());
        app.resize(1280, 800);
        app.show();
        // Focus and key handling need a window that is really on screen.
        QVERIFY(QTest::qWaitForWindowExposed(&app));
        auto *shell = qobject_cast<DesktopShell *>(app.navigator()->home());
        QVERIFY(shell);
        auto *cinematic = shell->home()->findChild<DesktopCinematicShell *>();
        // Focus can arrive some time after the window is exposed, so this polls instead of
        // checking once.
        QTRY_COMPARE(QApplication::focusWidget(), shell->home()); // the host takes focus when shown

        cinematic->tabButton(2)->click();
        QCOMPARE(cinematic->selectedIndex(), 2);
        // Sent to whichever widget holds focus, as a real key press would be, so the test also
        // covers the key's way up to the home.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QCOMPARE(cinematic->selectedIndex(), 0);
        // On the first tab a second Escape must change nothing: the index stays 0, and a depth of
        // 1 shows that the navigator still has just its home.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QCOMPARE(cinematic->selectedIndex(), 0);
        QCOMPARE(app.navigator()->depth(), 1);
    }
};

// Supplies a main() with a QApplication, which the widgets need. The moc file is included below
// because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestDesktopShell)
#include "tst_desktop_shell.moc"
