/*
 * Checks the Exo playback page where its core cannot play: opening ends in one fixed error, and
 * the tests pin down what still works around that error. A Fixture ties stored settings, app state
 * and a fake Emby server together, and its opened() builds a controller, starts it and waits until
 * loading is over. Controller tests await its coroutines and read its signals through spies; page
 * tests build the widget and click its actions, which act on the controller inside the page. The
 * requests recorded by the fake server prove what was sent and what was not, so every test builds
 * a Fixture of its own.
 */
#include "await.h"
#include "fake_emby_server.h"
#include "temp_app_dirs.h"

#include "app/pages/network_playback/exo_play_network_page.h"
#include "app/pages/network_playback/exo_play_network_sheets.h"
#include "app/pages/network_playback/playback_chrome_button.h"
#include "app/pages/network_playback/version_sheet.h"
#include "core/guarded_task.h"
#include "core/secret_store.h"
#include "core/settings_store.h"
#include "state/active_server_info.h"
#include "state/app_settings_keys.h"
#include "state/app_state.h"

#include <QCheckBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QProgressBar>
#include <QTest>
#include <QToolButton>

// Lets the optional stream indexes travel as table columns, so that "no index" and -1 stay
// different values in switchCoreHandsOver.
Q_DECLARE_METATYPE(std::optional<int>)

using namespace tavimo;
using namespace tavimo::test;
using namespace std::chrono_literals;

namespace {

const QString sampleXml = QStringLiteral(TAVIMO_DANMAKU_FIXTURES) + u"/danmaku_sample.xml"_qs;

// Member order matters: store takes its path from dirs, and state is built on store and secrets.
// Destruction runs the other way round, so state goes before the stores it was given.
struct Fixture
{
    TempAppDirs dirs;
    SettingsStore store{dirs.root() + u"/settings.json"};
    InMemorySecretStore secrets;
    AppState state{store, secrets};
    FakeEmbyServer emby{QByteArray("x")};

    // Storage is loaded first and the test's values are set on top of it. The danmaku URL list is
    // emptied so that no online source is configured, and the core is stored as Exo so that a
    // later switch to mpv is a visible change. Without a server, the active server info is simply
    // left unset.
    explicit Fixture(bool withServer = true)
    {
        await(state.loadFromStorage());
        await(state.danmakuSettings().setDanmakuApiUrls({}));
        await(state.playbackSettings().setPlayerCore(PlayerCore::Exo));
        if (withServer)
            state.setActiveServerInfo(ActiveServerInfo{u"srv1"_qs, MediaServerType::Emby, u"Demo"_qs, emby.baseUrl(),
                                                       FakeEmbyServer::token.toString(),
                                                       FakeEmbyServer::userId.toString()});
    }

    // Overwrites the caller's item id with the fake server's and fills in a title if there is
    // none, then starts the page and runs the event loop until loading ends. An open that failed
    // also ends loading, so the controller comes back with its error set.
    std::unique_ptr<ExoPlayNetworkController> opened(PlayNetworkPageArgs args = {})
    {
        args.itemId = FakeEmbyServer::itemId.toString();
        if (args.title.isEmpty())
            args.title = u"Clip"_qs;
        auto c = std::make_unique<ExoPlayNetworkController>(state, std::move(args), options());
        c->start();
        QTest::qWaitFor([&] { return !c->loading(); });
        return c;
    }

    // Replaces the file dialog by a coroutine that answers at once with the sample file. The
    // lambda captures nothing, so the coroutine does not depend on how long the options object
    // lives.
    static ExoPlayNetworkController::Options options()
    {
        ExoPlayNetworkController::Options options;
        options.danmakuDialogs.pickFile = []() -> QCoro::Task<std::optional<PickedDanmakuFile>> {
            co_return PickedDanmakuFile{sampleXml, u"danmaku_sample.xml"_qs};
        };
        return options;
    }

    // Counts by the end of the path, so the item id and any prefix before it do not matter.
    int playbackInfoRequests() const
    {
        int n = 0;
        for (const RecordedRequest &r : emby.http.requests())
            n += r.path.endsWith(u"/PlaybackInfo") ? 1 : 0;
        return n;
    }
};

// The complete text shown to the user, "Exception: " prefix included; the tests compare it whole
// and not by a part.
const QString failure = u"Exception: Exo 内核仅支持 Android"_qs;

} // namespace

