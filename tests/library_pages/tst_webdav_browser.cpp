/*
 * Tests the WebDAV browser from its pure display rules up to playback. The early cases call static
 * helpers on hand-made entries, the middle ones load a controller or page from a fake server's
 * PROPFIND answers, and two more need a real Apache whose address, root folder and login come from
 * TAVIMO_WEBDAV_* variables. In the served cases a listing becomes entries, an opened entry
 * becomes a playlist hand-off, and its URLs point at the loopback proxy. The proxy is declared
 * before the controller or page that uses it, so it is destroyed after them.
 */
#include "../stream_proxy/curl_fetch.h"
#include "await.h"
#include "fake_http_server.h"
#include "nested_names_listing.h"
#include "running_replies.h"
#include "temp_app_dirs.h"
#include "test_clip.h"
#include "window_wheel.h"

#include "app/pages/webdav/webdav_browser_page.h"
#include "app/pages/webdav/webdav_entry_delegate.h"
#include "core/random_id.h"
#include "core/secret_store.h"
#include "core/settings_store.h"
#include "player/mpv_player.h"
#include "player/player_init_options.h"
#include "player/player_service.h"
#include "state/active_server_info.h"
#include "state/app_state.h"
#include "streams/relay/webdav_proxy.h"
#include "ui/app_theme.h"
#include "ui/components/pull_to_refresh.h"
#include "ui/navigator.h"
#include "ui/theme_scope.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>
#include <QToolButton>

#include <algorithm>

using namespace tavimo;
using namespace tavimo::test;

// QTest stores the columns of a data table as meta types, so both the single entry and the list
// must be declared before addColumn and QFETCH can carry them. The macro has to stand outside any
// namespace.
Q_DECLARE_METATYPE(WebDavEntry)
Q_DECLARE_METATYPE(QList<WebDavEntry>)

namespace {

// Builds an entry as a listing would yield it. Content type and size stay unset unless given,
// which lets a test tell "the server said nothing" apart from an empty or zero value. Two calls
// with the same name give entries with equal name and address, and the playlist cases rely on
// that.
WebDavEntry file(const QString &name, std::optional<QString> type = {}, std::optional<qint64> size = {})
{
    WebDavEntry e;
    e.name = name;
    e.uri = QUrl(u"http://h/dav/" + name);
    e.contentType = std::move(type);
    e.size = size;
    return e;
}

// An unset variable and an empty one both come back as an empty string, so the isEmpty() checks in
// the Apache cases catch either.
QString env(const char *name)
{
    return qEnvironmentVariable(name);
}

// Files made as root must stay readable for Apache's workers.
void makeDir(const QString &path)
{
    // Creates missing parents too, but the wide permissions go to the last folder alone. They are
    // set after creation because the process's umask would narrow a mode given at creation. Qt's
    // flags use one hex digit each for owner, user, group and others, and the execute bit in each
    // 7 is what lets another account enter the folder.
    QDir().mkpath(path);
    QFile::setPermissions(path, QFile::Permissions(0x7777));
}

// Returns void because QVERIFY leaves the function with a plain return. A failed open therefore
// ends this helper and marks the test failed, but the caller runs on to its next line.
void makeFile(const QString &path, const QByteArray &content)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The file is closed before its permissions change, so the content is flushed to disk by the
    // time the server may read it.
    f.write(content);
    f.close();
    QFile::setPermissions(path, QFile::Permissions(0x6666));
}

// The blanks around the name are deliberate: the title tests expect them trimmed. The password
// travels in the token field, which is also what the Apache case passes on to the active server
// info.
ServerProfile davProfile(const QString &baseUrl, const QString &user, const QString &password)
{
    ServerProfile p;
    p.id = u"dav1"_qs;
    p.name = u"  My NAS "_qs;
    p.serverType = MediaServerType::WebDav;
    p.baseUrl = baseUrl;
    p.username = user;
    p.token = password;
    return p;
}

// A loaded application state on throwaway storage. Members are built in the order declared: the
// store needs the path from dirs, and the state needs both stores, so reordering them would use
// objects that do not exist yet. The constructor waits for the load to finish, so a test can use
// the state at once.
struct StateFixture
{
    TempAppDirs dirs;
    SettingsStore store{dirs.root() + u"/settings.json"};
    InMemorySecretStore secrets;
    AppState state{store, secrets};
    StateFixture() { await(state.loadFromStorage()); }
};

// Keeps the order of the entries, so comparing the result checks the sorting as well as the
// content.
QStringList names(const QList<WebDavEntry> &entries)
{
    QStringList out;
    for (const WebDavEntry &e : entries)
        out.append(e.name);
    return out;
}

} // namespace

// The WebDAV browser: its display rules, the playlist it hands off, the origin guard, and the
// real Apache server with Basic and Digest behind the loopback proxy.
class TestWebDavBrowser : public QObject
{
    Q_OBJECT

private slots:
    // QTest runs this once before the other slots, so mpv is set up ahead of the case that plays a
    // clip.
    void initTestCase() { MpvPlayer::ensureInitialized(); }

