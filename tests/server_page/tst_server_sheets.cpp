// The add, edit and text-import sheets over the real application state, against loopback
// Emby-shaped and Plex-shaped servers, the real Apache WebDAV server and a manual clock.
#include "server_page_fixture.h"

#include "app/pages/server/add_server_controller.h"
#include "app/pages/server/add_server_sheet.h"
#include "app/pages/server/edit_server_controller.h"
#include "app/pages/server/server_text_import_controller.h"
#include "app/pages/server/sheet_field.h"
#include "state/app_state.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>

using namespace tavimo;
using namespace tavimo::test;
using namespace std::chrono_literals;
using Field = AddServerController::Field;

// Lets a QVariant hold the enum, which is how signal spies and test data carry values. The macro
// has to stand outside any namespace, hence the full name.
Q_DECLARE_METATYPE(tavimo::AddServerController::Field)

namespace {

// Lets queued work (replies, resumed coroutines) run without moving the manual clock.
void settle(int ms = 50)
{
    // Real time, spent in the event loop. It suits checks that something has not happened, where
    // there is no condition to wait for; for things that should happen, use waitFor().
    QTest::qWait(ms);
}

// Polls in real time and returns false after ten seconds. It does not move the manual clock, so a
// wait that hangs on that clock needs an advance() first.
bool waitFor(const std::function<bool()> &done, int timeoutMs = 10000)
{
    return QTest::qWaitFor(done, timeoutMs);
}

// A small page for the site fetch to read. Without an icon there is no link element at all. Title
// and icon go in unescaped, so pass text that is valid in HTML as it stands.
QByteArray html(const QString &title, const QString &icon = {})
{
    QString page = u"<html><head><title>" + title + u"</title>";
    if (!icon.isEmpty())
        page += u"<link rel=\"icon\" href=\"" + icon + u"\">";
    return (page + u"</head><body></body></html>").toUtf8();
}

} // namespace

// A test that needs application state builds its own PageFixture, so saved servers and the manual
// clock start afresh. Two kinds of time run side by side: the controllers' waits follow
// f.state.clock, while the fake servers' delays and the wait helpers take real time.
class TestServerSheets : public QObject
{
    Q_OBJECT
private slots:
    // ---- Reading the address and the port

    void pastedAddressFillsTheForm()
    {
        PageFixture f;
        AddServerController c(f.services);
        // One edit with a full URL is taken apart: the scheme goes to the protocol choice, 8920 to
        // the port, the host becomes the name, and host and path stay in the field.
        // buildAutoMetaUri() puts the parts together again.
        c.edit(Field::Address, u"https://host:8920/emby"_qs);
        QCOMPARE(c.scheme(), u"https"_qs);
        QCOMPARE(c.text(Field::Port), u"8920"_qs);
        QCOMPARE(c.text(Field::Address), u"host/emby"_qs);
        QCOMPARE(c.text(Field::Name), u"host"_qs);
        QCOMPARE(c.buildAutoMetaUri()->toString(), u"https://host:8920/emby"_qs);

        // Only a blank port takes the URL's default; a typed name is never replaced.
        AddServerController d(f.services);
        // 443 is already there when the http address arrives, so it is kept although http's
        // default is 80. The address loses its trailing slash and its host is lower-cased.
        d.edit(Field::Port, u"443"_qs);
        d.edit(Field::Name, u"mine"_qs);
        d.edit(Field::Address, u"http://Other.Example/"_qs);
        QCOMPARE(d.scheme(), u"http"_qs);
        QCOMPARE(d.text(Field::Port), u"443"_qs);
        QCOMPARE(d.text(Field::Address), u"other.example"_qs);
        QCOMPARE(d.text(Field::Name), u"mine"_qs);
        // Emptying the name counts as an edit too, so the next address must not fill it.
        d.edit(Field::Name, QString());
        d.edit(Field::Address, u"https://third.example"_qs);
        QCOMPARE(d.text(Field::Name), QString()); // edited once: stays as the user left it

        // Typed without a scheme, the name takes the text up to the first "/".
        AddServerController e(f.services);
        e.edit(Field::Address, u"m"_qs);
        QCOMPARE(e.text(Field::Name), u"m"_qs);
        // The name was filled by the first edit, so the longer host does not replace it: it stays
        // "m" and does not become "media.example".
        e.edit(Field::Address, u"media.example/emby"_qs);
        QCOMPARE(e.text(Field::Name), u"m"_qs);
    }

    // The rows stand on both sides of the limits: 65535 passes and 65536 does not, and 0 is
    // refused. A blank port is allowed because the default then applies, and spaces around a
    // number do no harm.
    void ports_data()
    {
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("message");
        QTest::newRow("zero") << "0" << "端口不合法";
        QTest::newRow("above range") << "65536" << "端口不合法";
        QTest::newRow("letters") << "abc" << "端口不合法";
        QTest::newRow("blank") << "  " << "";
        QTest::newRow("highest") << "65535" << "";
        QTest::newRow("spaces around") << " 8096 " << "";
    }
    void ports()
    {
        QFETCH(QString, port);
        QFETCH(QString, message);
        PageFixture f;
        AddServerController c(f.services);
        // A filled address and account leave the port as the field under test.
        c.edit(Field::Address, u"media.example"_qs);
        c.edit(Field::Account, u"me"_qs);
        c.edit(Field::Port, port);
        // A field without an error has no entry in the map, and value() then gives an empty
        // string, which equals the empty message of the good rows.
        QCOMPARE(c.validate().value(Field::Port), message);
    }

