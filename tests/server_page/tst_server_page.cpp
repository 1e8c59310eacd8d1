// The saved-server page as a person uses it: cards and rows, taps, the layout switch and the
// sheets it opens, over the real application state and loopback Emby-shaped servers.
#include "server_page_fixture.h"

#include "demo_media_server.h"
#include "running_replies.h"
#include "app/pages/server/add_server_controller.h"
#include "app/pages/server/progress_ring.h"
#include "app/pages/server/sheet_field.h"

#include "app/pages/local_playback/player_screen.h"
#include "app/pages/server/add_server_sheet.h"
#include "app/pages/server/edit_server_sheet.h"
#include "app/pages/server/server_error_badge.h"
#include "app/pages/server/server_page.h"
#include "app/pages/server/server_page_icons.h"
#include "app/pages/server/server_text_import_sheet.h"
#include "app/pages/server/server_tile.h"
#include "state/app_state.h"
#include "ui/app_theme.h"
#include "ui/components/material_icons.h"
#include "ui/components/snack_bar.h"
#include "ui/navigator.h"

#include <QApplication>
#include <QClipboard>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>
#include <QToolButton>

using namespace tavimo;
using namespace tavimo::test;
using namespace std::chrono_literals;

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

QStringList snackTexts(QWidget *window)
{
    QStringList out;
    for (QLabel *label : window->findChildren<QLabel *>())
        if (label->objectName() == QLatin1String(SnackBar::objectName) ||
            (label->parentWidget() && label->parentWidget()->objectName() == QLatin1String(SnackBar::objectName)))
            out.append(label->text());
    for (QWidget *w : window->findChildren<QWidget *>(QLatin1String(SnackBar::objectName)))
        for (QLabel *label : w->findChildren<QLabel *>())
            if (!out.contains(label->text()))
                out.append(label->text());
    return out;
}

// The member order matters: members are destroyed in reverse, so the window and the page it owns
// go before the fixture whose state, clock and launcher the page uses.
struct PageView
{
    PageFixture f;
    QWidget window;
    ServerPage *page = nullptr;

    PageView() {}
    // The page is built here and not in the constructor, so that a test can first save profiles or
    // set the window's palette. A failed QVERIFY marks the test as failed but returns from this
    // helper, not from the calling test.
    void open(QSize size = QSize(900, 700))
    {
        window.resize(size);
        page = new ServerPage(f.services, false, &window);
        page->resize(window.size());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
    }

    // The add button clicked and the sheet filled as a user does: the address pasted, account and
    // password typed. None when no sheet opened.
    AddServerSheet *fillAddSheet(const QString &address, const QString &account, const QString &password)
    {
        // The spy has to exist before the click, or an early signal would be missed.
        QSignalSpy opened(page, &ServerPage::sheetOpened);
        QTest::mouseClick(page->addButton(), Qt::LeftButton);
        if (!QTest::qWaitFor([&] { return opened.size() == 1; }))
            return nullptr;
        // The signal carries the sheet as a plain QWidget pointer; the cast gives null for another
        // kind of sheet, which the caller sees as no sheet.
        auto *sheet = qobject_cast<AddServerSheet *>(opened[0][0].value<QWidget *>());
        if (!sheet)
            return nullptr;
        using Field = AddServerController::Field;
        // Pasting goes through the application's clipboard and replaces what it held. The address
        // thus arrives in one insertion, while account and password arrive key by key.
        QApplication::clipboard()->setText(address);
        sheet->field(Field::Address)->edit()->setFocus();
        sheet->field(Field::Address)->edit()->paste();
        QTest::keyClicks(sheet->field(Field::Account)->edit(), account);
        QTest::keyClicks(sheet->field(Field::Password)->edit(), password);
        return sheet;
    }
};

} // namespace

// Qt Test runs each private slot as a test. A slot with the suffix _data fills the table that its
// namesake reads with QFETCH, and the namesake then runs once per row. The tests build their
// fixtures locally, so saved servers don't carry over from one to the next.
class TestServerPage : public QObject
{
    Q_OBJECT
private slots:
    // Icons are drawn when asked, at the asked size and pixel ratio, in their colour; the
    // disabled look comes from the style.
    void iconsDrawWhenAsked()
    {
        const QIcon icon = MaterialIcons::icon(u"add", QColor(200, 30, 30));
        for (const qreal dpr : {1.0, 2.0}) {
            const QImage normal = icon.pixmap(QSize(20, 20), dpr).toImage();
            // At ratio 2.0 the 20 by 20 request has to come back as 40 by 40 device pixels.
            QCOMPARE(normal.size(), (QSizeF(20, 20) * dpr).toSize());
            // The plus crosses the middle (an anti-aliased edge may round a level off).
            const QColor middle = normal.pixelColor(normal.width() / 2, normal.height() / 2);
            // Asked for red 200 and green 30, the pixel passes with red from 196 to 204 and green
            // below 40.
            QVERIFY(middle.alpha() > 0 && std::abs(middle.red() - 200) <= 4 && middle.green() < 40);
            // A transparent corner shows that the glyph is painted without a background of its
            // own.
            QVERIFY(qAlpha(normal.pixel(0, 0)) == 0);
            const QImage disabled = icon.pixmap(QSize(20, 20), dpr, QIcon::Disabled).toImage();
            QVERIFY(disabled.pixelColor(disabled.width() / 2, disabled.height() / 2) != middle);
        }
    }