class TestExoPlayNetwork : public QObject
{
    Q_OBJECT
private slots:
    // Every open fails the same way, with or without server access, and sends nothing.
    void openFailsWithoutTalkingToTheServer_data()
    {
        QTest::addColumn<bool>("withServer");
        QTest::newRow("server access") << true;
        QTest::newRow("no server access") << false;
    }
    void openFailsWithoutTalkingToTheServer()
    {
        QFETCH(bool, withServer);
        Fixture f(withServer);
        auto c = f.opened();
        QCOMPARE(c->error(), std::optional<QString>(failure));
        QVERIFY(!c->hasPlayer());
        // A second open on the same controller must run to its end again and leave the same error,
        // not get stuck in loading or clear the error.
        await(c->open());
        QCOMPARE(c->error(), std::optional<QString>(failure));
        QVERIFY(!c->loading());
        c->dispose();
        // Gives a request sent late, for instance by dispose, time to reach the server before the
        // list is checked for being empty.
        QTest::qWait(50);
        QVERIFY(f.emby.http.requests().isEmpty());
    }

    // Unlike the mpv page, a reload drops the loaded danmaku and takes the settings anew.
    void reopenEmptiesDanmakuAndRecopiesSettings()
    {
        Fixture f;
        auto c = f.opened();
        // The picked file goes through the dialog hook from options(). Loading comments works
        // although the player never opened, and the new source is selected at index 0.
        await(c->danmaku().pickFile());
        QCOMPARE(c->danmaku().sources().size(), 1);
        QCOMPARE(c->danmaku().sourceIndex(), 0);
        await(f.state.danmakuSettings().setDanmakuOpacity(0.4));
        QCOMPARE(c->danmaku().opacity(), 1.0); // kept until the next open
        await(c->open());
        QVERIFY(c->danmaku().sources().isEmpty());
        // With no sources left the index goes back to -1, not 0, so it never points into an empty
        // list.
        QCOMPARE(c->danmaku().sourceIndex(), -1);
        QVERIFY(c->danmaku().heatmap().isEmpty());
        QCOMPARE(c->danmaku().opacity(), 0.4);
    }

    void snackTexts()
    {
        Fixture f;
        auto c = f.opened();
        QSignalSpy snacks(c.get(), &ExoPlayNetworkController::snackBar);
        c->showNotSupported(ExoPlayNetworkController::hwdecFeature.toString());
        // Three steps make one full round: from automatic rotation to landscape, to portrait and
        // back to automatic. With the message before the loop that gives four snack bars.
        for (int i = 0; i < 3; ++i)
            c->cycleOrientationMode();
        QCOMPARE(snacks.size(), 4);
        QCOMPARE(snacks.at(0).at(0).toString(), u"Exo 内核暂不支持：软/硬解切换"_qs);
        QCOMPARE(snacks.at(1).at(0).toString(), u"锁定横屏"_qs);
        QCOMPARE(snacks.at(2).at(0).toString(), u"锁定竖屏"_qs);
        QCOMPARE(snacks.at(3).at(0).toString(), u"自动旋转"_qs);
    }

    // The server is asked once; the kept list serves later sheets, also after an open.
    void versionListAskedOnce()
    {
        Fixture f;
        // Opening asks for no playback info, so the single request counted at the end comes from
        // the first versionList call.
        auto c = f.opened();
        QCOMPARE(await(c->versionList()).size(), 1);
        await(c->open());
        QCOMPARE(await(c->versionList()).size(), 1);
        QCOMPARE(f.playbackInfoRequests(), 1);
    }

    void versionListWithoutAccessOrOnFailure_data()
    {
        QTest::addColumn<bool>("withServer");
        QTest::addColumn<bool>("asks");
        QTest::newRow("no server access: no request") << false << false;
        QTest::newRow("request fails") << true << true;
    }
    void versionListWithoutAccessOrOnFailure()
    {
        QFETCH(bool, withServer);
        QFETCH(bool, asks);
        Fixture f(withServer);
        // Set in both rows. Without server access it has no effect, because no request is made
        // that could get the status.
        f.emby.playbackInfoStatus = 500;
        auto c = f.opened();
        QSignalSpy snacks(c.get(), &ExoPlayNetworkController::snackBar);
        // A failure is not thrown to the caller: the list comes back empty and one snack bar tells
        // the user, with the same text whether access is absent or the request failed.
        QVERIFY(await(c->versionList()).isEmpty());
        QCOMPARE(snacks.size(), 1);
        QCOMPARE(snacks.first().first().toString(), u"无法获取版本列表"_qs);
        // The adapter's own retries may repeat a failed request.
        QCOMPARE(f.playbackInfoRequests() > 0, asks);
    }