    void schemeAndDefaultPorts()
    {
        PageFixture f;
        AddServerController c(f.services);
        QCOMPARE(c.portLabel(), u"端口（留空默认 443）"_qs);
        // A port equal to the old protocol's default follows the protocol, so 443 becomes 80. 8096
        // is the default of neither, so the change back to https leaves it alone.
        c.edit(Field::Port, u"443"_qs);
        c.setScheme(u"http"_qs);
        QCOMPARE(c.text(Field::Port), u"80"_qs);
        QCOMPARE(c.portLabel(), u"端口（留空默认 80）"_qs);
        c.edit(Field::Port, u"8096"_qs);
        c.setScheme(u"https"_qs);
        QCOMPARE(c.text(Field::Port), u"8096"_qs);

        c.edit(Field::Port, QString());
        // Changing the type fills a blank port with Plex's 32400.
        c.setServerType(MediaServerType::Plex);
        QCOMPARE(c.text(Field::Port), u"32400"_qs);
        // applyDefaultPort() is an explicit request and overwrites whatever is there, here the
        // typed 1. After the change back to Emby the protocol is still https, so it gives 443.
        c.edit(Field::Port, u"1"_qs);
        c.applyDefaultPort();
        QCOMPARE(c.text(Field::Port), u"32400"_qs); // whatever the label says
        c.setServerType(MediaServerType::Emby);
        c.applyDefaultPort();
        QCOMPARE(c.text(Field::Port), u"443"_qs);
    }

    void formChecks()
    {
        PageFixture f;
        AddServerController c(f.services);
        c.setServerType(MediaServerType::WebDav);
        c.edit(Field::Address, u"dav.example"_qs);
        // WebDAV needs an account, but a blank password passes.
        QCOMPARE(c.validate().value(Field::Account), u"请输入账号"_qs);
        QVERIFY(!c.validate().contains(Field::Password));
        // An address made of spaces counts as blank.
        c.edit(Field::Address, u"  "_qs);
        QCOMPARE(c.validate().value(Field::Address), u"请输入服务器地址"_qs);
        c.setServerType(MediaServerType::Plex);
        QVERIFY(c.validate().isEmpty()); // account mode: no address, no account
        // Manual mode has no server list to take an address or a token from, so both become
        // required.
        c.setPlexMode(AddServerController::PlexAddMode::Manual);
        QCOMPARE(c.validate().value(Field::PlexToken), u"请输入 Plex Token"_qs);
        QCOMPARE(c.validate().value(Field::Address), u"请输入服务器地址"_qs);
    }

    // ---- Site name and icon

    void siteFetchWaitsForTypingToStop()
    {
        PageFixture f;
        FakeHttpServer site;
        // The icon link is relative to the site. The controller must resolve it against the page's
        // address, as the comparison with site.url() below shows.
        site.on("GET", u"/emby"_qs, FakeResponse::text(200, html(u"My Media"_qs, u"/icon.png"_qs), "text/html"));
        AddServerController c(f.services);
        c.edit(Field::Address, site.url(u"/emby"_qs).toString());
        settle();
        QCOMPARE(site.requests().size(), 0);
        // The wait is 650 ms of manual time: at 649 no request may have gone out, and the last
        // millisecond starts it. Both sides are checked so that a shorter wait fails as well.
        f.state.clock.advance(649ms);
        settle();
        QCOMPARE(site.requests().size(), 0);
        f.state.clock.advance(1ms);
        // lastFetchKey() is asked for too, because fetching() alone is also false before the fetch
        // has begun.
        QVERIFY(waitFor([&] { return !c.fetching() && c.lastFetchKey(); }));
        QCOMPARE(site.requests().size(), 1);
        QCOMPARE(c.text(Field::Name), u"My Media"_qs); // over the host the paste filled in
        QCOMPARE(c.iconUrl(), std::optional<QString>(site.url(u"/icon.png"_qs).toString()));
        QCOMPARE(c.iconStatusText(), u"已自动获取"_qs);

        // Back to an address fetched before: no new fetch; the protocol change forces one.
        c.edit(Field::Address, u"127.0.0.1"_qs);
        c.edit(Field::Address, c.text(Field::Address) + u"/emby"_qs);
        f.state.clock.advance(700ms);
        settle();
        QCOMPARE(site.requests().size(), 1);
        // There and back, the address ends up the same, yet a second request goes out. Both
        // changes come before the clock moves, so they lead to one fetch, not two.
        c.setScheme(u"https"_qs);
        c.setScheme(u"http"_qs);
        f.state.clock.advance(700ms);
        QVERIFY(waitFor([&] { return site.requests().size() == 2 && !c.fetching(); }));
    }

    void staleSiteAnswersAreDropped()
    {
        PageFixture f;
        FakeHttpServer site;
        FakeResponse slow = FakeResponse::text(200, html(u"Old"_qs), "text/html");
        // Long enough in real time for the answer to /new to be applied before the one for /old
        // arrives.
        slow.delayMs = 600;
        site.on("GET", u"/old"_qs, slow);
        site.on("GET", u"/new"_qs, FakeResponse::text(200, html(u"New"_qs), "text/html"));
        AddServerController c(f.services);
        c.edit(Field::Address, site.url(u"/old"_qs).toString());
        f.state.clock.advance(650ms);
        // The first request must have reached the server before the address changes; otherwise the
        // old fetch would never start and there would be no late answer to drop.
        QVERIFY(waitFor([&] { return site.requests().size() == 1; }));
        c.edit(Field::Address, QString(c.text(Field::Address)).replace(u"/old"_qs, u"/new"_qs));
        f.state.clock.advance(650ms);
        QVERIFY(waitFor([&] { return c.text(Field::Name) == u"New"; }));
        QTest::qWait(800); // the old answer arrives and is dropped
        QCOMPARE(c.text(Field::Name), u"New"_qs);
        QVERIFY(!c.fetching());
    }