    // The header's icon buttons take the new theme's colour as soon as the theme changes, as the
    // root view hands the new palette down, without waiting for the page's next rebuild.
    void headerIconsFollowAThemeChange()
    {
        PageView v;
        // The light palette is in place before the page is built, so the later palette change is
        // the sole switch the page has to follow.
        v.window.setPalette(AppTheme::light(false, std::nullopt, UiTemplate::CandyGlass).palette());
        v.open();
        const auto inkOf = [](QWidget *button) {
            // The most opaque pixel of the icon, in the middle of the button.
            const QImage image = button->grab().toImage();
            QColor ink;
            // Starting below zero lets the first pixel always set the ink, even where it equals
            // the background, so the returned colour is valid for a blank button too.
            int best = -1;
            for (int y = image.height() / 4; y < image.height() * 3 / 4; ++y)
                for (int x = image.width() / 4; x < image.width() * 3 / 4; ++x) {
                    const QColor c = image.pixelColor(x, y);
                    // Pixel (1, 1) serves as the background, and the ink is the pixel whose
                    // lightness lies farthest from it. That works for dark ink on light and for
                    // light ink on dark, so the same helper reads both themes.
                    const int darkness = std::abs(c.lightness() - image.pixelColor(1, 1).lightness());
                    if (darkness > best)
                        best = darkness, ink = c;
                }
            return ink;
        };
        const AppTheme dark = AppTheme::dark(false, std::nullopt, UiTemplate::CandyGlass);
        for (const char *name : {"themeButton", "addServerButton", "layoutSwitch"}) {
            auto *button = v.page->findChild<QToolButton *>(QString::fromLatin1(name));
            QVERIFY2(button, name);
            // Lightness runs from 0 to 255, so below 128 means dark ink. This baseline makes sure
            // that the check after the switch sees a real change.
            QVERIFY2(inkOf(button).lightness() < 128, name);
        }
        // Set on the window and not on the page, so the new colours have to travel down to the
        // buttons. The icons are grabbed straight afterwards without a wait, which fails if the
        // page puts the recolouring off to a later event.
        v.window.setPalette(dark.palette());
        for (const char *name : {"themeButton", "addServerButton", "layoutSwitch"}) {
            auto *button = v.page->findChild<QToolButton *>(QString::fromLatin1(name));
            const QColor ink = inkOf(button);
            const QColor expected = dark.palette().color(QPalette::ButtonText);
            // Anti-aliased strokes may not reach the full theme colour, hence the margin of 24
            // levels.
            QVERIFY2(std::abs(ink.lightness() - expected.lightness()) <= 24,
                     qPrintable(u"%1 painted %2, the theme gives %3"_qs.arg(QLatin1String(name), ink.name(), expected.name())));
        }
    }

    void emptyPage()
    {
        PageView v;
        v.open();
        QVERIFY(v.page->emptyLabel()->isVisible());
        QCOMPARE(v.page->emptyLabel()->text(), u"还没有服务器，点右上角“+”添加。"_qs);
        QVERIFY(v.page->tiles().isEmpty());
        // open() passes false as the page's second argument, which leaves the local entry out
        // altogether: the pointer is null, not a hidden widget.
        QCOMPARE(v.page->localEntry(), nullptr);
        QVERIFY(!v.page->progressBar()->isVisible());
    }

    // With the entry shown, a click on it pushes the local playback screen in its desktop layout.
    void localEntryPushesTheLocalPlayer()
    {
        PageFixture f;
        // The second argument turns the local entry on. PageView isn't used here because it leaves
        // the entry off and has no Navigator for the page to push onto.
        auto *page = new ServerPage(f.services, true);
        Navigator navigator(page);
        navigator.resize(900, 700);
        navigator.show();
        QVERIFY(QTest::qWaitForWindowExposed(&navigator));
        QVERIFY(page->localEntry()->isVisible());
        QTest::mouseClick(page->localEntry(), Qt::LeftButton);
        // The server page itself is the first level, so one push makes 2.
        QCOMPARE(navigator.depth(), 2);
        auto *screen = qobject_cast<PlayerScreen *>(navigator.top());
        QVERIFY(screen);
        QVERIFY(!screen->controller().state().fullScreen());
    }

