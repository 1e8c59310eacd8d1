/*
 * Exercises the sidebar's server actions, the route manager controller and its sheet against local
 * demo servers, and checks both the stored state and the requests those servers logged. A fixture
 * signs one AppState in to two servers and then empties their logs, so the traffic of the setup
 * does not count in a test. Action tests inject canned dialog answers and record the messages and
 * reloads that come back through the workspace hooks. The later tests open the real dialogs and
 * the sheet, press their buttons, and then await the coroutine that was waiting for the answer.
 */
#include "../app/app_fixture.h"
#include "contrast.h"
#include "demo_media_server.h"
#include "fake_http_server.h"

#include "app/desktop_ui/actions/desktop_route_manager_controller.h"
#include "app/desktop_ui/actions/desktop_route_manager_sheet.h"
#include "app/desktop_ui/actions/desktop_server_action_dialogs.h"
#include "app/desktop_ui/actions/desktop_server_actions.h"
#include "state/app_state.h"
#include "ui/app_theme.h"
#include "ui/desktop_theme_extension.h"
#include "ui/theme_scope.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>

using namespace tavimo;
using tavimo::test::await;
using tavimo::test::DemoMediaServer;
using tavimo::test::FakeHttpServer;

// Lets the enum be a test data column, as iconAndRemark needs for addColumn and QFETCH. The macro
// specialises a Qt template, so it has to stand outside the anonymous namespace.
Q_DECLARE_METATYPE(tavimo::DesktopSidebarServerAction)

namespace {

// Stands in for a dialog that has already been answered: the coroutine finishes without
// suspending. The value is taken by copy, so it lives in the coroutine frame and not in the
// caller.
template<typename T>
QCoro::Task<T> answer(T value)
{
    co_return value;
}

// The same for hooks and dialogs that return no value; it also serves as an initial value for a
// task variable that is assigned later.
QCoro::Task<> nothing()
{
    co_return;
}

// Index of the first request at or after `from` whose API path matches, or -1.
int indexOf(const QList<DemoMediaServer::Request> &log, const QString &pattern, int from = 0)
{
    QStringList parts = pattern.split(u'*');
    for (QString &part : parts)
        part = QRegularExpression::escape(part);
    const QRegularExpression re(u'^' + parts.join(u".*"_qs) + u'$', QRegularExpression::CaseInsensitiveOption);
    // A negative start is clamped to 0, so the -1 of an earlier miss can be passed straight in.
    // The search then begins at the front again, which is why callers also compare the indexes
    // with each other.
    for (int i = std::max(from, 0); i < log.size(); ++i)
        if (re.match(log[i].apiPath).hasMatch())
            return i;
    return -1;
}

// Looks in the raw query and in the header values, so it does not matter which way the client
// sends its token. The token must not be empty, since an empty string is contained in any request.
bool carriesToken(const DemoMediaServer::Request &request, const QString &token)
{
    QByteArray all = request.rawQuery;
    for (const auto &header : request.headers)
        all += header.second;
    return all.contains(token.toUtf8());
}

// Two demo servers saved in one AppState, "b" added first and "a" active; the dialogs answer
// what the test sets and record what they were asked.
struct Fixture
{
    // The servers are declared before the state and so are destroyed after it; the state never
    // outlives the servers it talks to.
    DemoMediaServer demoA{{.serverId = u"srv-a"_qs, .serverName = u"Server A"_qs, .makeClips = false}};
    DemoMediaServer demoB{{.serverId = u"srv-b"_qs, .serverName = u"Server B"_qs, .makeClips = false}};
    test::StateFixture f;
    QString idA;
    QString idB;
    QStringList infos;
    int statsReloads = 0;
    // One "kind:id" entry per dialog opened, in order, such as "icon:" followed by the server id.
    // It shows which dialogs were reached even when the answer was a cancel.
    QStringList asked;

    Fixture()
    {
        idB = add(demoB);
        idA = add(demoA);
        // The server added last becomes the active one, and the tests rely on that being A. The
        // lambda confines the early return of QCOMPARE: a mismatch is recorded as a failure, but
        // the constructor still runs to its end.
        [&] { QCOMPARE(f.state.activeServerId(), std::optional<QString>(idA)); }();
        // The tests compare message texts literally, so the language is fixed to English here.
        await(f.state.appearanceSettings().setDesktopUiLanguage(u"enUs"_qs));
        // Adding the servers has already sent requests. Without clearing them, checks such as "no
        // request reached A" would fail, and searches for a login would find the one from the
        // setup.
        demoA.clearRequests();
        demoB.clearRequests();
    }

    QString add(DemoMediaServer &demo)
    {
        const std::optional<QString> id = await(f.state.serverSessions().addServer({}, demo.baseUrl().toString(), {}, demo.password(),
                                                                   {}, {}, u"http"_qs, demo.username()));
        // A failed login gives an empty id instead of dereferencing an empty optional; the
        // comparison in the constructor then reports it for A.
        return id.value_or(QString());
    }