    void clearedIconStaysUntilAskedFor()
    {
        PageFixture f;
        FakeHttpServer site;
        site.on("GET", u"/"_qs, FakeResponse::text(200, html(u"Site"_qs, u"/i.png"_qs), "text/html"));
        site.on("GET", u"/a"_qs, FakeResponse::text(200, html(u"Site A"_qs, u"/i.png"_qs), "text/html"));
        AddServerController c(f.services);
        // Clearing is a choice of the user's, as the status text shows even though no icon had
        // been set. The automatic fetch that follows may then fill the name but not the icon.
        c.clearIcon();
        QCOMPARE(c.iconStatusText(), u"已自定义"_qs);
        c.edit(Field::Address, site.baseUrl().toString() + u"/a"_qs);
        f.state.clock.advance(650ms);
        QVERIFY(waitFor([&] { return c.text(Field::Name) == u"Site A"; }));
        QCOMPARE(c.iconUrl(), std::nullopt);
        // An explicit fetch overrides that choice: it starts without any advance of the clock and
        // brings the icon back.
        c.forceFetchWebsiteMeta();
        QVERIFY(waitFor([&] { return c.iconUrl().has_value() && !c.fetching(); }));
        QCOMPARE(c.iconStatusText(), u"已自动获取"_qs);

        // A failed fetch keeps name and icon and shows the fixed line.
        c.edit(Field::Address, u"http://127.0.0.1:1/dead"_qs);
        f.state.clock.advance(650ms);
        // Nothing is expected to listen on port 1, so the fetch ends in a failure. The name from
        // the last good fetch must survive it.
        QVERIFY(waitFor([&] { return c.fetchFailure().has_value(); }));
        QCOMPARE(c.text(Field::Name), u"Site A"_qs);
    }

    // ---- Submitting Emby-like servers

    void embySubmitSavesAndActivates()
    {
        PageFixture f;
        FakeEmby emby(u"tok"_qs, u"u1"_qs);
        AddServerController c(f.services);
        // The spies are set up before submit(), as they record only signals emitted after their
        // creation.
        QSignalSpy closed(&c, &AddServerController::closeRequested);
        QSignalSpy snacks(&c, &AddServerController::snackRequested);
        c.edit(Field::Address, emby.base());
        // Account and remark are stored trimmed. The password may rightly contain spaces at its
        // ends and is sent exactly as typed, which the request body shows at the end.
        c.edit(Field::Account, u" me "_qs);
        c.edit(Field::Password, u"  pw  "_qs);
        c.edit(Field::Remark, u" living room "_qs);
        await(c.submit());
        QCOMPARE(snacks.size(), 0);
        QCOMPARE(closed.size(), 1);
        const ServerProfile saved = f.app().servers().value(0);
        QCOMPARE(saved.username, u"me"_qs);
        QCOMPARE(saved.remark, std::optional<QString>(u"living room"_qs));
        // A successful login also makes the new server the active one; the Plex and import tests
        // below expect the opposite.
        QCOMPARE(f.app().activeServerId(), std::optional<QString>(saved.id));
        QVERIFY(emby.http.requestsTo(u"/emby/Users/AuthenticateByName"_qs).value(0).body.contains("\"  pw  \""));
    }

    void embySubmitFailureKeepsTheSheet()
    {
        PageFixture f;
        FakeEmby emby(u"tok"_qs, u"u1"_qs);
        // Takes the place of the fake's own login answer, so it has to come before submit().
        emby.http.on("POST", u"/emby/Users/AuthenticateByName"_qs, FakeResponse::json(401, "{}"));
        AddServerController c(f.services);
        QSignalSpy closed(&c, &AddServerController::closeRequested);
        QSignalSpy snacks(&c, &AddServerController::snackRequested);
        c.edit(Field::Address, emby.base());
        c.edit(Field::Account, u"me"_qs);
        await(c.submit());
        QCOMPARE(closed.size(), 0);
        QCOMPARE(snacks.size(), 1);
        QVERIFY2(snacks[0][0].toString().contains(u"401"), qPrintable(snacks[0][0].toString()));
        // The refused server is saved all the same, with the error code on its entry. Only the
        // sheet stays open, so the user can correct the input.
        QCOMPARE(f.app().servers().value(0).lastErrorCode, std::optional<int>(401));
    }

    // The outcome is the call's own: an error that another operation of the application state
    // records while the login waits does not turn the success into a failure, nor the reverse.
    void submitOutcomeIgnoresConcurrentErrors()
    {
        PageFixture f;
        ServerProfile plex;
        plex.id = u"plex"_qs;
        plex.name = u"Plex"_qs;
        plex.serverType = MediaServerType::Plex;
        // The .example names are reserved and lead to no real server, so entering this one fails
        // and leaves an error in the application state.
        plex.baseUrl = u"https://plex.example"_qs;
        plex.token = u"t"_qs;
        f.state.save({plex});

        FakeEmby good(u"tok"_qs, u"u1"_qs);
        FakeResponse slowLogin = FakeResponse::json(
            200, QJsonDocument(QJsonObject{{"AccessToken", "tok"}, {"User", QJsonObject{{"Id", "u1"}}}}).toJson());
        // The login has to be pending still when the other operation fails: the pause below takes
        // 100 ms of these 300.
        slowLogin.delayMs = 300;
        good.http.on("POST", u"/emby/Users/AuthenticateByName"_qs, slowLogin);
        AddServerController c(f.services);
        QSignalSpy closed(&c, &AddServerController::closeRequested);
        c.edit(Field::Address, good.base());
        c.edit(Field::Account, u"me"_qs);
        // The task is kept and not awaited, so the test can act while the login is on its way. It
        // is awaited further down, once the other error is recorded.
        auto submit = c.submit();
        settle(100);
        // Meanwhile another operation fails and records its error.
        QVERIFY(!await(f.app().serverSessions().enterServer(u"plex"_qs)));
        QVERIFY(!f.app().error().isEmpty());
        await(std::move(submit));
        QCOMPARE(closed.size(), 1);
    }