    void cardsShowSubtitleBadgeAndActiveMark()
    {
        PageView v;
        ServerProfile a = profile(u"a"_qs);
        // A remark of blanks counts as none, so the subtitle is the type name alone. The padded
        // remark of the next server is trimmed before it is joined on.
        a.remark = u"  "_qs;
        ServerProfile b = profile(u"b"_qs, MediaServerType::Jellyfin);
        b.remark = u" 客厅 "_qs;
        b.lastErrorCode = 401;
        b.lastErrorMessage = u"登录失败 HTTP 401"_qs;
        ServerProfile c = profile(u"c"_qs, MediaServerType::WebDav);
        c.lastErrorMessage = u"连接被拒绝"_qs;
        // The second argument names the active server, which the isActive() checks below read
        // back.
        v.f.state.save({a, b, c}, u"a"_qs);
        v.open();
        QCOMPARE(v.page->tiles().size(), 3);
        QCOMPARE(v.page->tiles()[0]->subtitleText(), u"Emby"_qs);
        QCOMPARE(v.page->tiles()[1]->subtitleText(), u"Jellyfin · 客厅"_qs);
        QVERIFY(v.page->tiles()[0]->isActive());
        QVERIFY(!v.page->tiles()[1]->isActive());
        QVERIFY(!v.page->tiles()[0]->errorBadge());
        QCOMPARE(v.page->tiles()[1]->errorBadge()->text(), u"HTTP 401"_qs);
        QCOMPARE(v.page->tiles()[1]->errorBadge()->toolTip(), u"登录失败 HTTP 401"_qs);
        QVERIFY(!v.page->tiles()[2]->errorBadge()); // a message without a code: no badge
        QVERIFY(v.page->findChild<QWidget *>(u"serverGrid"_qs));
    }