    DesktopWorkspaceHooks hooks()
    {
        // The hooks write into this fixture through a captured pointer, so the fixture has to
        // outlive whatever object receives them.
        DesktopWorkspaceHooks h;
        h.showInfo = [this](const QString &text) { infos << text; };
        h.reloadMediaStats = [this] {
            ++statsReloads;
            return nothing();
        };
        return h;
    }

    // What the dialogs will answer. An empty optional is a cancelled dialog, which is the default;
    // an optional holding an empty string means the user saved an empty field, and that clears the
    // value.
    std::optional<QString> iconAnswer;
    std::optional<QString> remarkAnswer;
    std::optional<DesktopServerActions::Login> loginAnswer;
    std::optional<bool> deleteAnswer;

    DesktopServerActions::Dialogs dialogs()
    {
        // Each callback logs itself before it answers and reads the answer when it is called, not
        // when this method runs. A test may therefore set or change the answers up to the moment
        // of the action.
        DesktopServerActions::Dialogs d;
        d.icon = [this](ServerProfile s) {
            asked << u"icon:"_qs + s.id;
            return answer(iconAnswer);
        };
        d.remark = [this](ServerProfile s) {
            asked << u"remark:"_qs + s.id;
            return answer(remarkAnswer);
        };
        d.password = [this](ServerProfile s) {
            asked << u"password:"_qs + s.id;
            return answer(loginAnswer);
        };
        d.confirmDelete = [this](ServerProfile s) {
            asked << u"delete:"_qs + s.id;
            return answer(deleteAnswer);
        };
        d.routeManager = [this](ServerProfile s) {
            asked << u"routes:"_qs + s.id;
            return nothing();
        };
        return d;
    }

    void run(const QString &id, DesktopSidebarServerAction action)
    {
        // The actions object lives on the stack, so the await must finish before it goes out of
        // scope. The opposite case, an owner that goes first, is covered by
        // ownerGoneWhileItsReloadRuns.
        DesktopServerActions actions(f.state, dialogs(), hooks());
        await(actions.run(id, action));
    }
};

} // namespace

// Slots run one by one, and a slot with a partner ending in _data runs once per row of that
// partner. Tests that need state build their own Fixture, so nothing carries over from one to the
// next.
class TestDesktopServerActions : public QObject
{
    Q_OBJECT
private slots:
    void passwordChangeOfTheActiveServerLogsInAgainAndReloadsInOrder()
    {
        Fixture x;
        // The right password with blanks around it: the login succeeds only if the action trims it
        // before sending.
        x.loginAnswer = DesktopServerActions::Login{x.demoA.username(), u"  "_qs + x.demoA.password() + u" "_qs};
        x.run(x.idA, DesktopSidebarServerAction::editPassword);
        QCOMPARE(x.infos, QStringList{u"Password updated"_qs});
        const auto log = x.demoA.requests();
        const int login = indexOf(log, u"/Users/AuthenticateByName"_qs);
        // Each search starts where the previous one matched, so a request of the same path sent
        // earlier does not count. A missing login gives -1 and is caught by the check below.
        const int domains = indexOf(log, u"/System/Ext/ServerDomains"_qs, login);
        const int views = indexOf(log, u"/Users/*/Views"_qs, domains);
        QVERIFY2(login >= 0 && domains > login && views > domains, "login, routes, libraries in this order");
        QCOMPARE(x.statsReloads, 1);
        // Changing the password of A must not cause traffic to the other saved server.
        QVERIFY(x.demoB.requests().isEmpty());
    }

    // B is saved but not active, so a new login is sent to it and its routes, libraries and media
    // statistics are left alone.
    void passwordOfAnotherServerReloadsNothing()
    {
        Fixture x;
        x.loginAnswer = DesktopServerActions::Login{x.demoB.username(), x.demoB.password()};
        x.run(x.idB, DesktopSidebarServerAction::editPassword);
        QCOMPARE(x.infos, QStringList{u"Password updated"_qs});
        QVERIFY(indexOf(x.demoB.requests(), u"/Users/AuthenticateByName"_qs) >= 0);
        QVERIFY(x.demoA.requests().isEmpty());
        QCOMPARE(x.statsReloads, 0);
    }