    void webDavSubmitAgainstApache()
    {
        // The real server's address and login come from the environment. A missing address or user
        // fails the test and does not skip it; the password is not checked here.
        const QString http = qEnvironmentVariable("TAVIMO_WEBDAV_HTTP_URL");
        const QString user = qEnvironmentVariable("TAVIMO_WEBDAV_USER");
        const QString password = qEnvironmentVariable("TAVIMO_WEBDAV_PASSWORD");
        QVERIFY2(!http.isEmpty() && !user.isEmpty(), "TAVIMO_WEBDAV_* not set: run through scripts/test");
        const QUrl root(http);

        PageFixture f;
        AddServerController c(f.services);
        QSignalSpy closed(&c, &AddServerController::closeRequested);
        QSignalSpy snacks(&c, &AddServerController::snackRequested);
        c.setServerType(MediaServerType::WebDav);
        c.setScheme(u"http"_qs);
        // Host and port are typed into their own fields, so the protocol is set by hand: a bare
        // host says nothing about it, and https is the default.
        c.edit(Field::Address, root.host() + u"/basic/"_qs);
        c.edit(Field::Port, QString::number(root.port()));
        c.edit(Field::Account, user);
        c.edit(Field::Password, u"wrong"_qs);
        await(c.submit());
        QCOMPARE(closed.size(), 0);
        QCOMPARE(snacks.size(), 1);
        // The failed try leaves an entry with an error code. The second submit() of the same form
        // must reuse it, not add another.
        QVERIFY(f.app().servers().value(0).lastErrorCode.has_value());

        c.edit(Field::Password, password);
        await(c.submit());
        QCOMPARE(closed.size(), 1);
        QCOMPARE(f.app().servers().size(), 1); // the same entry, replaced
        const ServerProfile saved = f.app().servers().value(0);
        QCOMPARE(saved.serverType, MediaServerType::WebDav);
        // The good login clears the error left by the wrong password.
        QCOMPARE(saved.lastErrorCode, std::nullopt);
        QCOMPARE(f.app().activeServerId(), std::optional<QString>(saved.id));

        // An address that gives no site URL stops without a message.
        AddServerController d(f.services);
        QSignalSpy dSnacks(&d, &AddServerController::snackRequested);
        d.setServerType(MediaServerType::WebDav);
        d.edit(Field::Address, u"ftp://files.example"_qs);
        d.edit(Field::Account, user);
        await(d.submit());
        // The form passes its own checks here, with address and account filled, and submit() still
        // neither reports nor saves anything.
        QCOMPARE(dSnacks.size(), 0);
        QCOMPARE(f.app().servers().size(), 1);
    }

    // ---- Plex

    void plexPinLoginListsServers()
    {
        PageFixture f;
        FakePlex plex;
        // The fake grants the token on the second poll, so the test sees one poll without an
        // answer and one with it.
        plex.pollsUntilToken = 2;
        // Four resources that cover the filter and the order: "player" does not provide a server
        // and must vanish, "A" lists its roles with a space after the comma, and one server has no
        // name. They are given out of order on purpose.
        plex.resources = {
            FakePlex::resource(u"b"_qs, u"id-b"_qs, u"server"_qs, {FakePlex::connection(u"http://10.0.0.2:32400"_qs, true)}),
            FakePlex::resource(u"player"_qs, u"id-p"_qs, u"client,player"_qs, {}),
            FakePlex::resource(u"A"_qs, u"id-a"_qs, u"client, server"_qs,
                               {FakePlex::connection(u"http://relay.example"_qs, false, true),
                                FakePlex::connection(u"https://a.remote.example:32400"_qs, false),
                                FakePlex::connection(u"https://10-0-0-1.local:32400"_qs, true)},
                               u"server-token"_qs),
            FakePlex::resource(QString(), u"id-blank"_qs, u"server"_qs, {})};
        f.services.plexEndpoints = plex.endpoints();
        AddServerController c(f.services);
        c.setServerType(MediaServerType::Plex);
        // Kept unawaited, as the login waits on the manual clock and only this test moves it;
        // awaiting it here would never end.
        auto login = c.startPlexLogin(false);
        // The browser is opened before the first poll, and the launcher records the address, which
        // carries the pin's code.
        QVERIFY(waitFor([&] { return f.launcher.opened.size() == 1; }));
        QVERIFY(f.launcher.opened[0].toString().contains(u"CODE7"));
        QCOMPARE(c.plexPin()->code, u"CODE7"_qs);
        QVERIFY(c.plexLoginRunning());
        settle();
        QCOMPARE(plex.polls, 0); // the first poll waits 2 s
        f.state.clock.advance(1999ms);
        settle();
        QCOMPARE(plex.polls, 0);
        f.state.clock.advance(1ms);
        QVERIFY(waitFor([&] { return plex.polls == 1; }));
        // The next 2 s wait starts once the first answer is read, which a loaded machine may take
        // a while to do: time moves on only after it started.
        QVERIFY(waitFor([&] { return f.state.clock.pendingSleepers() == 1; }));
        f.state.clock.advance(2s);
        await(std::move(login));
        QCOMPARE(plex.polls, 2);
        QVERIFY(!c.plexLoginRunning());
        QCOMPARE(c.plexAccountToken(), std::optional<QString>(u"account-token"_qs));
        QStringList labels;
        for (const PlexResource &r : c.plexResources())
            labels.append(AddServerController::resourceLabel(r));
        // Sorting goes by name, while the label falls back to the identifier. The nameless server
        // therefore comes first under "id-blank", where sorting by label would put it last.
        QCOMPARE(labels, (QStringList{u"id-blank"_qs, u"A"_qs, u"b"_qs}));
        QCOMPARE(c.text(Field::Name), QString()); // the first server has no name

        // The index refers to the filtered and sorted list, so 1 is "A". Choosing it fills the
        // name, which was still blank.
        c.chooseResource(1);
        QCOMPARE(c.text(Field::Name), u"A"_qs);
        QSignalSpy closed(&c, &AddServerController::closeRequested);
        await(c.submit());
        QCOMPARE(closed.size(), 1);
        const ServerProfile saved = f.app().servers().value(0);
        QCOMPARE(saved.serverType, MediaServerType::Plex);
        // "A" offers a relay, a remote and a local address. The local one is saved although it is
        // listed last.
        QCOMPARE(saved.baseUrl, u"https://10-0-0-1.local:32400"_qs);
        QCOMPARE(saved.token, u"server-token"_qs); // the server's own token first
        QCOMPARE(saved.plexMachineIdentifier, std::optional<QString>(u"id-a"_qs));
        // Adding a Plex server saves it without making it active.
        QCOMPARE(f.app().activeServerId(), std::nullopt);
    }