    void tapRules_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("snack");
        // Code 0 and an empty message stand for "not set". The first row has its text made from
        // the code alone, the second shows the saved message trimmed, and the Plex row has no
        // saved failure, so the type by itself stops the tap.
        QTest::newRow("401 without message") << 401 << "" << int(MediaServerType::Emby) << "服务器不可用（401）";
        QTest::newRow("message without code") << 0 << " 连接被拒绝 " << int(MediaServerType::Emby) << "连接被拒绝";
        QTest::newRow("Plex") << 0 << "" << int(MediaServerType::Plex) << "Plex 暂未支持浏览/播放（仅可保存登录信息）。";
    }
    void tapRules()
    {
        QFETCH(int, code);
        QFETCH(QString, message);
        QFETCH(int, type);
        QFETCH(QString, snack);
        PageView v;
        ServerProfile p = profile(u"s"_qs, MediaServerType(type));
        // Token and user id are filled in so that a missing login can't be what stops the tap.
        p.token = u"t"_qs;
        p.userId = u"u"_qs;
        // Leaving the optional unset is not the same as storing 0: a stored value would count as a
        // failure code being present.
        if (code)
            p.lastErrorCode = code;
        if (!message.isEmpty())
            p.lastErrorMessage = message;
        v.f.state.save({p});
        v.open();
        QSignalSpy snacks(v.page->controller(), &ServerPageController::snackRequested);
        QTest::mouseClick(v.page->tiles()[0], Qt::LeftButton);
        QVERIFY(QTest::qWaitFor([&] { return snacks.size() == 1; }));
        QCOMPARE(snacks[0][0].toString(), snack);
        // Whatever the row, a refused tap must not make the server active.
        QCOMPARE(v.f.app().activeServerId(), std::nullopt);
    }

    void tapEntersOrReportsFailure()
    {
        PageView v;
        FakeEmby good(u"tok"_qs, u"u1"_qs);
        FakeEmby bad(u"tok"_qs, u"u2"_qs);
        // The profile already has a token, so the failure has to come from loading the libraries
        // when the server is entered.
        bad.serveLibraries({}, 401);
        ServerProfile g = good.profile(u"good"_qs);
        ServerProfile b = bad.profile(u"bad"_qs);
        v.f.state.save({g, b});
        v.open();
        int pops = 0;
        // This view has no navigator to pop, so a counter takes the place of the route change.
        v.page->controller()->popRoute = [&pops] { ++pops; };
        QSignalSpy snacks(v.page->controller(), &ServerPageController::snackRequested);

        QTest::mouseClick(v.page->tileFor(u"bad"_qs), Qt::LeftButton);
        QVERIFY(QTest::qWaitFor([&] { return snacks.size() == 1; }));
        QVERIFY2(snacks[0][0].toString().contains(u"（401）"), qPrintable(snacks[0][0].toString()));
        // Rebuilt with the failure; its status stands in full-width brackets, so no badge.
        QVERIFY(QTest::qWaitFor([&] { return v.f.app().serverById(u"bad"_qs)->lastErrorMessage.has_value(); }));
        // The tile is looked up again by id, since a pointer taken before the rebuild may no
        // longer be valid.
        QCOMPARE(v.page->tileFor(u"bad"_qs)->errorBadge(), nullptr);

        QTest::mouseClick(v.page->tileFor(u"good"_qs), Qt::LeftButton);
        QVERIFY(QTest::qWaitFor([&] { return v.f.app().activeServerId() == u"good"; }));
        QVERIFY(QTest::qWaitFor([&] { return pops == 1; }));
        QVERIFY(v.page->tileFor(u"good"_qs)->isActive());

        // The active server: only the pop, nothing asked of the state.
        const int requests = int(good.http.requests().size());
        QTest::mouseClick(v.page->tileFor(u"good"_qs), Qt::LeftButton);
        // Checked right after the click without a wait: for the server that is already active, the
        // pop has to happen within the click itself.
        QCOMPARE(pops, 2);
        QCOMPARE(good.http.requests().size(), requests);
    }

    void layoutSwitchPersistsAndWaitsForLoading()
    {
        PageView v;
        v.f.state.save({profile(u"a"_qs), profile(u"b"_qs)});
        v.open();
        // The tip names the layout that a click leads to, not the present one: the grid offers
        // rows, and the rows further down offer the grid.
        QCOMPARE(v.page->layoutButton()->toolTip(), u"条状显示"_qs);
        v.page->layoutButton()->click();
        QVERIFY(QTest::qWaitFor([&] { return v.page->findChild<QWidget *>(u"serverList"_qs) != nullptr; }));
        QCOMPARE(v.page->layoutButton()->toolTip(), u"网格显示"_qs);
        QCOMPARE(v.page->tiles().size(), 2);

        // While a long operation runs, the switch, the add button and taps wait.
        FakeEmby slow(u"tok"_qs, u"u"_qs);
        FakeResponse r = FakeResponse::json(
            200, QJsonDocument(QJsonObject{{"AccessToken", "tok"}, {"User", QJsonObject{{"Id", "u"}}}}).toJson());
        // The delay keeps the login unfinished long enough for the checks on the waiting page to
        // run before the answer comes.
        r.delayMs = 500;
        slow.http.on("POST", u"/emby/Users/AuthenticateByName"_qs, r);
        // The login is started on the session service and not through the sheet, so the page has
        // to learn of it from the shared state. loading() is already true on the next line, before
        // any event is handled.
        auto adding = v.f.app().serverSessions().addServer({}, slow.base(), {}, u"p"_qs, {}, {}, u"http"_qs, u"me"_qs,
                                          MediaServerType::Emby, {}, false);
        QVERIFY(v.f.app().loading());
        QVERIFY(!v.page->layoutButton()->isEnabled());
        QVERIFY(!v.page->addButton()->isEnabled());
        QVERIFY(v.page->themeButton()->isEnabled());
        QVERIFY(v.page->progressBar()->isVisible());
        // Runs the operation to its end while the slow server still exists; the switch must be
        // usable again as soon as this returns.
        await(std::move(adding));
        QVERIFY(v.page->layoutButton()->isEnabled());

        v.page->layoutButton()->click();
        QVERIFY(QTest::qWaitFor([&] { return v.page->findChild<QWidget *>(u"serverGrid"_qs) != nullptr; }));
        // The clicks so far go list, grid, list. Ending on the list matters because the page began
        // as a grid, so a layout that was not saved would show after the reload.
        v.page->layoutButton()->click();
        QVERIFY(QTest::qWaitFor([&] { return v.f.app().settings().serverListLayout == ServerListLayout::List; }));
        // Opening and loading again reads the setting back from storage instead of from the state
        // that was just changed.
        v.f.state.open();
        v.f.state.load();
        QCOMPARE(v.f.state.state->settings().serverListLayout, ServerListLayout::List);
    }

    void longPressOpensEditAndDeleteAsks()
    {
        PageView v;
        v.f.state.save({profile(u"a"_qs)});
        v.open();
        QSignalSpy opened(v.page, &ServerPage::sheetOpened);
        // A context menu event is sent straight to the tile, so the test needs no real press time.
        QContextMenuEvent menu(QContextMenuEvent::Mouse, QPoint(5, 5));
        QApplication::sendEvent(v.page->tiles()[0], &menu);
        QVERIFY(QTest::qWaitFor([&] { return opened.size() == 1; }));
        auto *sheet = qobject_cast<EditServerSheet *>(opened[0][0].value<QWidget *>());
        QVERIFY(sheet);
        QSignalSpy asked(sheet, &EditServerSheet::deleteDialogShown);
        // This relies on the dialog being shown without blocking: with a nested exec(), click()
        // would not return until somebody closed the dialog, and the steps below could not run.
        sheet->deleteButton()->click();
        QVERIFY(QTest::qWaitFor([&] { return asked.size() == 1; }));
        QMessageBox *dialog = sheet->deleteDialog();
        QCOMPARE(dialog->text(), u"删除服务器？"_qs);
        QCOMPARE(dialog->informativeText(), u"将删除“Server a”。"_qs);
        // The button is found by its label. If no label matches, nothing is clicked and the wait
        // for an empty server list fails.
        for (QAbstractButton *b : dialog->buttons())
            if (b->text() == u"删除")
                b->click();
        QVERIFY(QTest::qWaitFor([&] { return v.f.app().servers().isEmpty(); }));
        // Deleting the last server has to bring back the empty page's label, not just an empty
        // state.
        QVERIFY(QTest::qWaitFor([&] { return v.page->emptyLabel()->isVisible(); }));
    }

    // A new user adds the demo server through the sheet and sees it in the list: a good login,
    // a wrong password and a slow login.
    void addDemoServerThroughTheSheet_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<int>("loginDelayMs");
        QTest::addColumn<bool>("added");
        // The columns are the password, the login delay and whether the login should succeed. The
        // 700 ms of the slow row leave time to look at the waiting sheet and page.
        QTest::newRow("200") << "demo" << 0 << true;
        QTest::newRow("401") << "wrong" << 0 << false;
        QTest::newRow("slow") << "demo" << 700 << true;
    }
    void addDemoServerThroughTheSheet()
    {
        QFETCH(QString, password);
        QFETCH(int, loginDelayMs);
        QFETCH(bool, added);
        DemoMediaServer demo(DemoMediaServerOptions{.makeClips = false});
        if (loginDelayMs)
            demo.setFault(u"/Users/AuthenticateByName"_qs, {.delayMs = loginDelayMs});
        PageView v;
        v.open();
        QSignalSpy snacks(v.page->controller(), &ServerPageController::snackRequested);
        AddServerSheet *sheet = v.fillAddSheet(demo.baseUrl().toString() + u"/emby"_qs, demo.username(), password);
        QVERIFY(sheet);
        QTest::mouseClick(sheet->submitButton(), Qt::LeftButton);
        if (loginDelayMs) {
            // The busy state is awaited first, since the disabled buttons and the ring below are
            // checked once and without a wait.
            QVERIFY(QTest::qWaitFor([&] { return v.f.app().loading(); }));
            QVERIFY(!sheet->submitButton()->isEnabled());
            QVERIFY(sheet->submitRing()->isVisible());
            QVERIFY(!v.page->addButton()->isEnabled());
        }
        // A refused login tries the other address forms first, which takes a while.
        QVERIFY2(QTest::qWaitFor([&] { return !v.f.app().loading() && v.f.app().servers().size() == 1; }, 60000),
                 qPrintable(u"%1 servers, error \"%2\""_qs.arg(v.f.app().servers().size()).arg(v.f.app().error())));
        // One server is saved whether or not the login succeeds, which is why the wait above asks
        // for one in every row. What differs is whether it becomes active.
        const ServerProfile saved = v.f.app().servers().first();
        // fillAddSheet types no name, so the address's host becomes the name, without port and
        // path.
        QCOMPARE(saved.name, u"127.0.0.1"_qs);
        if (added) {
            QVERIFY(QTest::qWaitFor([&] { return !sheet->isVisible(); }));
            QCOMPARE(v.f.app().activeServerId(), std::optional<QString>(saved.id));
            QStringList libraries;
            for (const LibraryInfo &l : v.f.app().libraries())
                libraries.append(l.name);
            QCOMPARE(libraries, (QStringList{u"Movies"_qs, u"Shows"_qs}));
            QVERIFY(QTest::qWaitFor([&] { return v.page->tiles().size() == 1 && v.page->tiles()[0]->isActive(); }));
        } else {
            // A sheet that stays open gives no event to wait for, so the event loop runs for a
            // moment in which a wrong close would show.
            QTest::qWait(100);
            QVERIFY(sheet->isVisible()); // kept with its fields for another try
            QCOMPARE(sheet->field(AddServerController::Field::Password)->edit()->text(), password);
            QCOMPARE(v.f.app().activeServerId(), std::nullopt);
            QVERIFY(QTest::qWaitFor([&] { return v.page->tiles().size() == 1; }));
            QCOMPARE(v.page->tiles()[0]->errorBadge()->text(), u"HTTP 401"_qs);
            // The sheet is put away before the tap, so the click meets the page as a user would.
            sheet->reject();
            QTest::mouseClick(v.page->tiles()[0], Qt::LeftButton);
            // The spy has been listening since before the login, so a count of one means that the
            // refused login sent nothing through this signal and that the tap brought the first
            // message.
            QVERIFY(QTest::qWaitFor([&] { return snacks.size() == 1; }));
            QVERIFY(snacks[0][0].toString().contains(u"401"));
        }
    }

    // A refused login's long failure, shown while the add sheet stays open: the snack bar wraps
    // within the window and stands above the sheet.
    void longFailureWrapsAboveTheSheet()
    {
        DemoMediaServer demo(DemoMediaServerOptions{.makeClips = false});
        PageView v;
        v.open(QSize(1280, 720));
        AddServerSheet *sheet = v.fillAddSheet(demo.baseUrl().toString() + u"/emby"_qs, demo.username(), u"wrong"_qs);
        QVERIFY(sheet);
        QTest::mouseClick(sheet->submitButton(), Qt::LeftButton);
        QLabel *snack = nullptr;
        const auto findSnack = [&] {
            // The snack bar is a direct child of the window, so the search needn't go deeper. A
            // bar that exists but is hidden doesn't count as shown.
            snack = v.window.findChild<QLabel *>(QLatin1String(SnackBar::objectName), Qt::FindDirectChildrenOnly);
            return snack && snack->isVisible();
        };
        QVERIFY(QTest::qWaitFor(findSnack, 60000));
        QVERIFY2(snack->text().startsWith(u"登录失败："_qs), qPrintable(snack->text()));
        QVERIFY(sheet->isVisible());
        // Longer than the window is wide, as one line.
        QVERIFY(QFontMetrics(snack->font()).horizontalAdvance(snack->text()) > v.window.width());
        // The snack bar is a window of its own and its geometry is in screen coordinates, so the
        // main window's rectangle is mapped to the screen before the two are compared.
        const QRect window(v.window.mapToGlobal(QPoint(0, 0)), v.window.size());
        QVERIFY(snack->isWindow());
        QVERIFY2(window.contains(snack->geometry()), qPrintable(u"%1,%2 %3x%4"_qs.arg(snack->x()).arg(snack->y())
                                                                   .arg(snack->width()).arg(snack->height())));
        // heightForWidth() is the height that the wrapped text needs at this width, so a lower bar
        // would cut off lines.
        QVERIFY(snack->height() >= snack->heightForWidth(snack->width()));
        // More than two line heights shows that the text was really wrapped and not squeezed into
        // one line.
        QVERIFY(snack->height() > 2 * QFontMetrics(snack->font()).height());
        const QPoint centre = snack->geometry().center();
        // The point has to lie over the sheet, or finding the snack bar there would say nothing
        // about which of the two is on top.
        QVERIFY(sheet->geometry().contains(centre));
        QCOMPARE(QApplication::widgetAt(centre), snack);
    }

    // A refused login is saved in the system's words, and wherever the page shows them, at once
    // and after a restart, they read in Chinese: the add sheet's message, a tap on the server and
    // the badge's tip. The login frame and the HTTP status stand as they are.
    void keptFailureReadsInChinese()
    {
        // Listening without a port lets the system choose a free one. Once the probe is closed
        // nothing listens there, so a connection to the address is refused.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        // The port has to be read before close(), after which the probe no longer reports it.
        const QString closed = u"http://127.0.0.1:"_qs + QString::number(probe.serverPort());
        probe.close();
        const QString refusedZh = u"无法连接到服务器：连接被拒绝，请确认服务器已开启"_qs;

        PageView v;
        v.open();
        AddServerSheet *sheet = v.fillAddSheet(closed, u"me"_qs, u"pw"_qs);
        QVERIFY(sheet);
        QTest::mouseClick(sheet->submitButton(), Qt::LeftButton);
        QLabel *snack = nullptr;
        QVERIFY(QTest::qWaitFor([&] {
            snack = v.window.findChild<QLabel *>(QLatin1String(SnackBar::objectName), Qt::FindDirectChildrenOnly);
            return snack && snack->isVisible();
        }));
        // value(0) gives a default profile when nothing was saved, so the check below fails with a
        // readable message instead of reading past the end of the list.
        const QString stored = v.f.app().servers().value(0).lastErrorMessage.value_or(QString());
        QVERIFY2(stored.startsWith(u"登录失败：" + closed) && stored.contains(u"(Connection refused)"), qPrintable(stored));
        // The expected text is made from the stored one by changing just the system's phrase, so
        // the frame and the address must appear on screen unchanged. replace() works in place,
        // hence the copy.
        const QString worded = QString(stored).replace(u"Connection refused"_qs, refusedZh);
        QCOMPARE(snack->text(), worded);
        sheet->reject();

        // A second server whose login met a status at one address and a refusal at the other.
        ServerProfile badged = profile(u"b"_qs);
        // Two attempts are joined by a bar. The first has just a status and must pass through as
        // it is; the second holds the phrase that is to be reworded.
        badged.lastErrorMessage = u"登录失败：https://b.example/emby/Users/AuthenticateByName: HTTP 401 | "
                                  u"https://b.example:8920: DNS/网络不可达 (Connection refused)"_qs;
        badged.lastErrorCode = 401;
        // The first server carries the failure that the sheet really saved, the second the one
        // built by hand above.
        v.f.state.save({v.f.app().servers().value(0), badged});

        // After a restart, over the same settings file.
        delete v.page;
        // The page is deleted before this because it works on the old state.
        v.f.state.open();
        v.f.state.load();
        // The services still hold the earlier pointer, and open() hands them to the new page, so
        // it has to be replaced in between.
        v.f.services.appState = v.f.state.state.get();
        v.open();
        QCOMPARE(v.page->tiles().size(), 2);
        QSignalSpy snacks(v.page->controller(), &ServerPageController::snackRequested);
        QTest::mouseClick(v.page->tiles()[0], Qt::LeftButton);
        QVERIFY(QTest::qWaitFor([&] { return snacks.size() == 1; }));
        // The message now comes from the settings file in the system's words, so the same Chinese
        // text shows that the rewording is done on display and not on saving.
        QCOMPARE(snacks[0][0].toString(), worded);
        QCOMPARE(v.page->tiles()[1]->errorBadge()->text(), u"HTTP 401"_qs);
        QCOMPARE(v.page->tiles()[1]->errorBadge()->toolTip(),
                 u"登录失败：https://b.example/emby/Users/AuthenticateByName: HTTP 401 | "
                 u"https://b.example:8920: DNS/网络不可达 ("_qs + refusedZh + u")");
        // What is kept stays in the system's words.
        QCOMPARE(v.f.app().servers()[0].lastErrorMessage, std::optional<QString>(stored));
        QCOMPARE(v.f.app().servers()[1].lastErrorMessage, badged.lastErrorMessage);
    }

    // A server that drops the connection, or an address that answers with a web page (a proxy's
    // login page) where a media server's API should: told in Chinese inside the login's frame on
    // the add sheet, and as the snack when entering a saved server; what is kept stays in the
    // system's words.
    void failingServerReadsInChinese_data()
    {
        QTest::addColumn<bool>("drops");
        QTest::addColumn<QString>("systemWords");
        QTest::addColumn<QString>("worded");
        QTest::newRow("drops the connection") << true << u"Connection closed by the server"_qs
                                              << u"服务器断开了连接，请稍后重试"_qs;
        // The system's words are just the start of the message, since the parser's own detail
        // follows; the checks therefore look for a part and not for equality.
        QTest::newRow("a proxy's login page")
            << false << u"Invalid JSON: "_qs << u"该地址没有以媒体服务器的方式回应（可能是代理或登录网页），请检查地址"_qs;
    }
    void failingServerReadsInChinese()
    {
        QFETCH(bool, drops);
        QFETCH(QString, systemWords);
        QFETCH(QString, worded);
        FakeEmby server(u"tok"_qs, u"u1"_qs);
        FakeResponse answer = FakeResponse::text(
            200, "<!DOCTYPE html>\n<html><body><form>Sign in to the proxy</form></body></html>", "text/html; charset=utf-8");
        // Both rows share one answer: with drops set the connection is closed instead, and the
        // page's text plays no part.
        answer.closeWithoutAnswer = drops;
        // The wildcards cover method and path, so the login attempts and the later library request
        // are to meet the same failure.
        server.http.on("*", u"/*"_qs, answer);
        // Returns null on a timeout and leaves the verdict to the caller, because QVERIFY needs a
        // function that returns nothing.
        const auto shownSnack = [](QWidget &window) -> QLabel * {
            QLabel *snack = nullptr;
            if (!QTest::qWaitFor([&] {
                    snack = window.findChild<QLabel *>(QLatin1String(SnackBar::objectName), Qt::FindDirectChildrenOnly);
                    return snack && snack->isVisible();
                }, 60000))
                return nullptr;
            return snack;
        };

        PageView v;
        v.open();
        AddServerSheet *sheet = v.fillAddSheet(server.base() + u"/emby"_qs, u"me"_qs, u"pw"_qs);
        QVERIFY(sheet);
        QTest::mouseClick(sheet->submitButton(), Qt::LeftButton);
        QLabel *snack = shownSnack(v.window);
        QVERIFY(snack);
        // The shown text must keep the login's frame and hold the Chinese words, and the system's
        // words must be gone, not merely followed by a translation.
        QVERIFY2(snack->text().startsWith(u"登录失败："_qs) && snack->text().contains(worded), qPrintable(snack->text()));
        QVERIFY2(!snack->text().contains(systemWords), qPrintable(snack->text()));
        // The saved copy is checked the other way round: it still has to hold the system's words.
        const QString kept = v.f.app().servers().value(0).lastErrorMessage.value_or(QString());
        QVERIFY2(kept.contains(systemWords), qPrintable(kept));
        sheet->reject();

        // Entering a saved server that signed in before.
        PageView entering;
        // A separate view with its own state, so the server saved by the failed login above isn't
        // in the list. The failure now comes from entering and not from signing in, so the login's
        // frame isn't asked for below.
        entering.f.state.save({server.profile(u"s"_qs)});
        entering.open();
        QTest::mouseClick(entering.page->tileFor(u"s"_qs), Qt::LeftButton);
        snack = shownSnack(entering.window);
        QVERIFY(snack);
        QVERIFY2(snack->text().contains(worded), qPrintable(snack->text()));
        QVERIFY2(!snack->text().contains(systemWords), qPrintable(snack->text()));
        const QString enterKept = entering.f.app().serverById(u"s"_qs)->lastErrorMessage.value_or(QString());
        QVERIFY2(enterKept.contains(systemWords), qPrintable(enterKept));
    }

    void bulkImportReplacesTheAddSheet()
    {
        PageView v;
        v.open();
        QSignalSpy opened(v.page, &ServerPage::sheetOpened);
        v.page->addButton()->click();
        QVERIFY(QTest::qWaitFor([&] { return opened.size() == 1; }));
        auto *add = qobject_cast<AddServerSheet *>(opened[0][0].value<QWidget *>());
        QVERIFY(add);
        QVERIFY(add->bulkImportButton()->isVisible());
        add->bulkImportButton()->click();
        // A pending sleeper shows that the page has begun its pause on the manual clock. Advancing
        // before that would be lost, as the pause would start from the later time.
        QVERIFY(QTest::qWaitFor([&] { return v.f.state.clock.pendingSleepers() == 1; }));
        QCOMPARE(opened.size(), 1);
        // The pause is 120 ms: after 119 nothing may open, and one more opens the import sheet.
        // The short real wait lets the event loop run, so a sheet that came too early would be
        // counted.
        v.f.state.clock.advance(119ms);
        QTest::qWait(30);
        QCOMPARE(opened.size(), 1);
        v.f.state.clock.advance(1ms);
        QVERIFY(QTest::qWaitFor([&] { return opened.size() == 2; }));
        QVERIFY(qobject_cast<ServerTextImportSheet *>(opened[1][0].value<QWidget *>()));
    }

    // The page goes, as the navigator pops it, while a tapped server is being entered and the
    // server holds its answers; they then come, or fail, with the page gone.
    void leftWhileEnteringAServer_data()
    {
        QTest::addColumn<bool>("fails");
        QTest::newRow("answered") << false;
        QTest::newRow("failed") << true;
    }
    void leftWhileEnteringAServer()
    {
        QFETCH(bool, fails);
        DemoMediaServer demo({.makeClips = false});
        PageView v;
        ServerProfile p;
        p.id = demo.serverId();
        p.serverType = MediaServerType::Emby;
        p.name = demo.serverName();
        p.baseUrl = demo.baseUrl().toString();
        p.token = demo.issueToken();
        p.userId = demo.userId();
        p.username = demo.username();
        v.f.state.save({p});
        v.open();
        // The guarded pointer turns null when the page is destroyed, whereas v.page keeps the old
        // address and must not be used after the deletion.
        QPointer<ServerPage> page = v.page;
        // The server accepts requests but holds its answers, so the page can be deleted while they
        // are outstanding. The row decides whether the held answers are failures with status 500.
        demo.setFault(u"*"_qs, {.status = fails ? std::optional<int>(500) : std::nullopt, .held = true});
        QTest::mouseClick(page->tileFor(p.id), Qt::LeftButton);
        // Without this wait the page could be gone before a request was sent, and the test would
        // miss the case it is for.
        QTRY_VERIFY(!demo.requests().isEmpty());
        // Deleting a child also takes it off its parent's list, so the window won't delete the
        // page a second time.
        delete page;
        // The faults are cleared before the release, so that requests which follow the released
        // answers aren't held in their turn.
        demo.clearFaults();
        // A count above zero proves that answers were still outstanding when the page went.
        QVERIFY(demo.releaseHeld() > 0);
        // Running the event loop until the replies end is the real check: a continuation that
        // still used the deleted page would run here.
        QVERIFY(waitUntilRepliesEnd());
    }
};

// Creates the QApplication that widgets need and runs the slots. The generated moc file is
// included below because the Q_OBJECT class is declared in a source file and not in a header.
QTEST_MAIN(TestServerPage)
#include "tst_server_page.moc"
