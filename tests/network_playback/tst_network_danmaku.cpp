/*
 * Tests the danmaku side of the mpv playback page: loading comments from files and online,
 * filtering them, choosing a source and handing items to the stage as the position moves. The
 * Fixture builds a NetworkDanmakuController whose hooks read plain members, so a test sets
 * position, duration, picked file or search result and then calls the controller. A recording
 * stage and a list of snack texts collect what comes out. Later tests put the settings panel, a
 * demo media server and whole pages on top of the same controller. Async loads are awaited, and
 * settings stored in the background are polled.
 */
#include "await.h"
#include "demo_danmaku_server.h"
#include "demo_media_server.h"
#include "manual_clock.h"
#include "temp_app_dirs.h"

#include "app/pages/network_playback/desktop_chrome_controller.h"
#include "app/pages/network_playback/desktop_danmaku_panel.h"
#include "app/pages/network_playback/desktop_playback_chrome.h"
#include "app/pages/network_playback/play_network_page.h"
#include "app/pages/network_playback/network_danmaku_controller.h"
#include "app/pages/network_playback/play_network_controller.h"
#include "app/pages/network_playback/playback_chrome_button.h"
#include "core/secret_store.h"
#include "core/settings_store.h"
#include "player/danmaku/online_danmaku_loader.h"
#include "player/mpv_player.h"
#include "state/active_server_info.h"
#include "state/app_state.h"
#include "state/server_access.h"
#include "ui/components/app_slider.h"
#include "ui/components/clamped_label.h"
#include "ui/navigator.h"
#include "ui/components/switch.h"

#include <QCheckBox>
#include <QLabel>
#include <QTest>

using namespace tavimo;
using namespace tavimo::test;
using namespace std::chrono_literals;
using Micros = std::chrono::microseconds;

namespace {

const QString sampleXml = QStringLiteral(TAVIMO_DANMAKU_FIXTURES "/danmaku_sample.xml");

// Records what the page hands to the stage.
struct RecordingStage : DanmakuStagePort
{
    // Texts handed over since the last take(). They are kept apart from the calls, so the order
    // between an item and a clear is not recorded.
    QStringList emitted;
    QStringList calls;
    void emitItem(const DanmakuItem &item) override { emitted.append(item.text); }
    void pause() override { calls.append(u"pause"_qs); }
    void resume() override { calls.append(u"resume"_qs); }
    void clear() override { calls.append(u"clear"_qs); }
    // Returns the texts and empties the list, so each comparison sees just what the latest steps
    // added. The calls list is left alone and is cleared by hand where a test needs that.
    QStringList take()
    {
        QStringList out = emitted;
        emitted.clear();
        return out;
    }
};

// The hooks hold a pointer to this object, so it must stay where it was built. The controller is
// declared last and is thus destroyed first, while the stage and the values its hooks read still
// exist.
struct Fixture
{
    TempAppDirs dirs;
    SettingsStore store{dirs.root() + u"/settings.json"};
    InMemorySecretStore secrets;
    AppState state{store, secrets};
    DemoDanmakuServer danmakuServer;
    RecordingStage stage;
    // Position and duration are read through the hooks at the time of the call, so a test may
    // change them at any point. A duration of zero counts as unknown and gives no heat map.
    Micros position{0};
    Micros duration{0};
    // Answer of the file dialog; empty stands for a cancelled pick.
    std::optional<PickedDanmakuFile> picked;
    // Answer of the manual search; empty stands for a cancelled search.
    std::optional<DandanplaySearchCandidate> candidate;
    QStringList searchedKeywords;
    QStringList snacks;
    std::unique_ptr<NetworkDanmakuController> danmaku;