    void plexAccountSubmitChecks()
    {
        PageFixture f;
        FakePlex plex;
        // The first server offers no address to connect to; the second has one, but its token is
        // only spaces.
        plex.resources = {
            FakePlex::resource(u"nolink"_qs, u"n"_qs, u"server"_qs, {}),
            FakePlex::resource(u"notoken"_qs, u"t"_qs, u"server"_qs, {FakePlex::connection(u"http://h:1"_qs, true)},
                               u"  "_qs)};
        f.services.plexEndpoints = plex.endpoints();
        // The clock moves by itself whenever something sleeps on it, so the login's polling can
        // simply be awaited.
        f.state.clock.setAutoAdvance(true);
        AddServerController c(f.services);
        c.setServerType(MediaServerType::Plex);
        await(c.submit());
        QCOMPARE(c.plexError(), std::optional<QString>(u"请选择 Plex 服务器"_qs));
        await(c.startPlexLogin(false));
        c.chooseResource(0);
        await(c.submit());
        // A chosen server without any connection is reported like no choice at all.
        QCOMPARE(c.plexError(), std::optional<QString>(u"请选择 Plex 服务器"_qs));
        c.chooseResource(1);
        await(c.submit());
        // The blank server token is an error of its own, although the login did yield an account
        // token: that one is not used in its place here.
        QCOMPARE(c.plexError(), std::optional<QString>(u"未获取到 Plex Token（请重新登录）"_qs));
        QVERIFY(f.app().servers().isEmpty());

        // Switching the type away and back forgets the login.
        c.setServerType(MediaServerType::Emby);
        c.setServerType(MediaServerType::Plex);
        // Pin, token and list belong to one login. Kept across a change of type, they would let
        // the form submit a choice the user no longer sees.
        QVERIFY(!c.plexPin() && !c.plexAccountToken() && c.plexResources().isEmpty());
        QCOMPARE(c.plexMode(), AddServerController::PlexAddMode::Account);
    }

    void plexLoginFailures()
    {
        PageFixture f;
        FakePlex plex;
        plex.pollsUntilToken = 0; // never approved
        f.services.plexEndpoints = plex.endpoints();
        f.state.clock.setAutoAdvance(true);
        AddServerController c(f.services);
        c.setServerType(MediaServerType::Plex);
        const QDateTime start = f.state.clock.now();
        await(c.startPlexLogin(false));
        QCOMPARE(c.plexError(), std::optional<QString>(u"Exception: 等待 Plex 授权超时/未完成授权"_qs));
        // Without an expiry time the login gives up after 600 seconds of manual time. At one poll
        // every 2 seconds that makes 300 polls.
        QCOMPARE(start.secsTo(f.state.clock.now()), 600);
        QCOMPARE(plex.polls, 300);
        QCOMPARE(c.plexPin()->code, u"CODE7"_qs); // the code stays shown

        // With an expiry time the wait ends there.
        plex.polls = 0;
        // Taken from the manual clock, because the login measures against that one. Ten seconds
        // allow polls at 2, 4, 6, 8 and 10, so five.
        plex.expiresAt = f.state.clock.now().addSecs(10).toUTC().toString(Qt::ISODate);
        await(c.startPlexLogin(false));
        QCOMPARE(plex.polls, 5);

        // A browser that does not open ends the login with its own message, without waiting for
        // the timeout.
        f.launcher.opens = false;
        await(c.startPlexLogin(false));
        QCOMPARE(c.plexError(), std::optional<QString>(u"Exception: 无法打开浏览器进行 Plex 授权"_qs));

        // The launcher still refuses to open, but the pin is created before the browser is tried,
        // so the error from the pin request is the one shown.
        plex.http.on("POST", u"/api/v2/pins"_qs, FakeResponse::json(500, "{}"));
        await(c.startPlexLogin(false));
        QCOMPARE(c.plexError(), std::optional<QString>(u"Exception: Plex create pin failed (500)"_qs));
        QVERIFY(!c.plexLoginRunning());
    }

    void plexManualTokenLogin()
    {
        PageFixture f;
        FakePlex plex;
        f.services.plexEndpoints = plex.endpoints();
        f.state.clock.setAutoAdvance(true);
        AddServerController c(f.services);
        c.setServerType(MediaServerType::Plex);
        c.setPlexMode(AddServerController::PlexAddMode::Manual);
        // In manual mode the login only fills the token field. The server list is never requested,
        // as the user types the address.
        await(c.startPlexLogin(true));
        QCOMPARE(c.text(Field::PlexToken), u"account-token"_qs);
        QCOMPARE(plex.http.requestsTo(u"/api/v2/resources"_qs).size(), 0);
        c.edit(Field::Address, u"plex.example/web/index.html"_qs);
        QSignalSpy closed(&c, &AddServerController::closeRequested);
        await(c.submit());
        QCOMPARE(closed.size(), 1);
        const ServerProfile saved = f.app().servers().value(0);
        // The path of the pasted web page is dropped, https is the default protocol, and 32400 was
        // filled in when the type changed to Plex.
        QCOMPARE(saved.baseUrl, u"https://plex.example:32400"_qs);
        QCOMPARE(saved.token, u"account-token"_qs);
        // The identifier comes from a chosen resource, and manual mode has none.
        QCOMPARE(saved.plexMachineIdentifier, std::nullopt);
    }