    // The core switch stores mpv and hands the mpv page this page's item, version and streams.
    void switchCoreHandsOver_data()
    {
        QTest::addColumn<bool>("chooseVersion");
        QTest::addColumn<QString>("expectedSource");
        QTest::addColumn<std::optional<int>>("expectedAudio");
        QTest::addColumn<std::optional<int>>("expectedSubtitle");
        QTest::newRow("caller's inputs") << false << u"caller-ms"_qs << std::optional<int>(2) << std::optional<int>(-1);
        // Stream indexes belong to one version. Once ms-2 is chosen, the caller's audio 2 and
        // subtitle -1 no longer apply and both are handed on as unset.
        QTest::newRow("version chosen: its id, no stream indexes")
            << true << u"ms-2"_qs << std::optional<int>() << std::optional<int>();
    }
    void switchCoreHandsOver()
    {
        QFETCH(bool, chooseVersion);
        QFETCH(QString, expectedSource);
        QFETCH(std::optional<int>, expectedAudio);
        QFETCH(std::optional<int>, expectedSubtitle);
        Fixture f;
        f.emby.mediaSources = QJsonArray{QJsonObject{{u"Id"_qs, u"ms-1"_qs}, {u"Height"_qs, 480}},
                                         QJsonObject{{u"Id"_qs, u"ms-2"_qs}, {u"Height"_qs, 1080}}};
        PlayNetworkPageArgs args;
        args.title = u"Ep"_qs;
        args.isTv = true;
        args.seriesId = u"series9"_qs;
        args.mediaSourceId = u"caller-ms"_qs;
        args.audioStreamIndex = 2;
        // A subtitle index of -1 is a value of its own and must arrive as -1; turning it into an
        // unset index would lose the caller's choice.
        args.subtitleStreamIndex = -1;
        auto c = f.opened(args);
        if (chooseVersion) {
            await(c->versionList());
            // Blanks around the id are dropped: " ms-2 " is handed to the next page as "ms-2".
            // Choosing a version opens again, hence the same error right after it.
            await(c->chooseVersion(u" ms-2 "_qs));
            QCOMPARE(c->error(), std::optional<QString>(failure));
            // Remembered by its place in the server's order.
            QTRY_COMPARE(f.state.seriesOverrides().seriesMediaSourceIndex(u"srv1"_qs, u"series9"_qs), std::optional<int>(1));
        }
        // Created after the version choice, so it counts what switchCore itself emits.
        QSignalSpy replaced(c.get(), &ExoPlayNetworkController::replaceWithMpvPage);
        await(c->switchCore());
        // Read from the raw store and not from the state, which proves the new core was written
        // under its key before the page is replaced.
        QCOMPARE(f.store.raw(QString(settings_keys::playerCore)).toString(), u"mpv"_qs);
        QCOMPARE(replaced.size(), 1);
        const auto next = replaced.first().first().value<PlayNetworkPageArgs>();
        QCOMPARE(next.title, u"Ep"_qs);
        QCOMPARE(next.itemId, FakeEmbyServer::itemId.toString());
        QVERIFY(next.isTv);
        QCOMPARE(next.seriesId, std::optional<QString>(u"series9"_qs));
        QCOMPARE(next.mediaSourceId, std::optional<QString>(expectedSource));
        QCOMPARE(next.audioStreamIndex, expectedAudio);
        QCOMPARE(next.subtitleStreamIndex, expectedSubtitle);
        // No position was ever learnt: none is passed and none is stored or reported.
        QVERIFY(!next.startPosition);
        c->dispose();
        // Stop reports and user data would be sent in the background, so the test waits a little
        // after dispose before it looks for them.
        QTest::qWait(50);
        QVERIFY(f.emby.bodiesOf(u"Sessions/Playing/Stopped").isEmpty());
        QVERIFY(f.emby.bodiesOf(u"UserData").isEmpty());
    }