    // The demo server becomes the single danmaku URL before the controller is built. With the
    // default access the hooks are empty functions and no media server is involved; tests that
    // need the item lookup pass a resolver.
    explicit Fixture(QString title = u"Harbor Detectives S01E02"_qs,
                     std::function<std::optional<ServerAccess>()> access = {})
    {
        await(state.loadFromStorage());
        await(state.danmakuSettings().setDanmakuApiUrls({danmakuServer.baseUrl().toString()}));
        NetworkDanmakuController::Hooks hooks;
        hooks.title = title;
        hooks.itemId = u"201-1-2"_qs;
        hooks.lastPosition = [this] { return position; };
        hooks.playerDuration = [this] { return duration; };
        // Notes the keyword the page proposes and answers at once, without a search dialog. The
        // URL list is not looked at.
        hooks.manualSearch = [this](QStringList, QString keyword) -> QCoro::Task<std::optional<DandanplaySearchCandidate>> {
            searchedKeywords.append(keyword);
            co_return candidate;
        };
        hooks.pickFile = [this]() -> QCoro::Task<std::optional<PickedDanmakuFile>> { co_return picked; };
        hooks.resolveAccess = access;
        hooks.pageAccess = access;
        danmaku = std::make_unique<NetworkDanmakuController>(state, std::move(hooks));
        danmaku->setStage(&stage);
        // The controller is its own connection context, so the connection ends with it when a test
        // destroys it early.
        QObject::connect(danmaku.get(), &NetworkDanmakuController::snackBar, danmaku.get(),
                         [this](const QString &text) { snacks.append(text); });
    }

    // Runs the normal file import with the sample as the picked file. Each call adds another
    // source, even for the same file.
    void importSample()
    {
        picked = PickedDanmakuFile{sampleXml, u"danmaku_sample.xml"_qs};
        await(danmaku->pickFile());
    }
};

} // namespace