    // Fixes the rounding on both sides of the unit steps: below 1024 whole bytes, then one decimal
    // for KB and two for MB and GB. 1536 / 1024 gives "1.5 KB". Zero and negative sizes give no
    // text at all, so a folder or an unknown length shows nothing instead of "0 B".
    void sizes_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << qint64(0) << QString();
        QTest::newRow("negative") << qint64(-5) << QString();
        QTest::newRow("1023") << qint64(1023) << u"1023 B"_qs;
        QTest::newRow("1536") << qint64(1536) << u"1.5 KB"_qs;
        QTest::newRow("1 MB") << qint64(1048576) << u"1.00 MB"_qs;
        QTest::newRow("1 GB") << qint64(1073741824) << u"1.00 GB"_qs;
        // The first factor is a qint64, so the product is computed in 64 bits; 5 * 1073741824
        // would overflow a 32-bit int.
        QTest::newRow("5 GB") << qint64(5) * 1073741824 << u"5.00 GB"_qs;
    }

    void sizes()
    {
        QFETCH(qint64, bytes);
        QFETCH(QString, text);
        QCOMPARE(WebDavBrowserController::formatSize(bytes), text);
        // A size the server did not report reads the same as zero. The check does not depend on
        // the row, so it repeats with each one.
        QCOMPARE(WebDavBrowserController::formatSize(std::nullopt), QString());
    }

    // A folder shows one fixed word. A file joins size and time with a dot, and each part drops
    // out together with its separator when it is missing, down to an empty string when both are.
    void subtitles()
    {
        WebDavEntry dir = file(u"d"_qs);
        dir.isDir = true;
        QCOMPARE(WebDavBrowserController::subtitle(dir), u"文件夹"_qs);
        WebDavEntry f = file(u"a.mkv"_qs, {}, 1536);
        // The 500 milliseconds must not reach the text: the expected time ends at 07:08:09, cut
        // and not rounded up.
        f.modified = QDateTime(QDate(2024, 3, 5), QTime(7, 8, 9, 500));
        QCOMPARE(WebDavBrowserController::subtitle(f), u"1.5 KB · 2024-03-05 07:08:09"_qs);
        f.size.reset();
        QCOMPARE(WebDavBrowserController::subtitle(f), u"2024-03-05 07:08:09"_qs);
        f.modified.reset();
        QCOMPARE(WebDavBrowserController::subtitle(f), QString());
    }

    // Either sign is enough: a video or audio content type, or a known extension. Case and
    // surrounding blanks do not count, as "Movie.MKV" and "  Video/MP4 " show. A generic type such
    // as application/octet-stream does not overrule a playable name, since servers often send it
    // for media they do not recognise.
    void playable_data()
    {
        QTest::addColumn<WebDavEntry>("entry");
        QTest::addColumn<bool>("playable");
        QTest::newRow("mkv") << file(u"Movie.MKV"_qs) << true;
        QTest::newRow("audio ext") << file(u"song.opus"_qs) << true;
        QTest::newRow("trailing dot") << file(u"movie."_qs) << false;
        QTest::newRow("no extension") << file(u"README"_qs) << false;
        QTest::newRow("text") << file(u"notes.txt"_qs) << false;
        QTest::newRow("content type wins") << file(u"README"_qs, u"  Video/MP4 "_qs) << true;
        QTest::newRow("audio type") << file(u"x.bin"_qs, u"audio/flac"_qs) << true;
        QTest::newRow("other type, playable name") << file(u"x.mp4"_qs, u"application/octet-stream"_qs) << true;
    }

    void playable()
    {
        QFETCH(WebDavEntry, entry);
        QFETCH(bool, playable);
        QCOMPARE(WebDavBrowserController::isProbablyPlayable(entry), playable);
    }

    // Three outcomes are covered. With a playable file tapped, the list holds the playable files
    // in listing order: tapping c.mp4 gives a.mkv, c.mp4 and start 1. A tapped file that does not
    // look playable goes to the end, so b.txt starts at 2. With nothing playable the whole set of
    // files is used, so notes.txt keeps its index 1. The folder is left out in both cases that
    // contain one.
    void playlists_data()
    {
        QTest::addColumn<QList<WebDavEntry>>("entries");
        QTest::addColumn<QString>("tapped");
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<int>("start");
        WebDavEntry folder = file(u"sub"_qs);
        folder.isDir = true;
        const QList<WebDavEntry> mixed{folder, file(u"a.mkv"_qs), file(u"b.txt"_qs), file(u"c.mp4"_qs)};
        QTest::newRow("playable tapped") << mixed << u"c.mp4"_qs << QStringList{u"a.mkv"_qs, u"c.mp4"_qs} << 1;
        QTest::newRow("other tapped is appended")
            << mixed << u"b.txt"_qs << QStringList{u"a.mkv"_qs, u"c.mp4"_qs, u"b.txt"_qs} << 2;
        const QList<WebDavEntry> none{file(u"cover.jpg"_qs), file(u"notes.txt"_qs)};
        QTest::newRow("nothing playable: all files")
            << none << u"notes.txt"_qs << QStringList{u"cover.jpg"_qs, u"notes.txt"_qs} << 1;
    }

    void playlists()
    {
        QFETCH(QList<WebDavEntry>, entries);
        QFETCH(QString, tapped);
        QFETCH(QStringList, files);
        QFETCH(int, start);
        // The tapped entry is built anew and not taken from the list, so the start index has to be
        // found by comparing values, not by identity.
        const auto list = WebDavBrowserController::playlistFor(entries, file(tapped));
        QCOMPARE(names(list.files), files);
        QCOMPARE(list.startIndex, start);
    }

    void titles()
    {
        StateFixture f;
        // Makes a fresh controller for each case and asks for its title without loading, so the
        // title must follow from the profile and the folder address alone.
        auto title = [&](const QString &base, std::optional<QUrl> folder, const QString &name = u"  My NAS "_qs) {
            ServerProfile p = davProfile(base, u"u"_qs, u"p"_qs);
            p.name = name;
            return WebDavBrowserController(f.state, p, std::move(folder)).title();
        };
        // Without a folder the title is the trimmed profile name. The next line opens the base
        // itself, written with a slash the profile lacks; it still counts as the root, and the
        // blank name then falls back to "WebDAV".
        QCOMPARE(title(u"http://h/dav"_qs, std::nullopt), u"My NAS"_qs);
        QCOMPARE(title(u"http://h/dav"_qs, QUrl(u"http://h/dav/"_qs), u" "_qs), u"WebDAV"_qs);
        // Below the root the title is the last path segment, percent-decoded: %E7%89%87%20one
        // becomes "片 one". The next case shows that a missing trailing slash does not change which
        // segment is taken.
        QCOMPARE(title(u"http://h/dav/"_qs, QUrl(u"http://h/dav/%E7%89%87%20one/"_qs)), u"片 one"_qs);
        QCOMPARE(title(u"http://h/dav/"_qs, QUrl(u"http://h/dav/a/b"_qs)), u"b"_qs);
        // A base URL that cannot be normalised still shows the load's error.
        ServerProfile bad = davProfile(u"ftp://h/"_qs, u"u"_qs, u"p"_qs);
        WebDavBrowserController c(f.state, bad);
        // load() must finish normally here and leave its failure in error(), because the page has
        // nowhere else to read it from.
        await(c.load());
        QVERIFY(c.error().has_value());
        QVERIFY(!c.error()->isEmpty());
    }

    void originGuard_data()
    {
        QTest::addColumn<QString>("uri");
        QTest::addColumn<bool>("kept");
        QTest::newRow("under the base") << u"http://h:8080/dav/a.mkv"_qs << true;
        // With no port written, http means 80, which is not the base's 8080.
        QTest::newRow("default port spelled out") << u"http://h/dav/a.mkv"_qs << false;
        QTest::newRow("other host") << u"http://evil/dav/a.mkv"_qs << false;
        QTest::newRow("other scheme") << u"https://h:8080/dav/a.mkv"_qs << false;
        QTest::newRow("outside the path") << u"http://h:8080/other/a.mkv"_qs << false;
        // The match has to end at a segment border: /davx begins with the letters of /dav but is a
        // different folder.
        QTest::newRow("path prefix only") << u"http://h:8080/davx/a.mkv"_qs << false;
        // Judged after the dots are resolved: /dav/../secret is /secret, which lies outside /dav
        // although the raw text starts with it.
        QTest::newRow("dot segments") << u"http://h:8080/dav/../secret"_qs << false;
        QTest::newRow("escapes in either case") << u"http://h:8080/dav/%e7%89%87/a.mkv"_qs << true;
    }

    void originGuard()
    {
        QFETCH(QString, uri);
        QFETCH(bool, kept);
        QCOMPARE(WebDavBrowserController::isUnderBase(QUrl(uri), QUrl(u"http://h:8080/dav"_qs)), kept);
        // Applies to the last row alone, whose escapes are in lower case. The base here writes the
        // same bytes in upper case, and %e7 and %E7 stand for the same byte, so the address must
        // still count as being below it.
        if (uri.contains(u"%e7"))
            QVERIFY(WebDavBrowserController::isUnderBase(QUrl(uri), QUrl(u"http://h:8080/dav/%E7%89%87/"_qs)));
    }

    // Of the four responses one may remain. /dav/ is the listed folder itself, steal.mkv carries
    // another server's address, and key.mkv is on the right server but outside /dav, which leaves
    // ok.mkv.
    void hostileListingIsFiltered()
    {
        FakeHttpServer dav;
        FakeHttpServer elsewhere;
        const QByteArray other = elsewhere.baseUrl().toString().toUtf8();
        const QByteArray body = R"(<?xml version="1.0"?><d:multistatus xmlns:d="DAV:">
 <d:response><d:href>/dav/</d:href><d:propstat><d:prop><d:resourcetype><d:collection/></d:resourcetype></d:prop><d:status>HTTP/1.1 200 OK</d:status></d:propstat></d:response>
 <d:response><d:href>/dav/ok.mkv</d:href><d:propstat><d:prop><d:getcontentlength>10</d:getcontentlength></d:prop><d:status>HTTP/1.1 200 OK</d:status></d:propstat></d:response>
 <d:response><d:href>)" + other + R"(/dav/steal.mkv</d:href><d:propstat><d:prop/><d:status>HTTP/1.1 200 OK</d:status></d:propstat></d:response>
 <d:response><d:href>/private/key.mkv</d:href><d:propstat><d:prop/><d:status>HTTP/1.1 200 OK</d:status></d:propstat></d:response>
</d:multistatus>)";
        FakeResponse listing = FakeResponse::text(207, body, "application/xml; charset=utf-8");
        dav.on("PROPFIND", u"/dav*"_qs, listing);
        StateFixture f;
        WebDavProxyServer proxy;
        // The empty folder argument makes the controller list the profile's base address.
        WebDavBrowserController c(f.state, davProfile(dav.url(u"/dav/"_qs).toString(), u"u"_qs, u"pw"_qs), {},
                                  {.proxy = &proxy});
        await(c.load());
        QCOMPARE(c.error(), std::optional<QString>());
        // Filtering is not an error: the controller drops the foreign entries and still reports a
        // successful load.
        QCOMPARE(names(c.entries()), QStringList{u"ok.mkv"_qs});
        // The hand-off only ever carries the server's own files.
        const auto handoff = await(c.openEntry(c.entries().first()));
        QVERIFY(handoff);
        // One item, since one entry survived the listing. Its host is the loopback proxy and not
        // the server, so a player given this URL does not need the login.
        QCOMPARE(handoff->items.size(), 1);
        QCOMPARE(QUrl(handoff->items.first().url).host(), u"127.0.0.1"_qs);
        // Neither the listing nor the hand-off may contact the other server, not even to look at
        // the file it was said to hold.
        QCOMPARE(elsewhere.requests().size(), 0);
    }

    // An answer whose responses nest inside display names, as large as the issue's worst: the
    // page ends its load at once with the answer refused, instead of holding the interface while
    // every level's name copies all the text below it.
    void responsesNestedInNamesAreRefused()
    {
        FakeHttpServer dav;
        dav.on("PROPFIND", u"/dav*"_qs,
               FakeResponse::text(207, nestedNamesListing(250, 4 * 1024 * 1024), "application/xml; charset=utf-8"));
        StateFixture f;
        WebDavProxyServer proxy;
        WebDavBrowserPage page(f.state, davProfile(dav.url(u"/dav/"_qs).toString(), u"u"_qs, u"pw"_qs), {},
                               {.proxy = &proxy});
        page.resize(800, 600);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        // The wait is long so that a slow machine does not fail the test; the wanted result is
        // that loading ends with an error.
        QTRY_VERIFY_WITH_TIMEOUT(!page.controller().loading(), 30000);
        QVERIFY(page.controller().error().has_value());
        // Looks for the parser's own reason, so that a timeout or a broken connection cannot pass
        // for the refusal. The list must stay empty as well: no entries read before the refusal
        // may show.
        QVERIFY2(page.controller().error()->contains(u"A response inside the text of d:displayname"),
                 qPrintable(*page.controller().error()));
        QCOMPARE(page.list()->count(), 0);
    }

    void pullDownReloads()
    {
        FakeHttpServer dav;
        dav.on("PROPFIND", u"/dav*"_qs, FakeResponse::text(207, R"(<?xml version="1.0"?><d:multistatus xmlns:d="DAV:">
 <d:response><d:href>/dav/</d:href><d:propstat><d:prop><d:resourcetype><d:collection/></d:resourcetype></d:prop><d:status>HTTP/1.1 200 OK</d:status></d:propstat></d:response>
 <d:response><d:href>/dav/a.mkv</d:href><d:propstat><d:prop><d:getcontentlength>10</d:getcontentlength></d:prop><d:status>HTTP/1.1 200 OK</d:status></d:propstat></d:response>
</d:multistatus>)", "application/xml; charset=utf-8"));
        StateFixture f;
        WebDavProxyServer proxy;
        WebDavBrowserPage page(f.state, davProfile(dav.url(u"/dav/"_qs).toString(), u"u"_qs, u"pw"_qs), {},
                               {.proxy = &proxy});
        page.resize(600, 400);
        page.show();
        QTRY_VERIFY(!page.controller().loading());
        // The later steps count requests from here, so one request must be on record before the
        // first turn of the wheel.
        QCOMPARE(dav.requests().size(), 1);
        PullToRefresh &pull = *page.pullToRefresh();
        QWidget *viewport = page.list()->viewport();
        // Sends the event straight to the list's viewport and returns after it is handled, so
        // pull() can be read on the next line. Pixel and angle deltas and the phase are passed
        // separately because a notched wheel has no phase or pixels, while a touchpad has both.
        const auto wheel = [viewport](QPoint pixels, QPoint angle, Qt::ScrollPhase phase) {
            QWheelEvent e(QPointF(40, 40), viewport->mapToGlobal(QPointF(40, 40)), pixels, angle, Qt::NoButton,
                          Qt::NoModifier, phase, false);
            QCoreApplication::sendEvent(viewport, &e);
        };

        // A notched wheel turned up past the top: short of the threshold nothing reloads, past it
        // the folder is listed again.
        for (int i = 0; i < 3; ++i)
            wheel({}, {0, 120}, Qt::NoScrollPhase);
        // Three notches give 60, so one notch is worth 20. The list holds a single row and cannot
        // scroll, so the turns go into the pull.
        QCOMPARE(pull.pull(), 60);
        wheel({}, {0, -120}, Qt::NoScrollPhase); // taken back a step
        QCOMPARE(pull.pull(), 40);
        QCOMPARE(dav.requests().size(), 1);
        // From 40 the first notch returns to 60, which was shown above not to reload, and the
        // second would make 80. The threshold lies in between, so the reload starts there and the
        // pull drops to 0.
        wheel({}, {0, 120}, Qt::NoScrollPhase);
        wheel({}, {0, 120}, Qt::NoScrollPhase);
        QCOMPARE(pull.pull(), 0);
        QTRY_COMPARE(dav.requests().size(), 2);
        // The reload has to end before the touchpad part, or the next gesture would run into a
        // listing still under way.
        QTRY_VERIFY(!page.controller().loading());

        // A touchpad asks when the fingers lift, and not when the pull was taken back first;
        // momentum after the lift never pulls.
        wheel({0, 100}, {0, 100}, Qt::ScrollUpdate);
        wheel({0, -40}, {0, -40}, Qt::ScrollUpdate);
        wheel({}, {}, Qt::ScrollEnd);
        wheel({0, 200}, {0, 200}, Qt::ScrollMomentum);
        QCOMPARE(pull.pull(), 0);
        // Proving that nothing was sent needs some time for a wrong request to arrive; checking
        // the count at once would pass either way.
        QTest::qWait(50);
        QCOMPARE(dav.requests().size(), 2);
        wheel({0, 100}, {0, 100}, Qt::ScrollUpdate);
        // The same 100 pixels as before, this time not taken back. The count is still 2 while the
        // fingers are down, and the end of the scroll is what sends the third request.
        QCOMPARE(dav.requests().size(), 2);
        wheel({}, {}, Qt::ScrollEnd);
        QTRY_COMPARE(dav.requests().size(), 3);
        QTRY_VERIFY(!page.controller().loading());
        QCOMPARE(page.controller().error(), std::optional<QString>());
    }

    // Under a dark theme the folder and file icons are drawn light on their dark cards.
    // A server that refuses the connection: both forms of the folder's address are tried, and the
    // page tells what went wrong at each in the interface's words, inside the listing's frame.
    void refusingServerIsToldInTheInterfacesWords()
    {
        StateFixture f;
        // Nothing listens on the loopback's port 1.
        WebDavBrowserPage page(f.state, davProfile(u"http://127.0.0.1:1/dav/"_qs, u"u"_qs, u"pw"_qs));
        page.resize(600, 400);
        page.show();
        QTRY_VERIFY_WITH_TIMEOUT(!page.controller().loading(), 20000);
        const QString refused = u"无法连接到服务器：连接被拒绝，请确认服务器已开启"_qs;
        // Pins the layout of a double failure: the addresses with and without the trailing slash
        // joined by " / ", then the two reasons in the same order joined by " | ". Both are the
        // same here because both tries meet the same closed port.
        const QString shown =
            u"PROPFIND failed for http://127.0.0.1:1/dav/ / http://127.0.0.1:1/dav: "_qs + refused + u" | " + refused;
        QCOMPARE(page.controller().error(), std::optional<QString>(shown));
        const QList<QLabel *> labels = page.findChildren<QLabel *>();
        // The text must be in a label that is really visible, so the page has to be shown first;
        // an error kept in the controller alone would not pass.
        QVERIFY(std::any_of(labels.cbegin(), labels.cend(),
                            [&](const QLabel *l) { return l->isVisible() && l->text() == shown; }));
    }

    // Renders the list under a dark theme and measures its pixels. The theme scope is attached to
    // the host before the page is made as its child, so the page finds the dark theme when it
    // builds its icons.
    void entryIconsTakeTheTheme()
    {
        FakeHttpServer dav;
        dav.on("PROPFIND", u"/dav*"_qs, FakeResponse::text(207, R"(<?xml version="1.0"?><d:multistatus xmlns:d="DAV:">
 <d:response><d:href>/dav/</d:href><d:propstat><d:prop><d:resourcetype><d:collection/></d:resourcetype></d:prop><d:status>HTTP/1.1 200 OK</d:status></d:propstat></d:response>
 <d:response><d:href>/dav/a.mkv</d:href><d:propstat><d:prop><d:getcontentlength>10</d:getcontentlength></d:prop><d:status>HTTP/1.1 200 OK</d:status></d:propstat></d:response>
</d:multistatus>)", "application/xml; charset=utf-8"));
        StateFixture f;
        WebDavProxyServer proxy;
        QWidget host;
        const AppTheme dark = AppTheme::dark(false, std::nullopt, UiTemplate::MinimalCovers);
        new ThemeScope(&host, dark);
        auto *page = new WebDavBrowserPage(f.state, davProfile(dav.url(u"/dav/"_qs).toString(), u"u"_qs, u"pw"_qs),
                                           {}, {.proxy = &proxy}, &host);
        host.resize(600, 400);
        page->resize(host.size());
        host.show();
        QTRY_VERIFY(!page->controller().loading());
        QListWidget *list = page->list();
        QTRY_COMPARE(list->count(), 1);
        const QRect row = list->visualItemRect(list->item(0));
        const QImage shot = list->viewport()->grab().toImage();
        // The glyph sits at the row's left, after the card's padding.
        const QRect iconArea(row.left(), row.top(), 24 + 2 * WebDavEntryDelegate::horizontalPadding, row.height());
        int lightest = 0;
        for (int y = iconArea.top(); y <= iconArea.bottom(); ++y)
            for (int x = iconArea.left(); x <= iconArea.right(); ++x)
                lightest = std::max(lightest, qGray(shot.pixel(x * shot.devicePixelRatio(), y * shot.devicePixelRatio())));
        // Gray runs from 0 to 255. A dark glyph on a dark card would leave the brightest pixel
        // low, while a single light stroke is enough to pass 150.
        QVERIFY2(lightest > 150, qPrintable(QString::number(lightest)));
    }

    // A folder of 2,000 files on Apache, shown in a window and turned through with the wheel to
    // its last entry: the rows are painted, not made as widgets, so the list holds as many
    // widgets at the end as before the listing arrived.
    void largeFolderScrolledToItsEnd_data()
    {
        QTest::addColumn<QSize>("window");
        QTest::newRow("800x600") << QSize(800, 600);
        QTest::newRow("1920x1080") << QSize(1920, 1080);
    }

    void largeFolderScrolledToItsEnd()
    {
        QFETCH(QSize, window);
        QVERIFY2(!env("TAVIMO_WEBDAV_HTTP_URL").isEmpty(),
                 "TAVIMO_WEBDAV_* not set: run scripts/services/webdav start DIR and source DIR/env");
        constexpr int count = 2000;
        // Static, so the 2,000 files are written once and serve both window sizes. The random part
        // keeps a folder from an earlier run out of the count. Numbers are padded to four digits,
        // so sorting by name is also sorting by number and clip 1999 comes last.
        static const QString folderName = [] {
            const QString name = u"many-" + randomId(8);
            const QString dir = env("TAVIMO_WEBDAV_ROOT") + u"/basic/" + name;
            makeDir(dir);
            for (int i = 0; i < count; ++i)
                makeFile(dir + QStringLiteral("/clip %1.mkv").arg(i, 4, 10, QLatin1Char('0')), "x");
            return name;
        }();
        StateFixture f;
        const QString base = env("TAVIMO_WEBDAV_HTTP_URL") + u"/basic/";
        const ServerProfile profile = davProfile(base, env("TAVIMO_WEBDAV_USER"), env("TAVIMO_WEBDAV_PASSWORD"));
        WebDavProxyServer proxy;
        WebDavBrowserPage page(f.state, profile, QUrl(base + folderName + u'/'), {.proxy = &proxy});
        page.resize(window);
        // Counted before the page is shown, and so before rows exist. The search goes through all
        // levels below the list, so widgets nested in a row would be found too.
        const qsizetype before = page.list()->findChildren<QWidget *>().size();
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        QTRY_VERIFY_WITH_TIMEOUT(!page.controller().loading(), 30000);
        QCOMPARE(page.controller().error(), std::optional<QString>());
        QCOMPARE(page.list()->count(), count);
        QListWidget *list = page.list();
        QWidget *viewport = list->viewport();
        const QPoint at = viewport->rect().center();
        QScrollBar *vbar = list->verticalScrollBar();
        // Without room to scroll, the loop below would not run and the rest would prove nothing.
        QVERIFY(vbar->maximum() > 0);
        // Stops at the bottom, or after 10,000 notches if the wheel moves nothing, so a stuck list
        // fails at the comparison after the loop instead of hanging.
        for (int notch = 0; notch < 5 * count && vbar->value() < vbar->maximum(); ++notch) {
            turnWheel(viewport, at);
            // Lets the list lay out and paint the rows just reached, which is when widgets made on
            // demand would appear.
            QCoreApplication::processEvents();
            QCOMPARE(list->findChildren<QWidget *>().size(), before);
        }
        QCOMPARE(vbar->value(), vbar->maximum());
        QListWidgetItem *last = list->item(count - 1);
        QCOMPARE(last->text(), u"clip 1999.mkv"_qs);
        // Reaching the end of the bar is not enough: the last row has to be wholly inside the
        // viewport and be the item found under its own centre.
        QVERIFY(viewport->rect().contains(list->visualItemRect(last)));
        QCOMPARE(list->itemAt(list->visualItemRect(last).center()), last);
    }

    void apacheDigestAndBasicThroughTheProxy_data()
    {
        QTest::addColumn<QString>("realm");
        QTest::newRow("digest") << u"digest"_qs;
        QTest::newRow("basic") << u"basic"_qs;
    }

    void apacheDigestAndBasicThroughTheProxy()
    {
        QFETCH(QString, realm);
        QVERIFY2(!env("TAVIMO_WEBDAV_HTTP_URL").isEmpty(),
                 "TAVIMO_WEBDAV_* not set: run scripts/services/webdav start DIR and source DIR/env");
        // The non-ASCII letter and the space force the name through percent-encoding on its way to
        // Apache and back, and the random part keeps runs apart.
        const QString folderName = u"片 browser-" + randomId(8);
        const QString dir = env("TAVIMO_WEBDAV_ROOT") + u'/' + realm + u'/' + folderName;
        makeDir(dir);
        makeDir(dir + u"/Season 1");
        const QByteArray clip = "0123456789abcdef";
        makeFile(dir + u"/a.mkv", clip);
        makeFile(dir + u"/b.txt", "notes");
        makeFile(dir + u"/c.mp4", QByteArray(1536, 'x'));

        StateFixture f;
        const ServerProfile profile = davProfile(env("TAVIMO_WEBDAV_HTTP_URL") + u'/' + realm + u'/',
                                                 env("TAVIMO_WEBDAV_USER"), env("TAVIMO_WEBDAV_PASSWORD"));
        // The leave button at the end is checked through the active server id, so there has to be
        // an active server to begin with.
        f.state.setActiveServerInfo(ActiveServerInfo{profile.id, MediaServerType::WebDav, profile.name,
                                                     profile.baseUrl, profile.token, {}});
        WebDavProxyServer proxy;
        Navigator nav(new WebDavBrowserPage(f.state, profile, {}, {.proxy = &proxy}));
        auto *root = static_cast<WebDavBrowserPage *>(nav.home());
        nav.resize(800, 600);
        nav.show();
        QTRY_VERIFY_WITH_TIMEOUT(!root->controller().loading(), 15000);
        QCOMPARE(root->controller().error(), std::optional<QString>());
        QCOMPARE(root->title(), u"My NAS"_qs);
        // The realm's folder may hold entries of other runs, so the row is looked up by name.
        // indexOf gives -1 when it is absent, which the next line turns into a failure.
        const int row = int(names(root->controller().entries()).indexOf(folderName));
        QVERIFY(row >= 0);

        // A sub-folder stacks a new page titled by its name.
        root->activateRow(row);
        QTRY_COMPARE(nav.depth(), 2);
        auto *folder = qobject_cast<WebDavBrowserPage *>(nav.top());
        QVERIFY(folder);
        QCOMPARE(folder->title(), folderName);
        QTRY_VERIFY_WITH_TIMEOUT(!folder->controller().loading(), 15000);
        QCOMPARE(folder->controller().error(), std::optional<QString>());
        const QList<WebDavEntry> entries = folder->controller().entries();
        // Pins the order as well: the folder first, then the files by name. The indexes 3 and 0
        // used further down depend on it.
        QCOMPARE(names(entries), (QStringList{u"Season 1"_qs, u"a.mkv"_qs, u"b.txt"_qs, u"c.mp4"_qs}));
        QCOMPARE(folder->list()->count(), 4);

        // c.mp4 hands off a.mkv and c.mp4 through the proxy.
        const auto handoff = await(folder->controller().openEntry(entries.at(3)));
        QVERIFY(handoff);
        QCOMPARE(handoff->startIndex, 1);
        QCOMPARE(handoff->items.size(), 2);
        QCOMPARE(handoff->items.at(0).name, u"a.mkv"_qs);
        QCOMPARE(handoff->items.at(1).size, qint64(1536));
        QVERIFY(handoff->autoPlay);
        // Opening an entry both returns the hand-off and leaves it in the application state, and
        // the two must agree.
        QCOMPARE(f.state.pendingLocalPlaybackHandoff, handoff);
        const QUrl local(handoff->items.at(0).url);
        QCOMPARE(local.host(), u"127.0.0.1"_qs);
        // Both ends of a byte range are included, so 2-5 is four bytes, "2345", the same as mid(2,
        // 4). Status 206 shows that the range passed through the proxy, since a dropped header
        // would bring the whole file with 200.
        const CurlResult ranged = curl({u"-H"_qs, u"Range: bytes=2-5"_qs, local.toString(QUrl::FullyEncoded)});
        QCOMPARE(ranged.status, 206);
        QCOMPARE(ranged.body, clip.mid(2, 4));

        // A real clip in a sub-folder plays in libmpv through the proxy.
        QVERIFY(QFile::copy(makeTestClip({.seconds = 3}), dir + u"/Season 1/ep.mkv"));
        QFile::setPermissions(dir + u"/Season 1/ep.mkv", QFile::Permissions(0x6666));
        folder->activateRow(0);
        QTRY_COMPARE(nav.depth(), 3);
        auto *season = qobject_cast<WebDavBrowserPage *>(nav.top());
        QVERIFY(season);
        QTRY_VERIFY_WITH_TIMEOUT(!season->controller().loading(), 15000);
        QCOMPARE(names(season->controller().entries()), QStringList{u"ep.mkv"_qs});
        const auto episode = await(season->controller().openEntry(season->controller().entries().first()));
        QVERIFY(episode);
        QCOMPARE(QUrl(episode->items.first().url).host(), u"127.0.0.1"_qs);
        // No picture and no sound output, so the case runs on a machine without a screen or audio
        // device while libmpv still reads and times the stream.
        PlayerService service(PlayerOutputs{.renderVideo = false, .audio = false});
        PlayerInitOptions options;
        options.url = episode->items.first().url;
        options.hardwareDecoding = false;
        // await rethrows what the player reports, and catching it here puts mpv's reason into the
        // test's failure message.
        try {
            await(service.initialize(options), 30000);
        } catch (const std::exception &e) {
            QFAIL(e.what());
        }
        // A duration above 2 seconds shows that the 3-second clip's header was read, and a
        // position past 200 milliseconds that playback really advances.
        QTRY_VERIFY_WITH_TIMEOUT(service.duration() > std::chrono::seconds(2), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(service.position() > std::chrono::milliseconds(200), 30000);
        // Leaves the season page, so the folder page is on top again before its button is pressed.
        QVERIFY(nav.maybePop());
        QTRY_COMPARE(nav.depth(), 2);

        // "切换服务器" leaves the server.
        folder->leaveButton()->click();
        QTRY_VERIFY(!f.state.activeServerId().has_value());
    }

    // The navigator pops the browser while its listing is held by the server; the listing then
    // ends, answered or failed, with the page gone.
    void leftWhileTheListingRuns_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<int>("status");
        // Two places times two endings make four rows. An empty folder stands for the server's
        // root; both places are covered because the page is built without a folder address in one
        // and with it in the other.
        for (const char *folder : {"", "Season 1/"}) {
            const char *name = *folder ? "a folder" : "the root";
            QTest::addRow("%s, then answers", name) << QString::fromLatin1(folder) << 207;
            QTest::addRow("%s, then fails", name) << QString::fromLatin1(folder) << 500;
        }
    }
    void leftWhileTheListingRuns()
    {
        QFETCH(QString, folder);
        QFETCH(int, status);
        FakeHttpServer dav;
        auto hold = std::make_shared<FakeHold>();
        FakeResponse listing = FakeResponse::text(status, R"(<?xml version="1.0"?><d:multistatus xmlns:d="DAV:">
 <d:response><d:href>/dav/</d:href><d:propstat><d:prop><d:resourcetype><d:collection/></d:resourcetype></d:prop><d:status>HTTP/1.1 200 OK</d:status></d:propstat></d:response>
 <d:response><d:href>/dav/a.mkv</d:href><d:propstat><d:prop><d:getcontentlength>10</d:getcontentlength></d:prop><d:status>HTTP/1.1 200 OK</d:status></d:propstat></d:response>
</d:multistatus>)", "application/xml; charset=utf-8");
        listing.hold = hold;
        dav.on("PROPFIND", u"/dav*"_qs, listing);
        StateFixture f;
        WebDavProxyServer proxy;
        QWidget window;
        // The home page is a plain widget, so the browser sits second in the stack and can be
        // popped.
        auto *navigator = new Navigator(new QWidget, &window);
        window.resize(800, 600);
        navigator->resize(window.size());
        window.show();
        const std::optional<QUrl> at = folder.isEmpty() ? std::nullopt : std::optional(dav.url(u"/dav/"_qs + folder));
        // A QPointer turns null when the page is deleted, which lets the test watch for the
        // deletion without touching freed memory.
        QPointer<WebDavBrowserPage> page = new WebDavBrowserPage(
            f.state, davProfile(dav.url(u"/dav/"_qs).toString(), u"u"_qs, u"pw"_qs), at, {.proxy = &proxy});
        QCoro::Task<QVariant> pushed = navigator->open(page);
        // The request must have reached the server before the pop; popping earlier would not leave
        // a listing running.
        QTRY_COMPARE(dav.requests().size(), 1);
        QVERIFY(navigator->maybePop());
        // The page must be gone before the answer is let go. That order is the point of the case:
        // the reply arrives when its receiver no longer exists.
        QTRY_VERIFY(!page);
        QCOMPARE(hold->release(), 1);
        // Runs the late reply to its end inside this test, so a crash it causes shows up here and
        // not in a later case.
        QVERIFY(waitUntilRepliesEnd());
    }
};

QTEST_MAIN(TestWebDavBrowser)
#include "tst_webdav_browser.moc"
