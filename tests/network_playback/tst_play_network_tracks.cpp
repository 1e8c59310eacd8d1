/*
 * Drives the network playback page's controllers, side panels and sheets against a demo media
 * server and a real libmpv. Each test except initTestCase() builds a Fixture, which resets what
 * the shared server remembers. Tests that need playback then call opened(), which starts a
 * controller and waits for its open to end; the others build a controller without start() or call
 * static functions. Results are read at three ends: the controllers' own state, libmpv's
 * properties and the requests the server recorded. libmpv and the server answer later than the
 * call that triggers them, so many checks poll with QTRY macros instead of comparing once.
 */
#include "await.h"
#include "demo_media_server.h"
#include "fake_http_server.h"
#include "manual_clock.h"
#include "temp_app_dirs.h"

#include "app/pages/network_playback/audio_side_panel.h"
#include "app/pages/network_playback/desktop_chrome_controller.h"
#include "app/pages/network_playback/episode_list_row.h"
#include "app/pages/network_playback/episode_picker_controller.h"
#include "app/pages/network_playback/episode_side_panel.h"
#include "app/pages/network_playback/media_versions_controller.h"
#include "app/pages/network_playback/network_tracks_controller.h"
#include "app/pages/network_playback/next_episode_preloader.h"
#include "app/pages/network_playback/network_playback_reports.h"
#include "app/pages/network_playback/network_playback_server.h"
#include "app/pages/network_playback/play_network_controller.h"
#include "app/pages/network_playback/playback_chrome_button.h"
#include "app/pages/network_playback/playback_routes_controller.h"
#include "app/pages/network_playback/subtitle_side_panel.h"
#include "app/pages/network_playback/track_sheets.h"
#include "core/secret_store.h"
#include "core/settings_store.h"
#include "player/mpv_player.h"
#include "player/preload/stream_preload_service.h"
#include "state/active_server_info.h"
#include "state/app_state.h"
#include "ui/components/material_icons.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QSignalSpy>
#include <QTest>
#include <QUrlQuery>

using namespace tavimo;
using namespace tavimo::test;
using namespace std::chrono_literals;
using Micros = std::chrono::microseconds;

namespace {

// Neither video nor audio goes out, so the player decodes the clips without needing a render
// window or a sound device.
constexpr PlayerOutputs headless{.renderVideo = false, .audio = false};
const QString movie = QStringLiteral("101");

// Built on first use and shared by all tests of the run. Recorded requests, faults and user data
// therefore survive from one test to the next until the Fixture constructor clears them.
DemoMediaServer &demo()
{
    static DemoMediaServer server;
    return server;
}

// Member order matters: store needs the path from dirs, state is built from store and secrets, and
// preload from clock. Members are built top down and destroyed bottom up, so moving one above what
// it uses breaks it. Declare the controller from opened() after the Fixture, so that it goes
// first.
struct Fixture
{
    TempAppDirs dirs;
    SettingsStore store{dirs.root() + u"/settings.json"};
    InMemorySecretStore secrets;
    AppState state{store, secrets};
    ManualClock clock;
    StreamPreloadService preload{clock};

    // savedServer: a stored profile (routes change it) instead of a bare active server.
    explicit Fixture(bool savedServer = false)
    {
        // A page of the previous test may still be sending its stop reports: their answers must not
        // land on the user data set below.
        await(NetworkPlaybackReports::waitForStopReports(60s));
        // Cleared only after the wait above; otherwise a late stop report of the previous page
        // could turn up among this test's requests.
        demo().clearRequests();
        demo().clearFaults();
        // These are the items the tests play through opened(). Playing one leaves user data on the
        // server that would change how the next test starts, so a test that plays another item
        // needs its id here.
        for (const QString &id : {movie, u"201-1-3"_qs, u"201-1-2"_qs})
            demo().library().setUserData(id, {});
        await(state.loadFromStorage());
        if (savedServer) {
            // This branch signs in with user name and password, while the other puts a token
            // issued by the demo server straight into the state.
            await(state.serverSessions().addServer({}, demo().baseUrl().toString(), {}, demo().password(), {}, {}, u"http"_qs,
                                  demo().username()));
        } else {
            state.setActiveServerInfo(ActiveServerInfo{demo().serverId(), MediaServerType::Emby, demo().serverName(),
                                                       demo().baseUrl().toString(), demo().issueToken(), demo().userId()});
        }
    }