    // The view: the failure on black without progress, the app bar's actions outside the TV layout.
    void pageShowsFailureAndActions()
    {
        Fixture f;
        PlayNetworkPageArgs args;
        args.itemId = FakeEmbyServer::itemId.toString();
        args.title = u"Clip"_qs;
        ExoPlayNetworkPage page(args, f.state, {});
        QSignalSpy snacks(&page.controller(), &ExoPlayNetworkController::snackBar);
        // The page opens by itself after construction, so the error text is polled instead of
        // being read once.
        QTRY_COMPARE(page.errorText(), failure);
        // isHidden is asked because the page is never shown here: isVisible would be false for any
        // child and prove nothing.
        QVERIFY(page.findChild<QProgressBar *>()->isHidden());
        QVERIFY(page.action(u"重新加载"_qs)->isEnabled());
        page.action(u"软/硬解切换"_qs)->click();
        QCOMPARE(snacks.last().first().toString(), u"Exo 内核暂不支持：软/硬解切换"_qs);
        // The pointer is kept over the click, because the click changes the tooltip from automatic
        // rotation to landscape lock.
        QToolButton *orientation = page.action(u"自动旋转"_qs);
        QVERIFY(orientation);
        orientation->click();
        QCOMPARE(orientation->toolTip(), u"锁定横屏"_qs);
        page.action(u"重新加载"_qs)->click();
        QTRY_COMPARE(page.errorText(), failure);

        args.isTv = true;
        ExoPlayNetworkPage tv(args, f.state, {});
        // The same arguments with isTv set give a page without the reload action, while the
        // failure text still appears.
        QVERIFY(!tv.action(u"重新加载"_qs));
        QTRY_COMPARE(tv.errorText(), failure);
    }

    // "弹幕" opens the page's own sheet: a local file loads, the switch and the clear act on this
    // page only, and a reload empties what the sheet loaded.
    void danmakuSheet()
    {
        Fixture f;
        // Stored as on at the start, so that the later check can tell the page's own switch from
        // the stored one.
        await(f.state.danmakuSettings().setDanmakuEnabled(true));
        PlayNetworkPageArgs args;
        args.itemId = FakeEmbyServer::itemId.toString();
        args.title = u"Clip"_qs;
        ExoPlayNetworkPage page(args, f.state, Fixture::options());
        page.resize(800, 600);
        // The page has to be shown, since the sheet's isVisible depends on its parent being
        // visible.
        page.show();
        QTRY_COMPARE(page.errorText(), failure);
        page.action(u"弹幕"_qs)->click();
        ExoDanmakuSheet *sheet = nullptr;
        // The lookup is repeated on every try, because the sheet may not exist yet when the click
        // returns.
        QTRY_VERIFY((sheet = page.findChild<ExoDanmakuSheet *>()) && sheet->isVisible());
        QCOMPARE(sheet->currentText()->text(), u"尚未加载弹幕文件"_qs);
        QVERIFY(sheet->clearButton()->isHidden());
        QVERIFY(!sheet->chooseSourceButton()->isEnabled());
        // The page is not loading: both loads may start.
        QVERIFY(sheet->onlineButton()->isEnabled());
        QVERIFY(sheet->manualButton()->isEnabled());

        // The button reaches the dialog hook passed in with the options, so the sample file loads
        // without a real dialog.
        sheet->localButton()->click();
        QTRY_COMPARE(page.controller().danmaku().sources().size(), 1);
        QVERIFY(sheet->currentText()->text().startsWith(u"当前："_qs));
        QVERIFY(!sheet->clearButton()->isHidden());
        QVERIFY(sheet->chooseSourceButton()->isEnabled());

        sheet->enabledSwitch()->click();
        QVERIFY(!page.controller().danmaku().enabled());
        QVERIFY(f.state.settings().danmakuEnabled); // the sheet never stores the switch

        // Clearing drops the sources and puts the sheet back to how it looked at first: hint text
        // shown, clear button hidden.
        sheet->clearButton()->click();
        QVERIFY(page.controller().danmaku().sources().isEmpty());
        QCOMPARE(page.controller().danmaku().sourceIndex(), -1);
        QVERIFY(sheet->clearButton()->isHidden());
        QCOMPARE(sheet->currentText()->text(), u"尚未加载弹幕文件"_qs);

        sheet->localButton()->click();
        QTRY_COMPARE(page.controller().danmaku().sources().size(), 1);
        // The sheet is closed before the reload, so the reload alone accounts for the source being
        // gone.
        sheet->reject();
        page.action(u"重新加载"_qs)->click();
        QTRY_VERIFY(page.controller().danmaku().sources().isEmpty());
    }