    // ---- Edit sheet

    void editSavesOnlyWhatChanged()
    {
        PageFixture f;
        ServerProfile p;
        p.id = u"s1"_qs;
        p.name = u"Saved"_qs;
        p.remark = u"old"_qs;
        p.iconUrl = u"https://icons.example/a.png"_qs;
        p.baseUrl = u"https://s1.example"_qs;
        f.state.save({p});

        // The controller starts from this copy of the profile. What it counts as changed is
        // measured against the copy, not against what is stored by the time of saving.
        EditServerController c(f.services, p);
        QCOMPARE(c.deleteQuestion(), u"将删除“Saved”。"_qs);
        // Unchanged icon: no icon argument, so a change made meanwhile elsewhere stays.
        await(f.app().serverEditor().updateServerMeta(u"s1"_qs, {}, {}, {}, u"https://icons.example/b.png"_qs));
        // A name of spaces is not saved and the old one stays, while an empty remark does remove
        // the stored one.
        c.setName(u"  "_qs);
        c.setRemark(QString());
        await(c.save());
        ServerProfile saved = *f.app().serverById(u"s1"_qs);
        QCOMPARE(saved.name, u"Saved"_qs);
        QCOMPARE(saved.remark, std::nullopt);
        QCOMPARE(saved.iconUrl, std::optional<QString>(u"https://icons.example/b.png"_qs));
        c.setName(u"Edited"_qs);
        // The question names the server as it is saved, not as it is being typed, so the user
        // recognises what will be deleted.
        QCOMPARE(c.deleteQuestion(), u"将删除“Saved”。"_qs);

        c.clearIcon();
        // Picked addresses are trimmed before the comparison, so this one equals the icon the
        // sheet opened with.
        c.applyPickedIcon(u" https://icons.example/a.png "_qs);
        QCOMPARE(c.iconArgument(), std::nullopt); // back to the icon it opened with
        c.clearIcon();
        // The two kinds of "nothing" differ: no value leaves the stored icon alone, while an empty
        // string removes it. Mixing them up would wipe icons or make them impossible to clear.
        QCOMPARE(c.iconArgument(), std::optional<QString>(QString()));
        await(c.save());
        QCOMPARE(f.app().serverById(u"s1"_qs)->iconUrl, std::nullopt);

        await(c.remove());
        QVERIFY(f.app().servers().isEmpty());
    }

    void editFetchesOnlyTheIcon()
    {
        PageFixture f;
        FakeHttpServer site;
        // The page has a title as well, so the test would notice if the edit sheet took the name
        // from it.
        site.on("GET", u"/"_qs, FakeResponse::text(200, html(u"Site"_qs, u"/fav.png"_qs), "text/html"));
        ServerProfile p;
        p.id = u"s1"_qs;
        p.name = u"Mine"_qs;
        p.baseUrl = site.baseUrl().toString();
        f.state.save({p});
        EditServerController c(f.services, p);
        await(c.autoFetchIcon());
        QCOMPARE(c.iconUrl(), std::optional<QString>(site.url(u"/fav.png"_qs).toString()));
        QCOMPARE(c.name(), u"Mine"_qs);

        ServerProfile dead = p;
        FakeHttpServer gone;
        dead.baseUrl = u"http://127.0.0.1:1/"_qs;
        EditServerController d(f.services, dead);
        // The edit sheet reports a failed fetch in a snack bar, with the reason after a fixed
        // start. The busy flag must be reset on this path too, or the sheet would stay in its
        // loading state.
        QSignalSpy snacks(&d, &EditServerController::snackRequested);
        await(d.autoFetchIcon());
        QCOMPARE(snacks.size(), 1);
        QVERIFY(snacks[0][0].toString().startsWith(u"自动获取失败："));
        QVERIFY(!d.fetching());
    }

    // ---- Text import

    void importDraftsFromText()
    {
        PageFixture f;
        ServerProfile active;
        active.id = u"a"_qs;
        active.name = u"A"_qs;
        active.serverType = MediaServerType::WebDav;
        active.baseUrl = u"https://dav.example/"_qs;
        // The active server's account, trimmed, is the default for each parsed group, even though
        // this server is of another type than the usual import.
        active.username = u" viewer "_qs;
        f.state.save({active}, u"a"_qs);

        ServerTextImportController c(f.services);
        // Three addresses with password lines between them and a last line that is no address.
        // Each address here begins a group of its own, and the last line adds none.
        c.setInput(u"https://one.example:8920\n用户密码：p2\nhttp://two.example\n用户密码：p3\n"
                   "https://three.example\n这行不是地址"_qs);
        QVERIFY(c.parse(false));
        QCOMPARE(c.groups().size(), 3);
        for (const ImportGroupDraft &g : c.groups())
            QCOMPARE(g.account, u"viewer"_qs);
        // The first parse left the input in place, so the same text is read again. With true the
        // three new groups are appended to the three already there, and afterwards the input is
        // empty.
        QVERIFY(c.parse(true));
        QCOMPARE(c.groups().size(), 6);
        QCOMPARE(c.input(), QString());
        QSignalSpy snacks(&c, &ServerTextImportController::snackRequested);
        // Nothing is left to read, so parse() fails with a message. It must not throw away the six
        // groups already on the page, even though it was not asked to append.
        QVERIFY(!c.parse(false));
        QCOMPARE(snacks.value(0).value(0).toString(), u"未解析到服务器地址"_qs);
        QCOMPARE(c.groups().size(), 6);
    }