    // Builds and starts a controller on this fixture's clock and preload service, and hands it to
    // the caller. An empty item id becomes the movie, and the title is always replaced. The wait
    // ends when loading and opening are both over, whether the open worked or not, so callers
    // check error() themselves.
    std::unique_ptr<PlayNetworkController> opened(PlayNetworkPageArgs args = {})
    {
        if (args.itemId.isEmpty())
            args.itemId = movie;
        args.title = u"Demo"_qs;
        PlayNetworkController::Options options;
        options.clock = &clock;
        options.outputs = headless;
        options.preload = &preload;
        auto c = std::make_unique<PlayNetworkController>(std::move(args), state, options);
        c->start();
        // QTRY_VERIFY leaves the enclosing function with a plain return, which doesn't compile in
        // one that returns a pointer, so it gets a void lambda of its own. On a timeout only the
        // lambda is left: the failure is recorded and the controller is still returned.
        [&] { QTRY_VERIFY_WITH_TIMEOUT(!c->loading() && !c->openRunning(), 60000); }();
        return c;
    }
};

QString mpvProperty(PlayNetworkController &c, const QString &name)
{
    return c.playerService().player()->propertyString(name).value_or(QString());
}

// The first track with this title wins, and a track without a title counts as having an empty one.
// The result is a copy, so it stays usable after the track list has been rebuilt.
std::optional<PageTrack> subtitleTitled(PlayNetworkController &c, const QString &title)
{
    for (const PageTrack &t : c.tracks().tracks().subtitle)
        if (t.title.value_or(QString()) == title)
            return t;
    return std::nullopt;
}

// The dialog the sheet opens, found once it is shown.
QDialog *shownDialog(SubtitleTracksSheet &sheet, const QString &name)
{
    QDialog *dialog = nullptr;
    // qWaitFor() runs the event loop between tries, which lets the sheet get as far as showing its
    // dialog. If none appears before its default timeout, the result is null and the callers must
    // check it.
    QTest::qWaitFor([&] {
        // Only a visible dialog counts, because one that was answered earlier may still be a child
        // of the sheet under the same name.
        for (QDialog *d : sheet.findChildren<QDialog *>(name))
            if (d->isVisible())
                dialog = d;
        return dialog != nullptr;
    });
    return dialog;
}

// Opens the delay dialog through the sheet and answers it with clicks: the text typed over the
// pre-filled value and "确定", or "取消" when the text is null. Returns the pre-filled value.
QString answerDelayDialog(SubtitleTracksSheet &sheet, const QString &text)
{
    // A QCoro task starts running when it is called, so the dialog comes up while the task is
    // merely held here. Awaiting it at this point would hang, as the clicks that end the dialog
    // come further down.
    QCoro::Task<> editing = sheet.editSubtitleDelay();
    QDialog *dialog = shownDialog(sheet, u"subtitleDelayDialog"_qs);
    if (!dialog)
        return u"<no dialog>"_qs;
    auto *field = dialog->findChild<QLineEdit *>(u"subtitleDelayField"_qs);
    const QString prefilled = field->text();
    // Null and empty differ here: null cancels, while an empty text types nothing and confirms the
    // pre-filled value.
    if (!text.isNull()) {
        // With everything selected, the first key typed replaces the old value instead of adding
        // to it.
        field->selectAll();
        QTest::keyClicks(field, text);
    }
    QTest::mouseClick(dialog->findChild<QPushButton *>(text.isNull() ? u"cancelButton"_qs : u"okButton"_qs),
                      Qt::LeftButton);
    // Waits until the sheet has dealt with the answer, so the caller can check the new delay right
    // away.
    await(std::move(editing), 10000);
    return prefilled;
}

// Opens the ASS choice through the sheet and clicks the named row, or dismisses it with Escape.
void answerAssDialog(SubtitleTracksSheet &sheet, const QString &row)
{
    // Held and awaited only after the click, for the same reason as in answerDelayDialog().
    QCoro::Task<> picking = sheet.pickAssOverride();
    QDialog *dialog = shownDialog(sheet, u"assOverrideDialog"_qs);
    QVERIFY(dialog);
    // The row is the object name of its button, for example "Force"; a null string stands for
    // dismissing the dialog.
    if (row.isNull())
        QTest::keyClick(dialog, Qt::Key_Escape);
    else
        QTest::mouseClick(dialog->findChild<QPushButton *>(row), Qt::LeftButton);
    await(std::move(picking), 10000);
}

} // namespace