    void passwordFailures_data()
    {
        QTest::addColumn<QString>("password");
        // Whether a login request is expected at all. Empty and blank passwords are refused
        // locally, while a wrong one has to be refused by the server.
        QTest::addColumn<bool>("reachesServer");
        QTest::addColumn<QString>("message");
        QTest::newRow("empty") << QString() << false << u"Password is required"_qs;
        QTest::newRow("blank") << u"   "_qs << false << u"Password is required"_qs;
        // An empty expected message means the text is not fixed: the test then accepts any message
        // that is neither empty nor the success text.
        QTest::newRow("wrong") << u"not-the-password"_qs << true << QString();
    }
    void passwordFailures()
    {
        QFETCH(QString, password);
        QFETCH(bool, reachesServer);
        QFETCH(QString, message);
        Fixture x;
        const QString tokenBefore = x.f.state.serverById(x.idA)->token;
        x.loginAnswer = DesktopServerActions::Login{x.demoA.username(), password};
        x.run(x.idA, DesktopSidebarServerAction::editPassword);
        // Exactly one message per failure, so an error is neither swallowed nor announced twice.
        QCOMPARE(x.infos.size(), 1);
        if (!message.isEmpty())
            QCOMPARE(x.infos.first(), message);
        else
            QVERIFY(!x.infos.first().isEmpty() && x.infos.first() != u"Password updated"_qs);
        QCOMPARE(indexOf(x.demoA.requests(), u"/Users/AuthenticateByName"_qs) >= 0, reachesServer);
        // A refused login must leave the old token in place, or a typing mistake would sign the
        // user out of a working server.
        QCOMPARE(x.f.state.serverById(x.idA)->token, tokenBefore);
        QCOMPARE(x.statsReloads, 0);
    }

    void plexTokenIsSavedWithoutARequest()
    {
        Fixture x;
        FakeHttpServer plex;
        await(x.f.state.serverSessions().addPlexServer(plex.baseUrl().toString(), u"Plex"_qs, {}, {}, u"old-token"_qs));
        // The new server is appended to the list, so its id is read from the last entry.
        const QString plexId = x.f.state.servers().constLast().id;
        // For Plex the password field of the answer carries the token and the user name stays
        // empty. The blanks around it check that the token is trimmed before it is stored.
        x.loginAnswer = DesktopServerActions::Login{QString(), u" new-token "_qs};
        x.run(plexId, DesktopSidebarServerAction::editPassword);
        QCOMPARE(x.infos, QStringList{u"Password updated"_qs});
        QCOMPARE(x.f.state.serverById(plexId)->token, u"new-token"_qs);
        // The token is stored as typed, without being tried against the server. A is still asked
        // for nothing either, because the changed server gets no reload here.
        QVERIFY(plex.requests().isEmpty());
        QVERIFY(x.demoA.requests().isEmpty());
    }

    void iconAndRemark_data()
    {
        QTest::addColumn<DesktopSidebarServerAction>("action");
        QTest::addColumn<QString>("typed");
        // An empty optional means no stored value. Both an empty and a blank input must end as
        // that, not as an empty string: "  " is trimmed to nothing and the remark is removed.
        QTest::addColumn<std::optional<QString>>("stored");
        QTest::addColumn<QString>("message");
        QTest::newRow("icon trimmed") << DesktopSidebarServerAction::editIcon << u" https://x.test/i.png "_qs
                                      << std::optional<QString>(u"https://x.test/i.png"_qs) << u"Icon updated"_qs;
        QTest::newRow("icon cleared") << DesktopSidebarServerAction::editIcon << QString() << std::optional<QString>()
                                      << u"Icon updated"_qs;
        QTest::newRow("remark") << DesktopSidebarServerAction::editRemark << u" Home "_qs
                                << std::optional<QString>(u"Home"_qs) << u"Remark updated"_qs;
        QTest::newRow("remark blank") << DesktopSidebarServerAction::editRemark << u"  "_qs << std::optional<QString>()
                                      << u"Remark updated"_qs;
    }
    void iconAndRemark()
    {
        QFETCH(DesktopSidebarServerAction, action);
        QFETCH(QString, typed);
        QFETCH(std::optional<QString>, stored);
        QFETCH(QString, message);
        Fixture x;
        // Both fields start with an old value. Otherwise the rows that clear a field would pass
        // even if the action did nothing.
        await(x.f.state.serverEditor().updateServerMeta(x.idB, {}, {}, u"old"_qs, u"https://old.test/i.png"_qs));
        // Both dialogs get the same text, since only the one belonging to the action is asked.
        x.iconAnswer = typed;
        x.remarkAnswer = typed;
        x.run(x.idB, action);
        const ServerProfile b = *x.f.state.serverById(x.idB);
        QCOMPARE(action == DesktopSidebarServerAction::editIcon ? b.iconUrl : b.remark, stored);
        QCOMPARE(x.infos, QStringList{message});
    }

    void cancelledOrUnknownDoesNothing()
    {
        Fixture x;
        // No answers are set in this test, so the icon and delete dialogs come back as cancelled.
        x.run(x.idB, DesktopSidebarServerAction::editIcon);
        x.run(x.idB, DesktopSidebarServerAction::deleteServer);
        // For an id that is not saved, the action has to stop before it opens a dialog. The list
        // of asked dialogs below therefore holds just the two entries for B.
        x.run(u"gone"_qs, DesktopSidebarServerAction::editRemark);
        x.run(u"gone"_qs, DesktopSidebarServerAction::editRoute);
        QCOMPARE(x.asked, (QStringList{u"icon:"_qs + x.idB, u"delete:"_qs + x.idB}));
        QVERIFY(x.infos.isEmpty());
        QVERIFY(x.f.state.serverById(x.idB));
        // The counterpart to the unknown id: for a saved server the same action does open the
        // route manager.
        x.run(x.idB, DesktopSidebarServerAction::editRoute);
        QCOMPARE(x.asked.last(), u"routes:"_qs + x.idB);
    }