    void importBaseLineRules()
    {
        ImportGroupDraft g;
        // Each line is a label, an address and whether it is selected. The base address must be
        // one of the selected lines, as it is the one used for the login.
        g.lines = {{u"主线"_qs, u"https://a.example"_qs, true}, {u""_qs, u"https://b.example"_qs, true},
                   {u"客户端"_qs, u"https://c.example"_qs, false}};
        g.baseUrl = u"https://a.example"_qs;
        QCOMPARE(g.labelForUrl(g.baseUrl), u"主线"_qs);
        // A line without a label is shown by its address.
        QCOMPARE(g.labelForUrl(u"https://b.example"_qs), u"https://b.example"_qs);
        // Deselecting the base line moves the base to the next line still selected, here from
        // a.example to b.example.
        g.setLineSelected(0, false);
        QCOMPARE(g.baseUrl, u"https://b.example"_qs);
        g.setLineSelected(1, false);
        QVERIFY(!g.hasSelectedLine());
        g.baseUrl.clear();
        // With no base set, the first line to be selected becomes the base.
        g.setLineSelected(2, true);
        QCOMPARE(g.baseUrl, u"https://c.example"_qs);
        QCOMPARE(g.displayName(), u"c.example"_qs);
        g.baseUrl = u"not a url"_qs;
        // The display name is the base address's host; text without a host gives the general word
        // for a server.
        QCOMPARE(g.displayName(), u"服务器"_qs);
    }

    void importChecksBeforeRun()
    {
        PageFixture f;
        ServerTextImportController c(f.services);
        // No server is active in this state, so the parsed group starts without an account.
        c.setInput(u"用户密码：p1\nhttps://one.example"_qs);
        QVERIFY(c.parse(false));
        QSignalSpy snacks(&c, &ServerTextImportController::snackRequested);
        // Each try mends the fault of the one before and runs into the next check: nothing
        // selected, no account, no address. All three stop before anything is saved.
        c.group(0).selected = false;
        await(c.importSelected());
        c.group(0).selected = true;
        await(c.importSelected());
        c.group(0).account = u"me"_qs;
        c.group(0).setLineSelected(0, false);
        await(c.importSelected());
        QStringList texts;
        for (const auto &s : snacks)
            texts.append(s[0].toString());
        QCOMPARE(texts, (QStringList{u"请先选择要导入的服务器"_qs, u"请为每个服务器填写账号"_qs,
                                     u"每个服务器至少选择一个线路地址"_qs}));
        QVERIFY(f.app().servers().isEmpty());
    }

    void importRunSavesInactiveServersWithRoutes()
    {
        PageFixture f;
        FakeEmby good(u"tok"_qs, u"u1"_qs);
        FakeEmby refused(u"tok"_qs, u"u2"_qs);
        refused.http.on("POST", u"/emby/Users/AuthenticateByName"_qs, FakeResponse::json(401, "{}"));
        ServerTextImportController c(f.services);
        ImportGroupDraft first;
        first.account = u"me"_qs;
        first.password = u" spaced "_qs;
        // The third line is not selected and must not turn up among the saved routes.
        first.lines = {{u"主线"_qs, good.base(), true}, {u"备用"_qs, u"https://backup.example"_qs, true},
                       {u"探针"_qs, u"https://probe.example"_qs, false}};
        first.baseUrl = good.base();
        ImportGroupDraft second = first;
        second.lines = {{u"x"_qs, refused.base(), true}};
        second.baseUrl = refused.base();
        // The same refused address twice: the report counts it as two failures, but it may take up
        // only one saved entry.
        ImportGroupDraft third = second;
        // Groups can only be made by parsing, so dummy addresses are parsed to get the right
        // number, and the drafts built above are then written over them.
        c.setInput(u"https://placeholder.example"_qs);
        QVERIFY(c.parse(false));
        c.group(0) = first;
        // Three groups: one that logs in and two that are refused.
        c.setInput(u"https://p2.example\n用户密码：x\nhttps://p3.example"_qs);
        QVERIFY(c.parse(true));
        QCOMPARE(c.groups().size(), 3);
        c.group(1) = second;
        c.group(2) = third;

        QStringList progress;
        // Connected before the import starts, so that the first message, for server 1 of 3, is
        // caught as well.
        connect(&c, &ServerTextImportController::progressChanged, this,
                [&progress](const QString &t) { progress.append(t); });
        await(c.importSelected());
        QCOMPARE(progress.value(0), u"正在导入 1/3：127.0.0.1"_qs);
        // The report opens with the count, then a blank line, then one line per server in group
        // order. Failed lines carry their reason after the colon, which is why only the start is
        // compared.
        QVERIFY(c.resultText().startsWith(u"成功：1/3\n\n成功 127.0.0.1\n失败 127.0.0.1："_qs));
        QCOMPARE(c.successCount(), 1);
        // Even a successful import leaves the active server as it was, here none.
        QCOMPARE(f.app().activeServerId(), std::nullopt);
        const QList<ServerProfile> saved = f.app().servers();
        QCOMPARE(saved.size(), 2); // the refused address is saved once, with its failure
        QCOMPARE(saved[0].serverType, MediaServerType::Emby);
        // Of the three lines one is the base address and one is not selected, which leaves a
        // single custom route.
        QCOMPARE(saved[0].customDomains.size(), 1);
        QCOMPARE(saved[0].customDomains[0].name, u"备用"_qs);
        QCOMPARE(saved[0].customDomains[0].url, u"https://backup.example"_qs);
        QVERIFY(good.http.requestsTo(u"/emby/Users/AuthenticateByName"_qs).value(0).body.contains("\" spaced \""));
        QCOMPARE(saved[1].lastErrorCode, std::optional<int>(401));
    }