    // "版本选择" from the menu: the sheet lists the versions best first; a row reopens the page on
    // that version, which the next sheet checks, from the kept list.
    void versionSheet()
    {
        Fixture f;
        // Builds a version whose height sits in its video stream. The server's order is SD, HD,
        // the reverse of the order expected in the sheet.
        const auto source = [](const QString &id, const QString &name, int height) {
            const QJsonObject video{{u"Type"_qs, u"Video"_qs}, {u"Height"_qs, height}};
            return QJsonObject{{u"Id"_qs, id}, {u"Name"_qs, name}, {u"MediaStreams"_qs, QJsonArray{video}}};
        };
        f.emby.mediaSources = QJsonArray{source(u"ms-1"_qs, u"SD"_qs, 480), source(u"ms-2"_qs, u"HD"_qs, 1080)};
        PlayNetworkPageArgs args;
        args.itemId = FakeEmbyServer::itemId.toString();
        args.title = u"Clip"_qs;
        ExoPlayNetworkPage page(args, f.state, Fixture::options());
        page.resize(800, 600);
        page.show();
        QTRY_COMPARE(page.errorText(), failure);
        QAction *versions = page.action(u"更多"_qs)->menu()->actions().at(0);
        QCOMPARE(versions->text(), u"版本选择"_qs);

        versions->trigger();
        VersionSheet *sheet = nullptr;
        QTRY_VERIFY((sheet = page.findChild<VersionSheet *>()) && sheet->isVisible());
        QCOMPARE(sheet->rows().size(), 2);
        // Best first puts 1080 above 480: ms-2, second in the server's list, becomes row 0 and
        // ms-1 becomes row 1.
        QCOMPARE(sheet->rows().at(0)->objectName(), u"versionRow_ms-2"_qs);
        QVERIFY(!qobject_cast<PlaybackChromeButton *>(sheet->rows().at(0))->active());
        sheet->rows().at(1)->click();
        QTRY_COMPARE(page.controller().selectedMediaSourceId(), std::optional<QString>(u"ms-1"_qs));
        QTRY_COMPARE(page.errorText(), failure);

        // Waits until the first sheet is destroyed; otherwise findChild could return the old sheet
        // in place of the new one.
        QTRY_VERIFY(!page.findChild<VersionSheet *>());
        versions->trigger();
        QTRY_VERIFY((sheet = page.findChild<VersionSheet *>()) && sheet->isVisible());
        QVERIFY(qobject_cast<PlaybackChromeButton *>(sheet->rows().at(1))->active());
        // Two sheets and a reopen in between cost one request, as the list is kept by the
        // controller.
        QCOMPARE(f.playbackInfoRequests(), 1);
        sheet->reject();
    }

    // TV layout: Down opens the episodes panel, Back closes it, Back without a panel is left to
    // the application.
    void tvKeys()
    {
        Fixture f;
        PlayNetworkPageArgs args;
        args.itemId = FakeEmbyServer::itemId.toString();
        args.isTv = true;
        ExoPlayNetworkPage page(args, f.state, {});
        QVERIFY(page.controller().remoteKeysActive());
        QSignalSpy episodes(&page.controller().tvBars(), &TvBarsController::episodesRequested);
        QTest::keyClick(&page, Qt::Key_Down);
        QCOMPARE(page.controller().tvBottomPanel(), 1);
        QCOMPARE(episodes.size(), 1);
        QTest::keyClick(&page, Qt::Key_Escape);
        QCOMPARE(page.controller().tvBottomPanel(), 0);
        // Handed straight to the event filter because its return value is the point: false means
        // the key was not consumed and goes on to others.
        QKeyEvent back(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QVERIFY(!page.controller().tvBars().eventFilter(&page, &back));
    }
};

// The test class is declared in this source file, so its generated meta-object code has to be
// included below it.
QTEST_MAIN(TestExoPlayNetwork)
#include "tst_exo_play_network.moc"