class TestNetworkDanmaku : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test runs this once before the other tests, so the player library is set up before a page
    // is built.
    void initTestCase() { MpvPlayer::ensureInitialized(); }

    void matchName_data()
    {
        QTest::addColumn<QString>("seriesName");
        QTest::addColumn<qint64>("index"); // -1: absent
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");
        // The series name is trimmed and the number appended: " S " and 12 give "S 第12集". The
        // item's own name is not used when there is a series.
        QTest::newRow("series episode") << " S " << qint64(12) << "ep" << "S 第12集";
        QTest::newRow("series, no number") << "S" << qint64(-1) << "ep" << "S";
        // Episode 0 counts as no number, so the series name stands alone, just as with an absent
        // index.
        QTest::newRow("series, episode 0") << "S" << qint64(0) << "ep" << "S";
        // Without a series the item's name is used, trimmed and without its file suffix; an empty
        // name falls back to the page title.
        QTest::newRow("file name") << "" << qint64(-1) << " Paper Dragons.mkv " << "Paper Dragons";
        QTest::newRow("empty name takes the page title") << "" << qint64(-1) << "" << "Page Title";
    }
    void matchName()
    {
        QFETCH(QString, seriesName);
        QFETCH(qint64, index);
        QFETCH(QString, name);
        QFETCH(QString, expected);
        MediaItem item;
        item.seriesName = seriesName;
        item.name = name;
        // For -1 the optional is left unset, whereas 0 is really stored, so the two rows reach the
        // code as different input.
        if (index >= 0)
            item.indexNumber = index;
        QCOMPARE(NetworkDanmakuController::buildMatchName(item, u"Page Title"_qs), expected);
    }

    void xmlImportSelectsAndFilters()
    {
        Fixture g;
        // The page keeps the switch it was set up with; a later page takes the stored one.
        await(g.state.danmakuSettings().setDanmakuEnabled(false));
        QVERIFY(g.danmaku->enabled());
        // A second controller on the same state starts with the switch off, which shows that the
        // stored value is read at construction.
        QVERIFY(!NetworkDanmakuController(g.state, {}).enabled());
        // Switched off here so that the later check proves the import turns it back on.
        g.danmaku->setEnabledAndStore(false);

        // Blocked and repeated comments are gone; the file becomes the selected source.
        await(g.state.danmakuSettings().setDanmakuBlockWords(u"剧透"_qs));
        await(g.state.danmakuSettings().setDanmakuMergeDuplicates(true));
        g.importSample();
        QCOMPARE(g.danmaku->sources().size(), 1);
        QCOMPARE(g.danmaku->selectedName(), u"danmaku_sample.xml"_qs);
        // Six items remain after block words and merging. The filters run while the file is
        // loaded, so a source holds the filtered list.
        QCOMPARE(g.danmaku->sources()[0].items.size(), 6);
        QVERIFY(g.danmaku->enabled());
        QVERIFY(g.danmaku->heatmap().isEmpty()); // duration unknown
        QVERIFY(g.snacks.isEmpty());

        // Everything filtered: still a selected source, with no items and no heat map.
        await(g.state.danmakuSettings().setDanmakuBlockWords(u"秒"_qs));
        // The duration is known from here on, so the empty heat map below is due to the lack of
        // items.
        g.duration = 30s;
        g.importSample();
        QCOMPARE(g.danmaku->sources().size(), 2);
        QCOMPARE(g.danmaku->sourceIndex(), 1);
        QVERIFY(g.danmaku->sources()[1].items.isEmpty());
        QVERIFY(g.danmaku->heatmap().isEmpty());

        // Choosing the first again rebuilds the heat map now that the duration is known.
        await(g.danmaku->chooseSource(0));
        // The heat map has 80 buckets. It is built when a source is selected, so the duration set
        // after the first import takes effect only through this new selection.
        QCOMPARE(g.danmaku->heatmap().size(), 80);

        // A cancelled pick or an unreadable file adds nothing.
        g.picked.reset();
        await(g.danmaku->pickFile());
        g.picked = PickedDanmakuFile{g.dirs.root() + u"/missing.xml"_qs, u"missing.xml"_qs};
        await(g.danmaku->pickFile());
        QCOMPARE(g.danmaku->sources().size(), 2);
    }

    void cursorOffsetAndDrain()
    {
        Fixture f;
        f.importSample();
        NetworkDanmakuController &d = *f.danmaku;
        // Drops what setup and import may have called on the stage, so the checks below see the
        // timing calls alone.
        f.stage.calls.clear();

        d.onPosition(900ms);
        QCOMPARE(f.stage.take(), QStringList{});
        // An item is due as soon as the position reaches its time: nothing at 0.9 s, the first
        // comment at exactly 1 s.
        d.onPosition(1s);
        QCOMPARE(f.stage.take(), QStringList{u"一秒"_qs});
        // A forward jump of exactly 3 s is no jump: everything in between comes at once.
        d.onPosition(4s);
        QCOMPARE(f.stage.take(), (QStringList{u"两秒"_qs, u"顶部三秒"_qs}));
        QVERIFY(f.stage.calls.isEmpty());
        // Back by exactly 2 s: no re-sync, nothing shown twice.
        d.onPosition(2s);
        // From 2 s to 4.5 s the comments at 2 s and 3 s are passed again. The cursor did not move
        // back, so they are not repeated.
        d.onPosition(4500ms);
        QCOMPARE(f.stage.take(), QStringList{});
        // Further than 3 s ahead: the cursor jumps, the stage is cleared, skipped items stay unshown.
        d.onPosition(10s);
        QCOMPARE(f.stage.calls, QStringList{u"clear"_qs});
        QCOMPARE(f.stage.take(), QStringList{});
        // After the jump the cursor stands behind 10 s, so two seconds later the comment at 12 s
        // comes as usual.
        d.onPosition(12s);
        QCOMPARE(f.stage.take(), QStringList{u"十二秒"_qs});

        // Offset 2.5 s at 1 s: effective position zero; -1.25 s shows comments earlier.
        d.setOffsetSeconds(2.5);
        QCOMPARE(d.effectivePosition(1s), Micros(0));
        d.setOffsetSeconds(-1.25);
        QCOMPARE(d.effectivePosition(1s), Micros(2'250'000));
        // The hook's position is moved along with the reported one. 18.75 s plus 1.25 s is exactly
        // 20 s, and an item due right at that point must still be shown after the re-sync.
        f.position = 18'750'000us;
        d.setOffsetSeconds(-1.25);
        d.onPosition(18'750'000us);
        QCOMPARE(f.stage.take(), QStringList{u"二十秒"_qs});

        // Off: the cursor stands still; on again, the next report hands over what came due.
        f.position = 0us;
        d.setOffsetSeconds(0);
        // Rewinds the cursor to the first item before the switch goes off, so it has a known place
        // to stand still at.
        d.onSeeked(0us);
        d.setEnabledAndStore(false);
        for (Micros p : {1s, 2s, 3s})
            d.onPosition(p);
        QCOMPARE(f.stage.take(), QStringList{});
        QCOMPARE(d.cursor(), 0);
        d.setEnabledAndStore(true);
        // This is 3.1 s after the seek to zero, more than the jump limit, yet the three items must
        // come. The distance therefore must not be measured from the seek, or they would be
        // skipped.
        d.onPosition(3'100'000us);
        QCOMPARE(f.stage.take(), (QStringList{u"一秒"_qs, u"两秒"_qs, u"顶部三秒"_qs}));

        // Every open starts the cursor from the top and clears the stage; sources stay.
        f.stage.calls.clear();
        // A new open of the same page keeps the loaded sources, so the user need not load them
        // again.
        d.onOpenStarted();
        QCOMPARE(d.cursor(), 0);
        QCOMPARE(f.stage.calls, QStringList{u"clear"_qs});
        QCOMPARE(d.sources().size(), 1);
    }

    void pauseStateIsAppliedOnce()
    {
        Fixture f;
        NetworkDanmakuController &d = *f.danmaku;
        // The fixture has already attached its stage, so it is taken away to test the case without
        // one.
        d.setStage(nullptr);
        d.applyPauseState(true); // no stage yet: only the state moves
        QVERIFY(d.paused());
        d.setStage(&f.stage);
        // The state is already paused, so this call changes nothing. The next ones give resume,
        // nothing and pause, which is the recorded pair. Attaching a stage does not replay the
        // pause either.
        d.applyPauseState(true);
        d.applyPauseState(false);
        d.applyPauseState(false);
        d.applyPauseState(true);
        QCOMPARE(f.stage.calls, (QStringList{u"resume"_qs, u"pause"_qs}));
    }

    void onlineLoad_data()
    {
        // The first column tells a load asked for by the user from an automatic one. The snack is
        // compared as a prefix, and an empty one means that nothing may be shown.
        QTest::addColumn<bool>("user");
        QTest::addColumn<QString>("setup");
        QTest::addColumn<int>("sources");
        QTest::addColumn<QString>("snack");
        QTest::newRow("user, success") << true << "" << 1 << "已加载在线弹幕：1 个来源";
        QTest::newRow("automatic, success, silent") << false << "" << 1 << "";
        QTest::newRow("user, no URLs") << true << "no urls" << 0 << "请先在设置-弹幕中添加在线弹幕源";
        QTest::newRow("automatic, no URLs") << false << "no urls" << 0 << "";
        QTest::newRow("user, all filtered") << true << "block all" << 0 << "未匹配到在线弹幕";
        // Text after the colon depends on the error, so the row holds just the fixed beginning.
        QTest::newRow("user, server fails") << true << "fail" << 0 << "在线弹幕加载失败：";
        QTest::newRow("automatic, server fails") << false << "fail" << 0 << "";
    }
    void onlineLoad()
    {
        QFETCH(bool, user);
        QFETCH(QString, setup);
        QFETCH(int, sources);
        QFETCH(QString, snack);
        Fixture f;
        if (setup == u"no urls")
            await(f.state.danmakuSettings().setDanmakuApiUrls({}));
        // A block word between slashes is a pattern; this one matches any character and so removes
        // every comment that has text.
        if (setup == u"block all")
            await(f.state.danmakuSettings().setDanmakuBlockWords(u"/./"_qs));
        if (setup == u"fail")
            f.danmakuServer.setFault(u"/api/v2/*"_qs, {.status = 500});
        await(f.danmaku->loadOnline(user));
        QCOMPARE(f.danmaku->sources().size(), sources);
        if (snack.isEmpty())
            QCOMPARE(f.snacks, QStringList{});
        else
            QVERIFY2(f.snacks.size() == 1 && f.snacks[0].startsWith(snack), qPrintable(f.snacks.join(u'|')));
        if (sources) {
            QVERIFY(f.danmaku->enabled());
            QCOMPARE(f.danmaku->sourceIndex(), 0);
            // The title and item id of the fixture lead to this demo episode. Equal counts show
            // that nothing was filtered or lost on the way.
            const DemoDanmakuEpisode *episode = f.danmakuServer.episodeForItem(u"201-1-2"_qs);
            QCOMPARE(f.danmaku->sources()[0].items.size(), episode->comments.size());
        }
    }

    void rememberedNameKeepsAnOlderSourceSelected()
    {
        Fixture f;
        f.importSample();
        await(f.state.danmakuSettings().setDanmakuRememberSelectedSource(true));
        // With remembering on, choosing a source stores its name. The following load finds that
        // name among the sources and keeps index 0, although the new source sits at index 1.
        await(f.danmaku->chooseSource(0));
        QCOMPARE(f.state.settings().danmakuLastSelectedSourceName, u"danmaku_sample.xml"_qs);
        await(f.danmaku->loadOnline(true));
        QCOMPARE(f.danmaku->sources().size(), 2);
        QCOMPARE(f.danmaku->sourceIndex(), 0);
        // Without remembering, the newest source is chosen.
        await(f.state.danmakuSettings().setDanmakuRememberSelectedSource(false));
        // The third source is added at index 2 and selected, even though the stored name still
        // fits the first one.
        await(f.danmaku->loadOnline(false));
        QCOMPARE(f.danmaku->sourceIndex(), 2);
    }

    void manualMatch()
    {
        Fixture f(u"Paper Dragons.mkv"_qs);
        // Cancelled: nothing happens.
        await(f.danmaku->manualMatch());
        // The keyword offered to the search is the page title without its suffix. It is offered
        // before the user decides, so it is recorded for a cancelled search too.
        QCOMPARE(f.searchedKeywords, QStringList{u"Paper Dragons"_qs});
        QVERIFY(f.danmaku->sources().isEmpty() && f.snacks.isEmpty());

        // Fetches a real candidate from the demo server, so the match below carries an episode id
        // the server knows.
        const QList<DandanplaySearchCandidate> found =
            await(searchOnlineDanmakuCandidates({f.danmakuServer.baseUrl().toString()}, u"Paper Dragons"_qs, std::nullopt));
        QCOMPARE(found.size(), 1);
        f.candidate = found.first();
        await(f.state.danmakuSettings().setDanmakuRememberSelectedSource(true));
        // A stored name that fits no source must neither block the match nor be overwritten by it:
        // loading alone stores no selection.
        await(f.state.danmakuSettings().setDanmakuLastSelectedSourceName(u"nothing like it"_qs));
        await(f.danmaku->manualMatch());
        // The message joins anime title and episode title, which are the same words for this
        // entry.
        QCOMPARE(f.snacks, QStringList{u"已手动匹配并加载弹幕：Paper Dragons Paper Dragons"_qs});
        QCOMPARE(f.danmaku->sources().size(), 1);
        QCOMPARE(f.state.settings().danmakuLastSelectedSourceName, u"nothing like it"_qs);

        // An episode without comments, then one whose comments the block words remove.
        f.snacks.clear();
        // The demo server has no comments for this id, which leads to the first of the two
        // messages checked below.
        f.candidate->episodeId = 999;
        f.candidate->animeTitle.clear();
        f.candidate->episodeTitle.clear();
        await(f.danmaku->manualMatch());
        await(f.state.danmakuSettings().setDanmakuBlockWords(u"/./"_qs));
        // Back to the real episode, whose comments arrive but are all removed by the pattern. This
        // has a message of its own, and no source is added.
        f.candidate = found.first();
        await(f.danmaku->manualMatch());
        QCOMPARE(f.snacks, (QStringList{u"该条目未返回可用弹幕"_qs, u"弹幕已加载但被过滤规则全部移除"_qs}));
        QCOMPARE(f.danmaku->sources().size(), 1);

        // Without URLs the user is told to add one, even though the search hook would still answer
        // with a candidate.
        await(f.state.danmakuSettings().setDanmakuApiUrls({}));
        f.snacks.clear();
        await(f.danmaku->manualMatch());
        QCOMPARE(f.snacks, QStringList{u"请先在设置-弹幕中添加在线弹幕源"_qs});
    }

    void panelBusyFlagsAndSettings()
    {
        Fixture f;
        DesktopDanmakuPanel panel(*f.danmaku);
        panel.resize(360, 800);
        panel.show();
        QCOMPARE(panel.sourceName()->toolTip(), u"未选择"_qs);
        QVERIFY(!panel.chooseSourceButton()->isEnabled());

        // While the online load runs, both load buttons are off; afterwards they come back.
        f.danmakuServer.setFault(u"/api/v2/*"_qs, {.delayMs = 300, .times = 1});
        // The task starts running when it is called and not when it is awaited, so the busy flag
        // is already set on the next line.
        QCoro::Task<> loading = f.danmaku->loadOnlineFromPanel();
        QVERIFY(f.danmaku->onlineLoading());
        QVERIFY(!panel.onlineButton()->isEnabled());
        QVERIFY(!panel.manualButton()->isEnabled());
        await(std::move(loading));
        QVERIFY(!f.danmaku->onlineLoading());
        QVERIFY(panel.onlineButton()->isEnabled() && panel.manualButton()->isEnabled());
        QVERIFY(panel.chooseSourceButton()->isEnabled());
        QCOMPARE(panel.sourceName()->toolTip(), f.danmaku->selectedName());

        // A lane slider dragged to 57.6: 58 on the page at once, stored when the drag ends.
        f.danmaku->setLaneLimit(NetworkDanmakuController::Lanes::Top, 57.6, false);
        QCOMPARE(f.danmaku->topMaxLines(), 58);
        QCOMPARE(f.state.settings().danmakuTopMaxLines, 30);
        f.danmaku->setLaneLimit(NetworkDanmakuController::Lanes::Top, 57.6, true);
        QTRY_COMPARE(f.state.settings().danmakuTopMaxLines, 58);
        QCOMPARE(panel.laneSlider(1)->value(), 58.0);

        // The offset is shown clamped, labelled to one decimal, and never stored.
        f.danmaku->setOffsetSeconds(12.34);
        QCOMPARE(panel.offsetSlider()->value(), 10.0);
        QCOMPARE(panel.offsetLabel()->text(), u"12.3s"_qs);
        QTest::mouseClick(panel.offsetReset(), Qt::LeftButton);
        QCOMPARE(f.danmaku->offsetSeconds(), 0.0);

        // The enable switch stores the setting for the next page.
        panel.enabledSwitch()->click();
        QVERIFY(!f.danmaku->enabled());
        QTRY_VERIFY(!f.state.settings().danmakuEnabled);
    }

    // The panel opened from its chip on a shown page whose comments came from the online source:
    // the source's name is cut with an ellipsis only where the row has no room for it.
    void panelShowsTheSourceNameAsFarAsItFits()
    {
        // Static, so it is started on first use and kept until the program ends.
        static DemoMediaServer media;
        Fixture f;
        f.state.setActiveServerInfo(ActiveServerInfo{media.serverId(), MediaServerType::Emby, media.serverName(),
                                                     media.baseUrl().toString(), media.issueToken(), media.userId()});
        Navigator navigator{new QWidget};
        navigator.resize(1280, 800);
        navigator.show();
        // The label's width is what this test is about, so the window must really be on screen and
        // laid out.
        QVERIFY(QTest::qWaitForWindowExposed(&navigator));
        ManualClock clock;
        PlayNetworkController::Options options;
        options.clock = &clock;
        options.outputs = PlayerOutputs{.renderVideo = false, .audio = false};
        PlayNetworkPageArgs args;
        args.itemId = u"201-1-2"_qs;
        args.title = u"Fog Signals"_qs;
        // The task ends when the page is left. It has already run far enough to push the page,
        // which is why the page is on top right after the call.
        QCoro::Task<QVariant> playing = PlayNetworkPage::open(navigator, f.state, args, {}, options);
        auto *page = qobject_cast<PlayNetworkPage *>(navigator.top());
        QVERIFY(page);
        // Covers the item lookup as well as the search and download of comments, hence the long
        // limit.
        QTRY_VERIFY_WITH_TIMEOUT(!page->controller().danmaku().sources().isEmpty(), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(page->controller().playerReady() && !page->controller().loading(), 30000);
        // The chip sits in the control bar; hovering keeps the bar shown so that the chip can be
        // clicked.
        page->chrome().setBarHover(true, false);
        auto *chip = page->chromeView()->findChild<QAbstractButton *>(u"danmakuChip"_qs);
        QVERIFY(chip);
        QTRY_VERIFY(chip->isVisible());
        QTest::mouseClick(chip, Qt::LeftButton);
        DesktopDanmakuPanel *panel = nullptr;
        QTRY_VERIFY((panel = page->findChild<DesktopDanmakuPanel *>()) && panel->isVisible());
        auto *name = panel->findChild<QLabel *>(u"danmakuSourceName"_qs);
        QVERIFY(name);
        const QString full = page->controller().danmaku().selectedName();
        QVERIFY(full.startsWith(u"online("));
        QTRY_VERIFY(name->width() > 100);
        // A function and not a fixed value, because the width may still change during layout and
        // each try must compare with the current one.
        const auto expected = [&] { return name->fontMetrics().elidedText(full, Qt::ElideRight, name->width()); };
        QTRY_COMPARE(name->text(), expected());
        // Fonts differ between machines, so both outcomes are allowed: the full name if it fits,
        // otherwise a cut one that still shows more than 12 characters.
        if (name->fontMetrics().horizontalAdvance(full) <= name->width())
            QCOMPARE(name->text(), full);
        else
            QVERIFY(name->text().size() > 12);
        QVERIFY(navigator.maybePop());
        // Leaving the page finishes the task. It is awaited so that the page's coroutine is done
        // before clock and navigator are destroyed.
        await(std::move(playing));
    }

    // The panel's on/off rows are the kit's switches; a click on each stores its setting.
    void panelSwitchesStoreTheirSettings_data()
    {
        QTest::addColumn<QString>("label");
        // Index into the array of stored values that the test builds, so its order and these
        // numbers must stay in step.
        QTest::addColumn<int>("setting");
        QTest::newRow("enabled") << u"启用弹幕"_qs << 0;
        QTest::newRow("bold") << u"设置为粗体"_qs << 1;
        QTest::newRow("merge") << u"合并重复弹幕"_qs << 2;
        QTest::newRow("overlap") << u"防止弹幕重叠"_qs << 3;
    }
    void panelSwitchesStoreTheirSettings()
    {
        QFETCH(QString, label);
        QFETCH(int, setting);
        Fixture f;
        DesktopDanmakuPanel panel(*f.danmaku);
        panel.resize(360, 800);
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        // Reads the state anew on each call, so the same function gives the value before the click
        // and the one polled afterwards.
        const auto stored = [&] {
            const AppSettings &s = f.state.settings();
            const bool values[] = {s.danmakuEnabled, s.danmakuBold, s.danmakuMergeDuplicates, s.danmakuPreventOverlap};
            return values[setting];
        };
        Switch *toggle = nullptr;
        // Searching among Switch widgets by label makes the test fail if a row is built from
        // another kind of widget.
        for (Switch *s : panel.findChildren<Switch *>())
            if (s->text() == label)
                toggle = s;
        QVERIFY2(toggle, qPrintable(label + u" is not a switch"_qs));
        const bool before = stored();
        QCOMPARE(toggle->isChecked(), before);
        // Aims at the middle of the track at the left end and not at the widget's centre, which
        // may lie elsewhere in a wide row.
        QTest::mouseClick(toggle, Qt::LeftButton, {}, QPoint(Switch::trackWidth / 2, toggle->height() / 2));
        QTRY_COMPARE(stored(), !before);
        QCOMPARE(toggle->isChecked(), !before);
    }

    // The page is left while the item lookup of a load runs; the lookup then answers or fails.
    // The load ends without touching the page, and nothing is searched or loaded.
    void leftWhileTheLookupRuns_data()
    {
        QTest::addColumn<bool>("manual");
        QTest::addColumn<bool>("fails");
        QTest::newRow("automatic load, the lookup fails") << false << true;
        QTest::newRow("automatic load, the lookup answers") << false << false;
        QTest::newRow("manual match, the lookup fails") << true << true;
        QTest::newRow("manual match, the lookup answers") << true << false;
    }
    void leftWhileTheLookupRuns()
    {
        QFETCH(bool, manual);
        QFETCH(bool, fails);
        // No video is played here, so the demo clips are not made.
        DemoMediaServer media{DemoMediaServerOptions{.makeClips = false}};
        // The resolver is needed before the fixture exists. It captures this pointer by reference,
        // so it must not be called until the pointer is set just below.
        AppState *state = nullptr;
        Fixture f(u"Fog Signals"_qs, [&state] { return resolveServerAccess(*state); });
        state = &f.state;
        f.state.setActiveServerInfo(ActiveServerInfo{media.serverId(), MediaServerType::Emby, media.serverName(),
                                                     media.baseUrl().toString(), media.issueToken(), media.userId()});
        // The lookup is held by the server until the page has gone. A body cut off makes it throw,
        // as a dropped connection does.
        media.setFault(u"/Users/*/Items/201-1-2"_qs, {.malformedBody = fails, .held = true});
        // Either task runs at once up to the held lookup and is suspended there.
        QCoro::Task<> loading = manual ? f.danmaku->manualMatch() : f.danmaku->loadOnline(true);
        // Destroying the controller earlier could hit the load before its request went out, and
        // the case would not be tested.
        QTRY_VERIFY(!media.requestsTo(u"/Users/*/Items/201-1-2"_qs).isEmpty());
        // The coroutine is still suspended and resumes after its controller is gone. It must
        // notice that before it uses any member.
        f.danmaku.reset(); // the page goes
        media.releaseHeld();
        // The task must end normally even when the lookup throws; an exception let through would
        // surface here.
        await(std::move(loading));
        QVERIFY(f.searchedKeywords.isEmpty());
        QVERIFY(f.snacks.isEmpty());
        // Neither an online search nor a comment download may follow the lookup, whichever way it
        // ends.
        QVERIFY(f.danmakuServer.requests().isEmpty());
    }

    // Playing a demo episode in the page shows its comments on the stage, in time.
    void pagePlaysAnEpisodeWithItsComments()
    {
        static DemoMediaServer media;
        Fixture f;
        f.state.setActiveServerInfo(ActiveServerInfo{media.serverId(), MediaServerType::Emby, media.serverName(),
                                                     media.baseUrl().toString(), media.issueToken(), media.userId()});
        ManualClock clock;
        PlayNetworkController::Options options;
        options.clock = &clock;
        options.outputs = PlayerOutputs{.renderVideo = false, .audio = false};
        PlayNetworkPageArgs args;
        args.itemId = u"201-1-2"_qs;
        args.title = u"Fog Signals"_qs;
        // The controller is used without its widget, so the stage has to be attached by hand.
        PlayNetworkController page(args, f.state, options);
        RecordingStage stage;
        // Attached before start, so that the first comments are not missed.
        page.danmaku().setStage(&stage);
        page.start();
        QTRY_VERIFY_WITH_TIMEOUT(!page.danmaku().sources().isEmpty(), 30000);
        // The source's name carries the matched episode, here the second one, which shows that the
        // lookup led to the right entry.
        QVERIFY2(page.danmaku().selectedName().contains(u"第2话"_qs), qPrintable(page.danmaku().selectedName()));
        // Playback has to get past 4 s by itself, so the comments are driven by the player's own
        // position reports and not by calls from the test.
        QTRY_VERIFY_WITH_TIMEOUT(page.lastPosition() > 4s, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(!stage.emitted.isEmpty(), 10000);
        QVERIFY(page.danmaku().cursor() > 0);
        // Ends playback explicitly before the local objects are destroyed.
        page.dispose();
    }
};

// Widgets are created in these tests, so the generated main has to set up a GUI application.
QTEST_MAIN(TestNetworkDanmaku)
#include "tst_network_danmaku.moc"