    void deletingTheActiveServerLeavesIt()
    {
        Fixture x;
        x.deleteAnswer = true;
        x.run(x.idA, DesktopSidebarServerAction::deleteServer);
        QVERIFY(!x.f.state.serverById(x.idA));
        // B is still saved, but it does not move up to become the active server; the state is left
        // with none.
        QVERIFY(!x.f.state.activeServerId());
        QCOMPARE(x.infos, QStringList{u"Server deleted"_qs});
    }

    void storeFailuresAreCaughtAndNotAnnounced()
    {
        Fixture x;
        // A folder where the settings file was: every save fails, whoever runs the test.
        const QString path = x.f.dirs.root() + u"/settings.json"_qs;
        QFile::remove(path);
        // The folder gets a child so that it is not empty and cannot be cleared away by a plain
        // directory removal.
        QVERIFY(QDir().mkpath(path + u"/occupied"_qs));
        x.iconAnswer = u"https://x.test/new.png"_qs;
        x.remarkAnswer = u"new"_qs;
        x.deleteAnswer = true;
        // Each call covers a single message, and the test fails if that message never comes. One
        // is therefore registered before each of the three actions, which proves that each failure
        // is logged.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"failed"_qs));
        x.run(x.idB, DesktopSidebarServerAction::editIcon);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"failed"_qs));
        x.run(x.idB, DesktopSidebarServerAction::editRemark);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"failed"_qs));
        x.run(x.idB, DesktopSidebarServerAction::deleteServer);
        // The three success texts must be absent, because nothing was saved.
        QVERIFY(x.infos.isEmpty());
    }

    // ---- route managers

    void perServerFetchUsesThatServersOwnToken()
    {
        Fixture x;
        x.demoB.addRoute(u"Backup"_qs);
        // Giving an id makes this the manager of that server, here one that is not active. With
        // std::nullopt the controller manages the active server instead.
        DesktopRouteManagerController c(x.f.state, x.idB, x.hooks());
        await(c.refreshPluginDomains());
        const auto fetches = x.demoB.requestsTo(u"/System/Ext/ServerDomains"_qs);
        QCOMPARE(fetches.size(), 1);
        // Both directions are checked: the request must carry the token of B, and the token of the
        // active server must not leak to another host.
        QVERIFY(carriesToken(fetches.first(), x.f.state.serverById(x.idB)->token));
        QVERIFY(!carriesToken(fetches.first(), x.f.state.serverById(x.idA)->token));
        QVERIFY(x.demoA.requests().isEmpty());
        const auto rows = c.rows();
        QCOMPARE(rows.size(), 2); // the login address (advertised too) and the backup
        QVERIFY(rows.first().current);
        QCOMPARE(rows.last().title, u"Backup"_qs);
        QVERIFY(rows.last().plainHttpServerRoute);
        QVERIFY(c.errorText().isEmpty());
    }

    void perServerFetchFailureAndSlowAnswer_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("delayMs");
        QTest::newRow("500") << 500 << 0;
        // A good answer that comes 300 ms late, as opposed to a failed one that comes at once.
        QTest::newRow("slow") << 200 << 300;
    }
    void perServerFetchFailureAndSlowAnswer()
    {
        QFETCH(int, status);
        QFETCH(int, delayMs);
        Fixture x;
        x.demoB.addRoute(u"Backup"_qs);
        DemoMediaServer::Fault fault;
        // The status is overridden only for the failing row; the slow row keeps the normal answer
        // and just delays it.
        if (status != 200)
            fault.status = status;
        fault.delayMs = delayMs;
        x.demoB.setFault(u"/System/Ext/ServerDomains"_qs, fault);
        DesktopRouteManagerController c(x.f.state, x.idB, x.hooks());
        // The task is held instead of awaited at once. It runs up to its first wait on the
        // network, so the loading state can be checked before the event loop delivers an answer.
        QCoro::Task<> fetching = c.refreshPluginDomains();
        // Loading shows from the first frame, and the refresh button waits.
        QVERIFY(c.fetching());
        QVERIFY(!c.refreshEnabled());
        await(std::move(fetching));
        QVERIFY(!c.fetching());
        // A failed fetch is not shown as an error. The list falls back to what is known locally:
        // one login row after the 500, and two rows when the backup route arrived.
        QVERIFY(c.errorText().isEmpty());
        QCOMPARE(c.rows().size(), status == 200 ? 2 : 1);
        // A single request also after the failure, so there is no silent retry.
        QCOMPARE(x.demoB.requestsTo(u"/System/Ext/ServerDomains"_qs).size(), 1);
    }

    void rowsComposeLoginCustomAndRemarks()
    {
        Fixture x;
        const QString base = x.f.state.serverById(x.idB)->baseUrl;
        await(x.f.state.serverEditor().addCustomDomainForServer(u"Office"_qs, u"LAN"_qs, x.idB, u"https://office.test"_qs));
        DesktopRouteManagerController c(x.f.state, x.idB, x.hooks());
        auto rows = c.rows();
        // No routes have been fetched here, so the list is built from the saved server alone: the
        // login address and the custom route.
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows[0].title, u"登录线路"_qs);
        QCOMPARE(rows[0].subtitle, base);
        QVERIFY(rows[0].current && !rows[0].isCustom);
        // A custom route with a remark shows "remark | address"; the login row shows the bare
        // address.
        QCOMPARE(rows[1].subtitle, u"LAN | https://office.test"_qs);
        QVERIFY(rows[1].isCustom && !rows[1].plainHttpServerRoute);

        // A custom route on the base URL replaces the login row.
        await(x.f.state.serverEditor().addCustomDomainForServer(u"Direct"_qs, {}, x.idB, base));
        rows = c.rows();
        // Still two rows, Office and Direct. Three would mean that the login row was kept next to
        // a custom route with the same address.
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows[1].title, u"Direct"_qs);
        QVERIFY(rows[1].current && rows[1].isCustom);

        // Emptying the remark in the editor keeps it; the remark editor with nothing removes it.
        await(c.editRoute(u"https://office.test"_qs, u"Office"_qs, u"https://office2.test"_qs, QString()));
        QCOMPARE(x.f.state.serverEditor().serverDomainRemark(x.idB, u"https://office2.test"_qs), std::optional<QString>(u"LAN"_qs));
        await(c.setRemark(u"https://office2.test"_qs, QString()));
        QCOMPARE(x.f.state.serverEditor().serverDomainRemark(x.idB, u"https://office2.test"_qs), std::optional<QString>());

        // An address that is not http or https is refused with one message and adds no row. That
        // leaves the edited route and Direct, so one row remains after the removal below.
        await(c.addRoute(u"Bad"_qs, u"ftp://nope"_qs, QString()));
        QCOMPARE(x.infos.size(), 1);
        await(c.removeRoute(u"https://office2.test"_qs));
        QCOMPARE(c.rows().size(), 1);

        // The controller stays alive after its server is removed and has to report that, rather
        // than rows of a server that no longer exists.
        await(x.f.state.serverSessions().removeServer(x.idB));
        QVERIFY(c.serverGone());
        QVERIFY(c.rows().isEmpty());
    }

    void switchingFromThePerServerManager()
    {
        Fixture x;
        const QUrl routeA = x.demoA.addRoute(u"Second"_qs);
        const QUrl routeB = x.demoB.addRoute(u"Second"_qs);
        {
            DesktopRouteManagerController c(x.f.state, x.idB, x.hooks());
            // The result tells the sheet whether to close. A per-server manager returns false even
            // when the switch worked, as the changed base URL on the next line shows.
            QCOMPARE(await(c.choose(routeB.toString())), false);
            QCOMPARE(x.f.state.serverById(x.idB)->baseUrl, routeB.toString());
            QVERIFY(x.demoA.requests().isEmpty());
            // B is not active, so its new address is stored without any reload.
            QCOMPARE(x.statsReloads, 0);
        }
        DesktopRouteManagerController c(x.f.state, x.idA, x.hooks());
        QVERIFY(!await(c.choose(x.f.state.serverById(x.idA)->baseUrl))); // the current one: nothing
        QVERIFY(x.demoA.requests().isEmpty());
        await(c.choose(routeA.toString()));
        QCOMPARE(x.f.state.baseUrl(), std::optional<QString>(routeA.toString()));
        const auto log = x.demoA.requests();
        const int domains = indexOf(log, u"/System/Ext/ServerDomains"_qs);
        const int views = indexOf(log, u"/Users/*/Views"_qs, domains);
        // The route list is requested twice: once by the reload of the state, before the
        // libraries, and once more by the manager itself. Searching from the libraries onwards
        // finds the second request.
        const int refetch = indexOf(log, u"/System/Ext/ServerDomains"_qs, views);
        QVERIFY2(domains >= 0 && views > domains && refetch > views, "routes, libraries, then the sheet's refetch");
        QCOMPARE(x.statsReloads, 1);
        QVERIFY(x.infos.isEmpty());
    }

    // The actions or the route sheet go while a step of their reload waits on the server; the
    // answer then lands. The reload of the app state goes on; the gone owner is not touched.
    void ownerGoneWhileItsReloadRuns_data()
    {
        // The flow picks which object is destroyed, and the slow path picks the step of the reload
        // during which that happens.
        QTest::addColumn<QString>("flow");
        QTest::addColumn<QString>("slowPath");
        QTest::newRow("password change, routes") << u"password"_qs << u"/System/Ext/ServerDomains"_qs;
        QTest::newRow("password change, libraries") << u"password"_qs << u"/Users/*/Views"_qs;
        QTest::newRow("per-server route switch, routes") << u"server route"_qs << u"/System/Ext/ServerDomains"_qs;
        QTest::newRow("per-server route switch, libraries") << u"server route"_qs << u"/Users/*/Views"_qs;
        QTest::newRow("active route switch, libraries") << u"active route"_qs << u"/Users/*/Views"_qs;
    }
    void ownerGoneWhileItsReloadRuns()
    {
        QFETCH(QString, flow);
        QFETCH(QString, slowPath);
        Fixture x;
        const QUrl route = x.demoA.addRoute(u"Second"_qs);
        x.loginAnswer = DesktopServerActions::Login{x.demoA.username(), x.demoA.password()};
        // The delay keeps the chosen request unanswered long enough to destroy the owner in
        // between.
        x.demoA.setFault(slowPath, {.delayMs = 300});
        // Holds either the actions or the controller, so both flows can be ended by the same reset
        // below.
        std::unique_ptr<QObject> owner;
        QCoro::Task<> running = nothing();
        if (flow == u"password") {
            auto *actions = new DesktopServerActions(x.f.state, x.dialogs(), x.hooks());
            owner.reset(actions);
            running = actions->run(x.idA, DesktopSidebarServerAction::editPassword);
        } else {
            const std::optional<QString> id = flow == u"server route" ? std::optional<QString>(x.idA) : std::nullopt;
            auto *c = new DesktopRouteManagerController(x.f.state, id, x.hooks());
            owner.reset(c);
            // Wraps the bool result into a plain task so that both flows fit one variable. The
            // lambda takes parameters instead of captures: parameters are copied into the
            // coroutine frame, while captures would vanish with the temporary lambda at the first
            // suspension.
            running = [](DesktopRouteManagerController *c, QString url) -> QCoro::Task<> {
                QCoro::Task<bool> choosing = c->choose(url);
                co_await std::move(choosing);
            }(c, route.toString());
        }
        // Wait until the slow request has reached the server. Destroying the owner sooner would
        // end it before the step under test had begun.
        QTRY_VERIFY(!x.demoA.requestsTo(slowPath).isEmpty());
        owner.reset();
        // The coroutine must still run to its end without its owner, so the late answer is awaited
        // and not dropped.
        await(std::move(running));
        // Messages and the statistics reload belong to the owner and must not follow once it is
        // gone.
        QVERIFY(x.infos.isEmpty());
        QCOMPARE(x.statsReloads, 0);
    }

    void activeManagerSwitchesAndCatchesRefusedRoutes()
    {
        Fixture x;
        const QUrl routeA = x.demoA.addRoute(u"Second"_qs);
        DesktopRouteManagerController c(x.f.state, std::nullopt, x.hooks());
        await(x.f.state.serverSessions().refreshDomains());
        QCOMPARE(c.title(), u"Route Manager"_qs);
        // Here true closes the sheet: choosing the current route is done at once, unlike in the
        // per-server manager, where the result is false.
        QVERIFY(await(c.choose(*x.f.state.baseUrl()))); // the current one closes
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"failed"_qs));
        QVERIFY(!await(c.choose(u"ftp://refused"_qs))); // caught, the sheet stays
        QVERIFY(await(c.choose(routeA.toString())));
        QCOMPARE(x.f.state.baseUrl(), std::optional<QString>(routeA.toString()));
        // One reload for three choices, since neither the current route nor the refused one counts
        // as a switch.
        QCOMPARE(x.statsReloads, 1);
    }

    // ---- the dialogs and the sheet as drawn

    void iconDialogClearsInPlaceAndSavesTrimmed()
    {
        Fixture x;
        QWidget host;
        // The call returns with the dialog already open and the answer pending, which is why the
        // dialog can be fetched on the next line. The task is awaited only after a button has been
        // pressed.
        auto asking = DesktopServerActionDialogs::editIcon(&host, x.f.state, u"https://old.test/i.png"_qs);
        QDialog *dialog = DesktopServerActionDialogs::openDialog();
        QVERIFY(dialog);
        QStringList order;
        for (QPushButton *b : dialog->findChildren<QPushButton *>())
            order << b->text();
        QCOMPARE(order, (QStringList{u"Library"_qs, u"Clear"_qs, u"Cancel"_qs, u"Save"_qs}));
        auto *field = dialog->findChild<QLineEdit *>(u"iconUrlField"_qs);
        dialog->findChild<QPushButton *>(u"clearButton"_qs)->click();
        QVERIFY(field->text().isEmpty());
        // Clear empties the field but does not answer the dialog; the new value still has to be
        // saved.
        QVERIFY(dialog->isVisible());
        field->setText(u"  https://new.test/i.png "_qs);
        dialog->findChild<QPushButton *>(u"saveButton"_qs)->click();
        QCOMPARE(await(std::move(asking)), std::optional<QString>(u"https://new.test/i.png"_qs));
    }

    void passwordDialogOfPlexAsksOnlyTheMaskedToken()
    {
        QWidget host;
        // The true flag selects the Plex form. With no user name field to fill in, the given name
        // has to come back unchanged in the answer.
        auto asking = DesktopServerActionDialogs::editPassword(&host, DesktopUiLanguage::enUs, true, u"kept"_qs);
        QDialog *dialog = DesktopServerActionDialogs::openDialog();
        QVERIFY(!dialog->findChild<QLineEdit *>(u"usernameField"_qs));
        auto *password = dialog->findChild<QLineEdit *>(u"passwordField"_qs);
        auto *form = dialog->findChild<QFormLayout *>();
        QCOMPARE(qobject_cast<QLabel *>(form->labelForField(password))->text(), u"Token"_qs);
        QCOMPARE(password->echoMode(), QLineEdit::Password);
        // Triggering the toggle shows the token in plain text; until then it is masked like a
        // password.
        password->findChild<QAction *>(u"secretToggle"_qs)->trigger();
        QCOMPARE(password->echoMode(), QLineEdit::Normal);
        password->setText(u" tok "_qs);
        dialog->findChild<QPushButton *>(u"saveButton"_qs)->click();
        const auto login = await(std::move(asking));
        QVERIFY(login);
        QCOMPARE(login->password, u" tok "_qs); // trimmed by the action, not the dialog
        QCOMPARE(login->username, u"kept"_qs);
    }

    // The route sheet stands on the desktop palette's surface, 95 % opaque in the dark theme and
    // 98 % in the light one, not on the template's tinted sheet colour.
    void routeSheetStandsOnThePaletteSurface_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("dark") << true;
        QTest::newRow("light") << false;
    }
    void routeSheetStandsOnThePaletteSurface()
    {
        QFETCH(bool, dark);
        Fixture x;
        QWidget host;
        host.resize(900, 700);
        const AppTheme theme = dark ? AppTheme::dark(false, std::nullopt, UiTemplate::CandyGlass)
                                    : AppTheme::light(false, std::nullopt, UiTemplate::CandyGlass);
        new ThemeScope(&host, theme);
        host.show();
        DesktopRouteManagerSheet sheet(x.f.state, std::nullopt, x.hooks(), &host);
        sheet.show();
        QVERIFY(QTest::qWaitForWindowExposed(&sheet));
        const QColor surface = DesktopThemeExtension::of(&host).surface;
        // Sampled close to the left edge at half height, to hit the bare surface and not a row or
        // its text.
        const QColor seen = sheet.grab().toImage().pixelColor(4, sheet.height() / 2);
        // 95 % of 255 is about 242 and 98 % is about 250; two steps are allowed for rounding.
        QVERIFY2(std::abs(seen.alpha() - (dark ? 242 : 250)) <= 2, qPrintable(QString::number(seen.alpha())));
        QVERIFY2(std::abs(seen.red() - surface.red()) <= 3 && std::abs(seen.green() - surface.green()) <= 3 &&
                     std::abs(seen.blue() - surface.blue()) <= 3,
                 qPrintable(seen.name() + u" vs "_qs + surface.name()));
        // The list lies on the same surface, with no box of the template's colour behind its rows.
        auto *list = sheet.findChild<QScrollArea *>(u"routeList"_qs);
        QVERIFY(list && list->isVisible());
        const QImage shot = sheet.grab().toImage();
        // The grabbed image is in device pixels, while widget positions are logical. At a ratio of
        // 2, the point (4, 100) is found at (8, 200), so each position is scaled before it is
        // read.
        const qreal dpr = shot.devicePixelRatio();
        // A point just inside the bottom right corner of the list, compared with the sheet's own
        // edge at the same height. A background behind the rows would make the two differ.
        const QPoint inList = list->viewport()->mapTo(&sheet, QPoint(list->viewport()->width() - 4,
                                                                     list->viewport()->height() - 4));
        QCOMPARE(shot.pixelColor(inList * dpr), shot.pixelColor(QPoint(4, inList.y()) * dpr));
        // The current route's mark in the palette's accent, the addresses as readable text.
        auto *mark = sheet.findChild<QLabel *>(u"routeCurrentMark"_qs);
        QVERIFY(mark);
        QCOMPARE(mark->palette().color(QPalette::WindowText), DesktopThemeExtension::of(&host).accent);
        auto *address = sheet.findChild<QLabel *>(u"routeSubtitle"_qs);
        QVERIFY(address && address->isEnabled());
        const QRect at(address->mapTo(&sheet, QPoint(0, 0)), address->size());
        const double found = test::inkContrast(shot, QRect(at.topLeft() * dpr, at.size() * dpr));
        QVERIFY2(found >= 4.5, qPrintable(QString::number(found, 'f', 2)));
        sheet.reject();
    }

    // An advertised route over plain http would carry the token in the clear: the sheet asks
    // first, and only a confirmation switches.
    void plainHttpRouteAsksBeforeSwitching()
    {
        Fixture x;
        const QString backup = x.demoB.addRoute(u"Backup"_qs).toString();
        const QString before = x.f.state.serverById(x.idB)->baseUrl;
        QWidget host;
        host.resize(900, 700);
        DesktopRouteManagerSheet sheet(x.f.state, x.idB, x.hooks(), &host);
        // The backup route is known only after this fetch, and with it the flag that makes the
        // sheet ask before switching.
        await(sheet.controller()->refreshPluginDomains());
        QVERIFY(sheet.controller()->rows().last().plainHttpServerRoute);

        // Runs until the confirmation is open and then waits, so the dialog can be answered from
        // here before the task is awaited.
        QCoro::Task<> cancelled = sheet.chooseRoute(backup);
        QDialog *dialog = DesktopServerActionDialogs::openDialog();
        QVERIFY(dialog);
        // The question has to name the address, so the user can see where the token would go.
        QVERIFY(dialog->findChild<QLabel *>(u"confirmText"_qs)->text().contains(backup));
        dialog->reject();
        await(std::move(cancelled));
        QCOMPARE(x.f.state.serverById(x.idB)->baseUrl, before);

        QCoro::Task<> confirmed = sheet.chooseRoute(backup);
        dialog = DesktopServerActionDialogs::openDialog();
        QVERIFY(dialog);
        // The confirming button has the same object name as the save button of the other dialogs.
        dialog->findChild<QPushButton *>(u"saveButton"_qs)->click();
        await(std::move(confirmed));
        QCOMPARE(x.f.state.serverById(x.idB)->baseUrl, backup);
    }

    // In the active server's manager a custom route's long press (the context menu on a
    // desktop) asks to delete it; only a confirmation removes it.
    void longPressOnACustomRouteDeletesIt()
    {
        Fixture x;
        await(x.f.state.serverEditor().addCustomDomain(u"Office"_qs, u"LAN"_qs, u"https://office.test"_qs));
        QWidget host;
        host.resize(900, 700);
        DesktopRouteManagerSheet sheet(x.f.state, std::nullopt, x.hooks(), &host);
        // The row is looked up anew for each use, since a rebuild of the list may replace the
        // widgets and leave a kept pointer dangling.
        const auto row = [&sheet]() -> QWidget * {
            for (QWidget *r : sheet.findChildren<QWidget *>(u"routeRow"_qs))
                if (r->property("routeUrl").toString() == u"https://office.test")
                    return r;
            return nullptr;
        };
        QVERIFY(row());
        const auto press = [&] {
            // A context menu event carries both a local and a global position, so the same point
            // is given in both systems.
            QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(10, 10), row()->mapToGlobal(QPoint(10, 10)));
            QApplication::sendEvent(row(), &event);
        };
        press();
        QDialog *dialog = DesktopServerActionDialogs::openDialog();
        QVERIFY(dialog);
        dialog->reject();
        // The menu event gives no task to await, so the event loop runs for a moment. A deletion
        // wrongly started by the cancel would then show in the count below.
        QTest::qWait(20);
        QCOMPARE(x.f.state.serverEditor().customDomains().size(), 1);
        press();
        // Polls for the second dialog instead of expecting it at once, and also checks that it is
        // visible before its button is pressed.
        QTRY_VERIFY((dialog = DesktopServerActionDialogs::openDialog()) && dialog->isVisible());
        dialog->findChild<QPushButton *>(u"saveButton"_qs)->click();
        // The removal finishes some time after the click, hence the repeated check.
        QTRY_VERIFY(x.f.state.serverEditor().customDomains().isEmpty());
    }

    void sheetDrawsRowsAndTheRemovedServer()
    {
        Fixture x;
        await(x.f.state.serverEditor().addCustomDomainForServer(u"Office"_qs, u"LAN"_qs, x.idB, u"https://office.test"_qs));
        QWidget host;
        host.resize(900, 700);
        DesktopRouteManagerSheet sheet(x.f.state, x.idB, x.hooks(), &host);
        // Titles in hidden rows are skipped. The test asks for isHidden and not isVisible because
        // it never shows the sheet, and a child of a window that is not shown is never visible.
        auto titles = [&sheet] {
            QStringList out;
            for (QLabel *l : sheet.findChildren<QLabel *>(u"routeTitle"_qs))
                if (!l->parentWidget()->isHidden())
                    out << l->text();
            return out;
        };
        QCOMPARE(titles(), (QStringList{u"登录线路"_qs, u"Office"_qs}));
        QCOMPARE(sheet.findChild<QLabel *>(u"routeManagerTitle"_qs)->text(), u"Manage routes"_qs);
        await(x.f.state.serverSessions().removeServer(x.idB));
        emit sheet.controller()->changed(); // the sheet's next rebuild
        // The sheet stays open for a removed server and explains the empty list, instead of
        // drawing rows that can no longer be used.
        QCOMPARE(sheet.findChild<QLabel *>(u"routeEmptyText"_qs)->text(), u"Server not found"_qs);
    }
};

// Supplies main with the application object that the widgets need. The moc output is included
// after it because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestDesktopServerActions)
#include "tst_desktop_server_actions.moc"