// Tracks, versions, routes and episodes of the network page against the demo server's real clips
// (two versions, two audio tracks, an embedded and an external subtitle) in a real libmpv.
class TestPlayNetworkTracks : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // Runs once before the tests. When this function fails, Qt Test skips them all, so an
        // absent clip gives one clear failure rather than a failed open in each test.
        MpvPlayer::ensureInitialized();
        QVERIFY(!demo().clipPath1080().isEmpty());
    }

    // Follows the track choice from the caller's stream indexes to libmpv and back. Two numberings
    // are in play: the server's stream index in selection() and the player's track id in
    // currentSubtitleId() and currentAudioId(). Many checks here are about how one maps to the
    // other.
    void serverSubtitleSelectedAndStyleApplied()
    {
        Fixture f;
        PlayNetworkPageArgs args;
        args.audioStreamIndex = 2;
        args.subtitleStreamIndex = 4;
        auto c = f.opened(args);
        QVERIFY2(!c->error(), qPrintable(c->error().value_or(QString())));
        NetworkTracksController &tracks = c->tracks();

        // The external stream was fetched with the token on the server's own origin and selected.
        const auto fetched = demo().requestsTo(u"/Videos/101/*/Subtitles/4/*"_qs);
        QCOMPARE(fetched.size(), 1);
        QVERIFY(!fetched.first().queryValue(u"api_key"_qs).isEmpty());
        QVERIFY(tracks.initialSubtitleApplied());
        // Kept as a copy, since the track is chosen again twice further down after other entries
        // have been active.
        const std::optional<PageTrack> english = subtitleTitled(*c, u"English (SRT)"_qs);
        QVERIFY(english);
        QCOMPARE(tracks.currentSubtitleId().value_or(QString()), english->id);
        // The player's audio ids are compared with the page's audio index.
        QCOMPARE(tracks.currentAudioId().value_or(QString()), u"2"_qs);

        // Style changes reach libmpv at once.
        tracks.setSubtitleDelaySeconds(-1.25);
        tracks.setSubtitlePosition(25);
        tracks.setSubtitleBold(true);
        tracks.setSubtitleAssOverride(true);
        // Only the delay is polled. The properties below are read once, so they must have reached
        // libmpv by the time the delay has.
        QTRY_COMPARE(mpvProperty(*c, u"sub-delay"_qs).toDouble(), -1.25);
        // The page's position and libmpv's margin use different scales: 25 on the page arrives as
        // 100 here. Border size and font size have no setter call in this test, yet they are
        // expected at 2.2 and 32.
        QCOMPARE(mpvProperty(*c, u"sub-margin-y"_qs), u"100"_qs);
        QCOMPARE(mpvProperty(*c, u"sub-border-size"_qs).toDouble(), 2.2);
        QCOMPARE(mpvProperty(*c, u"sub-bold"_qs), u"yes"_qs);
        QCOMPARE(mpvProperty(*c, u"sub-ass-override"_qs), u"force"_qs);
        QCOMPARE(mpvProperty(*c, u"sub-font-size"_qs).toDouble(), 32.0);

        // The choice rule: the external track maps back to its server index, "no" to -1, "auto"
        // to none; the embedded one's title differs from the server's display title (3 points).
        tracks.chooseSubtitle(PageTrack::noTrack());
        QCOMPARE(c->selection().subtitleStreamIndex, std::optional<int>(-1));
        QCOMPARE(tracks.currentSubtitleId().value_or(QString()), u"no"_qs);
        tracks.chooseSubtitle(*english);
        QCOMPARE(c->selection().subtitleStreamIndex, std::optional<int>(4));
        QCOMPARE(tracks.currentSubtitleId().value_or(QString()), english->id);
        const std::optional<PageTrack> embedded = subtitleTitled(*c, u"简体中文"_qs);
        QVERIFY(embedded);
        tracks.chooseSubtitle(*embedded);
        QCOMPARE(c->selection().subtitleStreamIndex, std::nullopt);
        tracks.chooseSubtitle(PageTrack::autoTrack());
        QCOMPARE(c->selection().subtitleStreamIndex, std::nullopt);

        // A file from disk joins the list; the panel keeps the page's index.
        tracks.chooseSubtitle(*english);
        // Choosing the English track again has put index 4 back, which the automatic entry had
        // cleared. Without that, the later check that adding a file keeps the index would have
        // nothing to keep.
        const QString path = f.dirs.root() + u"/local.srt";
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("1\n00:00:00,000 --> 00:00:20,000\nlocal line\n");
        // Closing writes the buffered text to disk; libmpv opens the file by its path and needs to
        // find the line there.
        file.close();
        const qsizetype before = tracks.tracks().subtitle.size();
        // The blanks in front are deliberate: the path must be trimmed before it is used.
        await(tracks.addSubtitleFile(u"  "_qs + path));
        QCOMPARE(tracks.tracks().subtitle.size(), before + 1);
        QVERIFY(subtitleTitled(*c, u"local.srt"_qs));
        QCOMPARE(c->selection().subtitleStreamIndex, std::optional<int>(4));

        // Created after the successful add, so it counts just the two calls that fail. A blank
        // path and a file that doesn't exist give different messages, and both calls return
        // normally instead of throwing.
        QSignalSpy snacks(c.get(), &PlayNetworkController::snackBar);
        await(tracks.addSubtitleFile(u" "_qs));
        await(tracks.addSubtitleFile(f.dirs.root() + u"/missing.srt"));
        QCOMPARE(snacks.size(), 2);
        QCOMPARE(snacks.at(0).at(0).toString(), u"无法读取字幕文件路径"_qs);
        QVERIFY(snacks.at(1).at(0).toString().startsWith(u"添加字幕失败："));
    }

    // Works the same track and style settings through the widgets. The two surfaces differ in
    // timing: a side panel switch reaches libmpv at once, while the sheet's bold switch changes
    // the page's setting first and waits for the next sending.
    void desktopPanelsAndTouchSheets()
    {
        Fixture f;
        PlayNetworkPageArgs args;
        args.subtitleStreamIndex = 4;
        args.audioStreamIndex = 2;
        auto c = f.opened(args);
        QVERIFY2(!c->error(), qPrintable(c->error().value_or(QString())));
        NetworkTracksController &tracks = c->tracks();

        // The desktop panels: style controls reach libmpv at once; with subtitles off both "关闭"
        // and the player's "no" row are marked; an audio row leaves the page's audio index alone.
        {
            SubtitleSidePanel subtitles(*c);
            // The rows and switches are looked up by object name, so the panel has to be rendered
            // before they can be found. It is never shown, as click() works on a hidden button
            // too.
            subtitles.render();
            subtitles.findChild<QCheckBox *>(u"subtitleBold"_qs)->click();
            QCOMPARE(mpvProperty(*c, u"sub-bold"_qs), u"yes"_qs);
            subtitles.findChild<QCheckBox *>(u"subtitleAssOverride"_qs)->click();
            QCOMPARE(mpvProperty(*c, u"sub-ass-override"_qs), u"force"_qs);
            subtitles.findChild<PlaybackChromeButton *>(u"subtitleRow_off"_qs)->click();
            QCOMPARE(c->selection().subtitleStreamIndex, std::optional<int>(-1));
            subtitles.render(); // the chrome repaints the open panel on every change
            // Widgets dropped by a repaint with deleteLater() go away only when this event is
            // handled. Handling it now keeps findChild() from returning a row of the previous
            // painting.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QVERIFY(subtitles.findChild<PlaybackChromeButton *>(u"subtitleRow_off"_qs)->active());
            QVERIFY(subtitles.findChild<PlaybackChromeButton *>(u"subtitleRow_no"_qs)->active());
            AudioSidePanel audio(*c);
            audio.render();
            QVERIFY(audio.findChild<PlaybackChromeButton *>(u"audioRow_2"_qs)->active());
            audio.findChild<PlaybackChromeButton *>(u"audioRow_1"_qs)->click();
            QTRY_COMPARE(tracks.currentAudioId().value_or(QString()), u"1"_qs);
            QCOMPARE(c->selection().audioStreamIndex, std::optional<int>(2));
            // Goes back to audio 2, normal weight and no forced style, because the sheet checks
            // below start from there: bold has to read "no" after the switch is clicked, and audio
            // row 2 has to be the marked one.
            tracks.chooseAudio(PageTrack{u"2"_qs, {}, {}, {}, false});
            tracks.setSubtitleBold(false);
            tracks.setSubtitleAssOverride(false);
            QTRY_COMPARE(tracks.currentAudioId().value_or(QString()), u"2"_qs);
        }
        QWidget host;
        host.resize(800, 600);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        QString file;
        SubtitleTracksSheet::Dialogs dialogs;
        // Replaces the system file dialog. The variable is captured by reference, so the path
        // assigned further down is what the sheet gets when it asks.
        dialogs.pickFile = [&](QWidget *) { return file; };
        SubtitleTracksSheet sheet(*c, &host, dialogs);

        // The track list starts expanded and folds away.
        QVERIFY(sheet.tracksExpanded());
        QVERIFY(sheet.button(u"subtitleSheetRow_off"_qs));
        sheet.expandButton()->click();
        // While the list is folded, button() finds no row at all, so code holding on to a row
        // button must look it up again after unfolding.
        QVERIFY(!sheet.button(u"subtitleSheetRow_off"_qs));
        sheet.expandButton()->click();
        QVERIFY(sheet.button(u"subtitleSheetRow_off"_qs));
        sheet.button(u"subtitleSheetRow_off"_qs)->click();
        QCOMPARE(c->selection().subtitleStreamIndex, std::optional<int>(-1));

        // Delay steps are sent at once; a typed value with a comma changes nothing.
        sheet.button(u"subtitleDelayMinus"_qs)->click();
        QCOMPARE(sheet.delayText()->text(), u"-0.1s"_qs);
        QTRY_COMPARE(mpvProperty(*c, u"sub-delay"_qs).toDouble(), -0.1);
        // "1,5" is refused as a whole, not read as 1 or 15, and the delay stays at -0.1.
        QCOMPARE(answerDelayDialog(sheet, u"1,5"_qs), u"-0.1"_qs); // pre-filled with the delay
        QCOMPARE(tracks.subtitleDelaySeconds(), -0.1);
        // Blanks around the number are accepted, and 75 is cut to the upper limit of 60. The plus
        // button respects the same limit: one more step from 60 stays at 60.
        answerDelayDialog(sheet, u" 75 "_qs);
        QCOMPARE(tracks.subtitleDelaySeconds(), 60.0);
        sheet.button(u"subtitleDelayPlus"_qs)->click();
        QCOMPARE(tracks.subtitleDelaySeconds(), 60.0);
        answerDelayDialog(sheet, QString()); // cancelled
        QCOMPARE(tracks.subtitleDelaySeconds(), 60.0);

        // Size, position and weight wait for the next sending of the options.
        QTRY_COMPARE(mpvProperty(*c, u"sub-delay"_qs).toDouble(), 60.0);
        // The wait for 60 above lets the last sending finish first. One still on its way could
        // carry the new weight along, and the check for "no" would fail.
        sheet.boldSwitch()->click();
        QVERIFY(tracks.subtitleBold());
        QCOMPARE(mpvProperty(*c, u"sub-bold"_qs), u"no"_qs);
        // Resetting the delay sends the options again, and this sending takes the waiting bold
        // setting with it.
        sheet.button(u"subtitleDelayResetSheet"_qs)->click();
        QCOMPARE(tracks.subtitleDelaySeconds(), 0.0);
        QTRY_COMPARE(mpvProperty(*c, u"sub-bold"_qs), u"yes"_qs);

        // The ASS choice applies at once; dismissing it changes nothing.
        answerAssDialog(sheet, u"Force"_qs);
        QCOMPARE(sheet.assOverrideText()->text(), u"Force"_qs);
        QTRY_COMPARE(mpvProperty(*c, u"sub-ass-override"_qs), u"force"_qs);
        answerAssDialog(sheet, QString()); // dismissed
        QVERIFY(tracks.subtitleAssOverride());

        // A file added here leaves the choice to the player: the page's index goes.
        c->selection().subtitleStreamIndex = 4;
        // Index 4 was set by hand just above, because the "off" row had left -1 and the sheet is
        // expected to clear a real index. From here on the replaced file dialog returns this path.
        file = f.dirs.root() + u"/sheet.srt";
        QFile srt(file);
        QVERIFY(srt.open(QIODevice::WriteOnly));
        srt.write("1\n00:00:00,000 --> 00:00:20,000\nsheet line\n");
        srt.close();
        await(sheet.pickAndAddSubtitle());
        QVERIFY(subtitleTitled(*c, u"sheet.srt"_qs));
        // This differs from calling addSubtitleFile() directly, which keeps the index as the first
        // test shows.
        QCOMPARE(c->selection().subtitleStreamIndex, std::nullopt);
        QVERIFY(sheet.button(u"subtitleSheetRow_"_qs + subtitleTitled(*c, u"sheet.srt"_qs)->id));

        // The audio sheet lists the entries as they were at opening; a tap closes it and selects,
        // leaving the page's audio index alone.
        AudioTracksSheet audio(*c, &host);
        QCOMPARE(audio.entries(), tracks.tracks().audio);
        // Rows are named after the player's track id, so audioSheetRow_1 selects the track with id
        // "1".
        QPushButton *chinese = audio.findChild<QPushButton *>(u"audioSheetRow_1"_qs);
        QVERIFY(chinese);
        QCOMPARE(MaterialIcons::nameOf(audio.findChild<QPushButton *>(u"audioSheetRow_2"_qs)), u"radio_button_checked"_qs);
        audio.show();
        chinese->click();
        // The sheet is closed by the time click() returns, but the player reports its new track
        // later, hence the polling below.
        QVERIFY(!audio.isVisible());
        QTRY_COMPARE(tracks.currentAudioId().value_or(QString()), u"1"_qs);
        QCOMPARE(c->selection().audioStreamIndex, std::optional<int>(2));
    }

    // Switching subtitles off by index doesn't keep the external ones from being loaded. They are
    // in the list for a later choice, and the player stays on "no".
    void subtitlesOffByIndexAddsEverythingAsAuto()
    {
        Fixture f;
        PlayNetworkPageArgs args;
        args.subtitleStreamIndex = -1;
        auto c = f.opened(args);
        QVERIFY(subtitleTitled(*c, u"English (SRT)"_qs));
        QCOMPARE(c->tracks().currentSubtitleId().value_or(QString()), u"no"_qs);
    }

    // Covers where the first tracks come from when the caller names none: the series memory is
    // asked before the language preferences. Each value has to be stored before opened(), since
    // that is when the choice is made.
    void initialTracksFromPreferencesAndSeriesMemory()
    {
        {
            // No index from the caller or the series: the language preferences choose.
            Fixture f;
            await(f.state.playbackSettings().setPreferredAudioLang(u"eng"_qs));
            // The odd spelling is deliberate: blanks and capitals must not matter for the value
            // that turns subtitles off.
            await(f.state.playbackSettings().setPreferredSubtitleLang(u" OFF "_qs));
            auto c = f.opened();
            QVERIFY2(!c->error(), qPrintable(c->error().value_or(QString())));
            QTRY_COMPARE(c->tracks().currentAudioId().value_or(QString()), u"2"_qs);
            QTRY_COMPARE(c->tracks().currentSubtitleId().value_or(QString()), u"no"_qs);
        }
        {
            // The series memory fills the indexes the caller leaves out and outranks the preferences.
            Fixture f;
            // Set so that the two sources disagree: the memory asks for stream 2 and has to win
            // over the language.
            await(f.state.playbackSettings().setPreferredAudioLang(u"chi"_qs));
            await(f.state.seriesOverrides().setSeriesAudioStreamIndex(2, demo().serverId(), u"201"_qs));
            await(f.state.seriesOverrides().setSeriesSubtitleStreamIndex(-1, demo().serverId(), u"201"_qs));
            PlayNetworkPageArgs args;
            args.itemId = u"201-1-2"_qs;
            args.seriesId = u"201"_qs;
            auto c = f.opened(args);
            QVERIFY2(!c->error(), qPrintable(c->error().value_or(QString())));
            // The remembered values must appear in the page's selection as well, as if the caller
            // had passed them, and not just in the player.
            QCOMPARE(c->selection().audioStreamIndex, std::optional<int>(2));
            QCOMPARE(c->selection().subtitleStreamIndex, std::optional<int>(-1));
            QTRY_COMPARE(c->tracks().currentAudioId().value_or(QString()), u"2"_qs);
            QTRY_COMPARE(c->tracks().currentSubtitleId().value_or(QString()), u"no"_qs);
        }
    }

    // Switches from the 1080p source to the 720p one during playback. This opens the item again,
    // so the position has to be carried over, while the chosen stream indexes are dropped.
    void versionSwitchKeepsThePosition()
    {
        Fixture f;
        PlayNetworkPageArgs args;
        args.itemId = u"201-1-2"_qs;
        args.seriesId = u"201"_qs;
        args.audioStreamIndex = 2;
        args.subtitleStreamIndex = 4;
        auto c = f.opened(args);
        QVERIFY2(!c->error(), qPrintable(c->error().value_or(QString())));
        QVERIFY(c->mediaSourceId().value_or(QString()).endsWith(u"_1080p"));
        // Playback must be well past the start. With more than 3 s on the clock, the later check
        // asks for more than 2 s, which a new open that began at zero would not show straight
        // away.
        QTRY_VERIFY_WITH_TIMEOUT(c->lastPosition() > 3s, 20000);
        const Micros before = c->lastPosition();
        MediaVersionsController &versions = c->versions();
        QCOMPARE(MediaVersionsController::sortedByQuality(c->selection().mediaSources).size(), 2);

        // The id is passed with blanks around it, and the comparison below expects it trimmed.
        await(versions.switchToSource(u" 201-1-2_720p "_qs, c->selection().mediaSources), 60000);
        QVERIFY2(!c->error(), qPrintable(c->error().value_or(QString())));
        QCOMPARE(c->mediaSourceId().value_or(QString()), u"201-1-2_720p"_qs);
        // A stream index counts the streams of one source and may mean another track in the next,
        // so both are cleared instead of carried over.
        QCOMPARE(c->selection().subtitleStreamIndex, std::nullopt);
        QCOMPARE(c->selection().audioStreamIndex, std::nullopt);
        QVERIFY(!c->selection().skipHistoryResumeOnce);
        QVERIFY(c->playerService().position() >= before - 1s);
        // The choice is also remembered for the series; with two sources, 1 is the value kept for
        // the 720p one.
        QCOMPARE(f.state.seriesOverrides().seriesMediaSourceIndex(demo().serverId(), u"201"_qs), std::optional<int>(1));
        const auto streams = demo().requestsTo(u"/Videos/201-1-2/stream*"_qs);
        // The last request counts, because the first open has already asked for the 1080p stream.
        QCOMPARE(streams.last().queryValue(u"MediaSourceId"_qs), u"201-1-2_720p"_qs);

        // The one playing is no switch.
        const int opens = c->openCount();
        await(versions.switchToSource(u"201-1-2_720p"_qs, c->selection().mediaSources));
        // Reopening the same source would leave the same id behind, so only the open counter can
        // show that nothing was done.
        QCOMPARE(c->openCount(), opens);
    }

    // Goes through a switch that works, one that must be rolled back and one that is refused at
    // once. The order matters: the later steps expect the second route to be the active one, and
    // the history checks build on each other.
    void routeSwitchAndRollback()
    {
        Fixture f(true);
        const QString login = f.state.baseUrl().value_or(QString());
        const QString second = demo().addRoute(u"第二线路"_qs).toString();
        // A route that answers everything with bytes that are neither JSON nor video.
        FakeHttpServer garbage;
        // The status is 200 on purpose, so the route answers like a working server and the switch
        // has to find out from the content that nothing can be played.
        garbage.on("*", u"/*"_qs, FakeResponse::text(200, QByteArray(4096, '\x5a')));

        auto c = f.opened();
        QVERIFY2(!c->error(), qPrintable(c->error().value_or(QString())));
        PlaybackRoutesController &routes = c->routes();
        QList<RouteEntry> entries = await(routes.resolveEntries());
        // The current address first, once, whichever list names it.
        QVERIFY(!entries.isEmpty());
        QCOMPARE(entries.first().domain.url.trimmed(), login);
        QCOMPARE(std::count_if(entries.begin(), entries.end(), [&](const RouteEntry &e) { return e.domain.url.trimmed() == login; }), 1);

        QTRY_VERIFY_WITH_TIMEOUT(c->lastPosition() > 3s, 20000);
        await(routes.switchRoute(second), 60000);
        QVERIFY2(!c->error(), qPrintable(c->error().value_or(QString())));
        QCOMPARE(f.state.baseUrl().value_or(QString()).trimmed(), second);
        // Playback was past 3 s before the switch, so 2 s allows for a small step back but not for
        // a start from zero.
        QVERIFY(c->playerService().position() >= 2s);
        QVERIFY(!routes.switching());
        // Periodic progress follows the route too.
        QTRY_VERIFY_WITH_TIMEOUT(c->reports().startReported(), 10000);
        demo().clearRequests();
        // The start report must be out and the old requests cleared before this step; then the
        // first progress report found belongs to the new route. The manual clock makes the five
        // seconds pass at once, and only the network answer takes real time.
        f.clock.advance(5s);
        QTRY_VERIFY_WITH_TIMEOUT(!demo().requestsTo(u"/Sessions/Playing/Progress"_qs).isEmpty(), 10000);
        // The demo server's routes differ in their port, so the port of the request tells which
        // one was used.
        QCOMPARE(int(demo().requestsTo(u"/Sessions/Playing/Progress"_qs).first().port), QUrl(second).port());
        // The route left is also one the server names: it is listed there only, not as recent.
        entries = await(routes.resolveEntries());
        // The history does hold the address that was left, even though the entries don't repeat
        // it: duplicates are removed when the list is put together, not when an address is
        // remembered.
        QCOMPARE(routes.history(), QStringList{login});
        QCOMPARE(std::count_if(entries.begin(), entries.end(), [&](const RouteEntry &e) { return e.domain.url.trimmed() == login; }), 1);
        QVERIFY(std::none_of(entries.begin(), entries.end(), [](const RouteEntry &e) { return e.domain.name.startsWith(u"上次线路"); }));
        // The server doesn't name this address, so it gets an entry of its own, with a numbered
        // name and marked as custom.
        routes.rememberHistory(u"http://127.0.0.1:9/"_qs);
        entries = await(routes.resolveEntries());
        QVERIFY(std::any_of(entries.begin(), entries.end(), [&](const RouteEntry &e) {
            return e.domain.name == u"上次线路 1" && e.domain.url == u"http://127.0.0.1:9/" && e.isCustom;
        }));

        // Created after the first switch, so the single message expected below is the one about
        // the rollback.
        QSignalSpy snacks(c.get(), &PlayNetworkController::snackBar);
        // Awaiting this covers the failed try and the way back: afterwards the address, the player
        // and the position must all be those of the second route again.
        await(routes.switchRoute(garbage.baseUrl().toString()), 60000);
        QCOMPARE(f.state.baseUrl().value_or(QString()).trimmed(), second);
        QVERIFY2(!c->error(), qPrintable(c->error().value_or(QString())));
        QVERIFY(c->playerReady());
        QVERIFY(c->playerService().position() >= 2s);
        QCOMPARE(snacks.size(), 1);
        QCOMPARE(snacks.first().first().toString(), u"新线路无画面，已还原到原线路"_qs);
        // The second route, from which the failed switch started, now leads the history.
        QCOMPARE(routes.history().at(0), second);

        // An address that is no route is refused before anything changes.
        snacks.clear();
        await(routes.switchRoute(u"not a url"_qs));
        QCOMPARE(snacks.size(), 1);
        QVERIFY(snacks.first().first().toString().startsWith(u"线路切换失败："));
        QCOMPARE(f.state.baseUrl().value_or(QString()).trimmed(), second);
    }

    // The newest address comes first and the list holds five. After h1 to h6 it is h6, h5, h4, h3,
    // h2, with h1 pushed out. Remembering h4 again moves it to the front instead of adding it
    // twice, and the blank entry is ignored.
    void historyKeepsFiveMostRecent()
    {
        Fixture f;
        PlayNetworkController c(PlayNetworkPageArgs{.title = u"x"_qs, .itemId = movie}, f.state);
        // The addresses have blanks around them, while h4 is repeated without any, so the repeat
        // is recognised only because entries are trimmed.
        for (int i = 1; i <= 6; ++i)
            c.routes().rememberHistory(u" http://h" + QString::number(i) + u' ');
        c.routes().rememberHistory(u"http://h4"_qs);
        c.routes().rememberHistory(u" "_qs);
        QCOMPARE(c.routes().history(),
                 QStringList({u"http://h4"_qs, u"http://h6"_qs, u"http://h5"_qs, u"http://h3"_qs, u"http://h2"_qs}));
    }

    // Checks the data behind the episode panel, then the panel itself, then what a chosen episode
    // passes on. Nothing is played, so the controller is never started.
    void episodePanelData()
    {
        Fixture f;
        PlayNetworkController c(PlayNetworkPageArgs{.title = u"x"_qs, .itemId = u"201-1-2"_qs, .seriesId = u"201"_qs},
                                f.state);
        // Without start() the controller has no server access of its own, so it is handed over
        // here before anything is loaded.
        c.server().setAccess(resolveServerAccess(f.state));
        EpisodePickerController &episodes = c.episodes();
        await(episodes.ensureLoaded());
        QVERIFY2(!episodes.seasonsError(), qPrintable(episodes.seasonsError().value_or(QString())));
        QCOMPARE(episodes.seasons().size(), 2);
        QCOMPARE(EpisodePickerController::seasonLabel(episodes.seasons().at(1), 1), u"第2季"_qs);
        // Nothing has been chosen yet, so the season of the page's own episode is shown.
        QCOMPARE(episodes.shownSeason()->id, u"201-1"_qs);
        // ensureLoaded() returns as soon as the seasons are known; the episodes of the shown
        // season are still on their way and have to be polled.
        QVERIFY(episodes.episodesOf(u"201-1"_qs).loading);
        QTRY_VERIFY(!episodes.episodesOf(u"201-1"_qs).loading);
        QCOMPARE(episodes.episodesOf(u"201-1"_qs).episodes.size(), 3);

        // The chosen season stays shown across a reload of the seasons.
        episodes.setShownSeasonId(u"201-2"_qs);
        await(episodes.ensureLoaded());
        QCOMPARE(episodes.shownSeason()->id, u"201-2"_qs);

        const MediaItem first = episodes.episodesOf(u"201-1"_qs).episodes.first();
        // The first call returns nothing because the details aren't there yet. They arrive in the
        // background, so the same call is repeated until it has a value.
        QCOMPARE(episodes.mediaSpecOf(first), std::nullopt);
        QTRY_VERIFY(episodes.mediaSpecOf(first).has_value());
        QVERIFY(EpisodePickerController::specLine(episodes.mediaSpecOf(first)).contains(u" · "));
        QVERIFY(!EpisodePickerController::specLine(episodes.mediaSpecOf(first)).contains(u"--"));

        // List thumbnails: the episode's own picture at most 520 wide, else its season's; none
        // without server access.
        const MediaItem season = *episodes.shownSeason();
        // The flag is forced on two copies, so both ways of finding a picture are tested whatever
        // the server says about this episode.
        MediaItem pictured = first;
        pictured.hasImage = true;
        MediaItem bare = first;
        bare.hasImage = false;
        const QString own = episodes.thumbnailUrl(pictured, season).value_or(QString());
        QVERIFY2(own.contains(u"/Items/" + first.id + u"/Images/Primary") && own.contains(u"maxWidth=520"), qPrintable(own));
        QVERIFY(episodes.thumbnailUrl(bare, season).value_or(QString()).contains(u"/Items/" + season.id + u"/Images/Primary"));
        // The state still has an active server, but this controller was never given access to it,
        // and that alone decides whether there is an address.
        PlayNetworkController offline(PlayNetworkPageArgs{.title = u"x"_qs, .itemId = u"201-1-2"_qs}, f.state);
        QCOMPARE(offline.episodes().thumbnailUrl(pictured, season), std::nullopt);

        // The panel's list and grid replace each other without leaving the other's rows behind.
        {
            DesktopChromeController chrome(c, f.state, {.clock = &f.clock});
            EpisodeSidePanel panel(c, chrome);
            // Counts the widgets of one type that would be visible if the panel were shown, as
            // isVisibleTo() leaves the hidden panel itself out of account. The null pointer
            // argument only lets the compiler deduce the type.
            const auto shown = [&panel]<typename T>(T *) {
                int n = 0;
                for (T *w : panel.widget()->findChildren<T *>())
                    n += w->isVisibleTo(panel.widget()) ? 1 : 0;
                return n;
            };
            episodes.setShownSeasonId(u"201-1"_qs);
            panel.render();
            QCOMPARE(shown(static_cast<EpisodeListRow *>(nullptr)), 3);
            const auto row = panel.findChild<EpisodeListRow *>(u"episodeRow_201-1-2"_qs);
            QVERIFY(row && row->playing());
            QCOMPARE(row->mark(), u"S01E02"_qs);
            episodes.setGridMode(true);
            panel.render();
            // Removes the list rows that the grid has replaced, so the counts below see only what
            // the panel still owns.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QCOMPARE(shown(static_cast<EpisodeListRow *>(nullptr)), 0);
            QCOMPARE(shown(static_cast<QComboBox *>(nullptr)), 1);
            QVERIFY(panel.findChild<QWidget *>(u"episodeTile_201-1-3"_qs));
            episodes.setGridMode(false);
            panel.render();
            // No deferred deletes are handled this time, so anything replaced by this render has
            // to be hidden already, or the count would be too high.
            QCOMPARE(shown(static_cast<QComboBox *>(nullptr)), 1);
            QCOMPARE(shown(static_cast<EpisodeListRow *>(nullptr)), 3);
        }

        // Set to recognisable values so that the arguments for the next episode can be checked for
        // them.
        c.selection().audioStreamIndex = 2;
        c.selection().subtitleStreamIndex = -1;
        QSignalSpy plays(&episodes, &EpisodePickerController::playRequested);
        episodes.playEpisode(episodes.episodesOf(u"201-1"_qs).episodes.at(1)); // the playing one
        QCOMPARE(plays.size(), 0);
        episodes.playEpisode(first);
        QCOMPARE(plays.size(), 1);
        const auto next = plays.first().first().value<PlayNetworkPageArgs>();
        QCOMPARE(next.itemId, first.id);
        QCOMPARE(next.seriesId, std::optional<QString>(u"201"_qs));
        QCOMPARE(next.audioStreamIndex, std::optional<int>(2));
        QCOMPARE(next.subtitleStreamIndex, std::optional<int>(-1));
        // A source id belongs to a single item, so unlike the track indexes it is not passed on to
        // the next episode.
        QVERIFY(!next.mediaSourceId);

        // Not an episode.
        PlayNetworkController film(PlayNetworkPageArgs{.title = u"x"_qs, .itemId = movie}, f.state);
        film.server().setAccess(resolveServerAccess(f.state));
        await(film.episodes().ensureLoaded());
        // ensureLoaded() doesn't throw for a film; the reason is left in seasonsError().
        QCOMPARE(film.episodes().seasonsError().value_or(QString()), u"当前不是剧集，无法选集"_qs);
    }

    // When the seasons come back empty, a single season is built from the series: it has the
    // series' id, so its episodes are found by asking for the children of "s1".
    void seriesWithoutSeasonsShowsOneMadeUpSeason()
    {
        // A server that lists no seasons for the series: its episodes hang off the series itself.
        FakeHttpServer server;
        // One pattern catches both the single item and the list queries, so the path is checked
        // first and the query after it. Whatever is left, the request for seasons included, gets
        // an empty list.
        server.onHandler("GET", u"/emby/Users/u1/Items*"_qs, [](const RecordedRequest &r) {
            if (r.path == u"/emby/Users/u1/Items/ep2")
                return FakeResponse::json(200, R"({"Id":"ep2","Name":"Two","Type":"Episode","SeriesId":"s1",
                                                   "SeriesName":"Show","ParentId":"s1","IndexNumber":2})");
            const QUrlQuery query(QString::fromUtf8(r.rawQuery));
            // Episode 2 is listed before episode 1, yet the test expects ep1 first, so the order
            // has to come from the controller.
            if (query.queryItemValue(u"IncludeItemTypes"_qs) == u"Episode" && query.queryItemValue(u"ParentId"_qs) == u"s1")
                return FakeResponse::json(200, R"({"Items":[{"Id":"ep2","Name":"Two","Type":"Episode","IndexNumber":2},
                                                           {"Id":"ep1","Name":"One","Type":"Episode","IndexNumber":1}],
                                                  "TotalRecordCount":2})");
            return FakeResponse::json(200, R"({"Items":[],"TotalRecordCount":0})");
        });
        Fixture f;
        // Replaces the demo server that the Fixture has just made active, so it must come after
        // the Fixture and before the access is resolved. The user id "u1" has to match the paths
        // answered above.
        f.state.setActiveServerInfo(ActiveServerInfo{u"srv-x"_qs, MediaServerType::Emby, u"X"_qs,
                                                     server.baseUrl().toString(), u"tok"_qs, u"u1"_qs});
        PlayNetworkController c(PlayNetworkPageArgs{.title = u"x"_qs, .itemId = u"ep2"_qs}, f.state);
        c.server().setAccess(resolveServerAccess(f.state));
        EpisodePickerController &episodes = c.episodes();
        await(episodes.ensureLoaded());
        QVERIFY2(!episodes.seasonsError(), qPrintable(episodes.seasonsError().value_or(QString())));
        QCOMPARE(episodes.seasons().size(), 1);
        const MediaItem season = episodes.seasons().first();
        QCOMPARE(season.id, u"s1"_qs);
        QCOMPARE(season.name, u"第1季"_qs);
        QCOMPARE(season.seriesName, u"Show"_qs);
        QCOMPARE(EpisodePickerController::seasonLabel(season, 0), u"第1季"_qs);
        QCOMPARE(episodes.shownSeason()->id, u"s1"_qs);
        QTRY_VERIFY(!episodes.episodesOf(u"s1"_qs).loading);
        QStringList ids;
        for (const MediaItem &e : episodes.episodesOf(u"s1"_qs).episodes)
            ids.append(e.id);
        QCOMPARE(ids, (QStringList{u"ep1"_qs, u"ep2"_qs}));
    }

    // Calls the static lookup without a page. Within a season the next episode follows, after the
    // last one comes the first of the next season, and the end of the series or a film gives no
    // result.
    void nextEpisodeAcrossSeasons()
    {
        Fixture f;
        // Dereferenced without a check, which relies on the Fixture having set an active server.
        const ServerAccess access = *resolveServerAccess(f.state);
        QCOMPARE(await(NextEpisodePreloader::resolveNextEpisodeId(access, u"201-1-1"_qs, {})),
                 std::optional<QString>(u"201-1-2"_qs));
        QCOMPARE(await(NextEpisodePreloader::resolveNextEpisodeId(access, u"201-1-3"_qs, {})),
                 std::optional<QString>(u"201-2-1"_qs));
        QCOMPARE(await(NextEpisodePreloader::resolveNextEpisodeId(access, u"201-2-3"_qs, {})), std::nullopt);
        QCOMPARE(await(NextEpisodePreloader::resolveNextEpisodeId(access, movie, {})), std::nullopt);
    }

    // Calls maybePreload() with made-up positions instead of waiting for the clip to run to its
    // end. The episode is the last of its season, so the preload must also find its way to
    // 201-2-1.
    void nextEpisodePreloadedOnceNearTheEnd()
    {
        Fixture f;
        // Switched off before the page opens, so playback itself can't set off a preload before
        // the first check.
        await(f.state.playbackSettings().setPreloadEnabled(false));
        PlayNetworkPageArgs args;
        args.itemId = u"201-1-3"_qs;
        args.seriesId = u"201"_qs;
        auto c = f.opened(args);
        QVERIFY2(!c->error(), qPrintable(c->error().value_or(QString())));
        NextEpisodePreloader &preloader = c->nextEpisodePreload();
        QSignalSpy finished(&preloader, &NextEpisodePreloader::preloadFinished);
        const Micros duration = c->playerService().duration();
        // The positions below are counted back from the end, so the clip must be long enough to
        // keep them all above zero.
        QVERIFY(duration > 10s);
        // Switched off in the settings: nothing, however near the end.
        preloader.maybePreload(duration - 1s);
        QVERIFY(!preloader.started());
        await(f.state.playbackSettings().setPreloadEnabled(true));
        // Six seconds left: nothing yet.
        preloader.maybePreload(duration - 6s);
        QVERIFY(!preloader.started());
        // The limit is inclusive: exactly five seconds before the end already starts the preload,
        // six do not.
        preloader.maybePreload(duration - 5s);
        QVERIFY(preloader.started());
        // started() is true at once, but the work goes on in the background, so the server's
        // requests are checked only after the finish signal.
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 30000);
        QVERIFY(!demo().requestsTo(u"/Items/201-2-1/PlaybackInfo"_qs).isEmpty());
        QVERIFY(!demo().requestsTo(u"/Videos/201-2-1/stream*"_qs).isEmpty());
        // Once per open, also after seeking back.
        preloader.maybePreload(Micros(0));
        preloader.maybePreload(duration - 1s);
        // Runs the event loop for a moment, so that the signal of a second preload could arrive
        // and be counted.
        QTest::qWait(100);
        QCOMPARE(finished.size(), 1);
    }
};

// Creates the application object that the widgets need before any test runs. The moc include after
// it is required because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_MAIN(TestPlayNetworkTracks)
#include "tst_play_network_tracks.moc"