    // A refused server's line in the report reads in Chinese, in the login's frame, while the
    // saved entry keeps the system's words.
    void importReportWordsARefusal()
    {
        // Listening without a given port makes the system choose a free one. Once the socket is
        // closed again, a connection to that port is refused.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        const QString closed = u"http://127.0.0.1:"_qs + QString::number(probe.serverPort());
        probe.close();
        PageFixture f;
        ServerTextImportController c(f.services);
        c.setInput(closed + u"\n用户密码：pw"_qs);
        QVERIFY(c.parse(false));
        c.group(0).account = u"me"_qs;
        await(c.importSelected());
        const QString stored = f.app().servers().value(0).lastErrorMessage.value_or(QString());
        // The part in brackets is the system's own wording, so it must be stored unchanged.
        QVERIFY2(stored.startsWith(u"登录失败：") && stored.contains(u"(Connection refused)"), qPrintable(stored));
        // The expected line is built from the stored message by swapping only that wording, which
        // also checks that the frame around it is the same in both places.
        const QString worded =
            QString(stored).replace(u"Connection refused"_qs, u"无法连接到服务器：连接被拒绝，请确认服务器已开启"_qs);
        QCOMPARE(c.resultText(), u"成功：0/1\n\n失败 127.0.0.1：" + worded);
    }

    // ---- The sheet's widgets over the controller

    // Typed key by key, the address is read at every keystroke: the partial host "1" of
    // "http://1" is kept as typed, not read as the IPv4 number 0.0.0.1.
    void typedAddressKeepsItsHost()
    {
        PageFixture f;
        QWidget window;
        window.resize(800, 900);
        window.show();
        // Declared after the window, so it is destroyed first. The other way round, the window
        // would delete its child, which lives on the stack.
        AddServerSheet sheet(f.services, &window);
        sheet.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QLineEdit *address = sheet.field(Field::Address)->edit();
        QTest::keyClicks(address, u"http://1"_qs);
        QCOMPARE(address->text(), u"1"_qs);
        // The field is rewritten when the scheme leaves it. The cursor has to end up behind the
        // "1", or the next keys would land in front of it.
        QCOMPARE(address->cursorPosition(), 1);
        QTest::keyClicks(address, u"92.168.1.10:8096"_qs);
        // The scheme is gone from the field by now, so a port typed after the host stays in the
        // text and is not moved to the port field.
        QCOMPARE(address->text(), u"192.168.1.10:8096"_qs);
        QCOMPARE(sheet.schemeChoice()->currentText(), u"http"_qs);
        // The rewrite at "http://1" gave the blank port the scheme's default; the name took the
        // first character typed.
        QCOMPARE(sheet.field(Field::Port)->edit()->text(), u"80"_qs);
        QCOMPARE(sheet.field(Field::Name)->edit()->text(), u"h"_qs);

        // Pasted whole, user information and port leave the field; the host stays as written.
        address->clear();
        sheet.field(Field::Port)->edit()->clear();
        QApplication::clipboard()->setText(u"https://me@Media.Example:8920/emby"_qs);
        address->paste();
        // The part before the @ is dropped for good and is not offered as an account. The host is
        // shown in lower case.
        QCOMPARE(address->text(), u"media.example/emby"_qs);
        QCOMPARE(sheet.field(Field::Port)->edit()->text(), u"8920"_qs);
    }

    void addSheetDisablesControlsWhileLoading()
    {
        PageFixture f;
        FakeEmby emby(u"tok"_qs, u"u1"_qs);
        FakeResponse slow = FakeResponse::json(
            200, QJsonDocument(QJsonObject{{"AccessToken", "tok"}, {"User", QJsonObject{{"Id", "u1"}}}}).toJson());
        // Gives the test 400 ms of real time in which the application is loading and the locked
        // controls can be inspected.
        slow.delayMs = 400;
        emby.http.on("POST", u"/emby/Users/AuthenticateByName"_qs, slow);
        QWidget window;
        window.resize(800, 900);
        window.show();
        AddServerSheet sheet(f.services, &window);
        sheet.show();
        // A pasted address fills protocol, port and name.
        QApplication::clipboard()->setText(emby.base() + u"/"_qs);
        sheet.field(Field::Address)->edit()->paste();
        QCOMPARE(sheet.field(Field::Name)->edit()->text(), u"127.0.0.1"_qs);
        QCOMPARE(sheet.field(Field::Address)->edit()->text(), u"127.0.0.1"_qs);
        QCOMPARE(sheet.field(Field::Port)->edit()->text(), QString::number(emby.http.port()));
        QCOMPARE(sheet.schemeChoice()->currentText(), u"http"_qs);
        QTest::keyClicks(sheet.field(Field::Password)->edit(), u" p "_qs);
        // The first click comes without an account: the form marks the field and no login is sent.
        sheet.submitButton()->click();
        QCOMPARE(sheet.field(Field::Account)->errorText(), u"请输入账号"_qs);
        QTest::keyClicks(sheet.field(Field::Account)->edit(), u"me"_qs);
        sheet.submitButton()->click();
        QVERIFY(waitFor([&] { return f.app().loading(); }));
        QVERIFY(!sheet.submitButton()->isEnabled());
        // The caption is empty while the login runs and the button is disabled.
        QVERIFY(sheet.submitButton()->text().isEmpty());
        QVERIFY(!sheet.typeSegment(MediaServerType::Jellyfin)->isEnabled());
        QVERIFY(!sheet.bulkImportButton()->isEnabled());
        // Not everything is locked: the name can still be edited during the login.
        QVERIFY(sheet.field(Field::Name)->edit()->isEnabled());
        // The sheet closes itself once the login succeeds, with the result of an accepted dialog.
        QVERIFY(waitFor([&] { return !sheet.isVisible(); }));
        QCOMPARE(sheet.result(), int(QDialog::Accepted));
        // The name is still the host, as the manual clock was never moved and so the delayed site
        // fetch did not replace it.
        QCOMPARE(f.app().servers().value(0).name, u"127.0.0.1"_qs);
    }
};

// Creates the QApplication that the sheets and the clipboard need, then runs the private slots
// above.
QTEST_MAIN(TestServerSheets)
#include "tst_server_sheets.moc"
