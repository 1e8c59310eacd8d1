/*
 * Checks the text helpers and panel logic of TvBarsController without a player or a page. The
 * static helpers are called directly with plain values. The stateful cases build a Fixture, whose
 * AppState is loaded from a temporary settings file, hand its state to a controller, then drive
 * that controller by method calls or key events and read back its panel, stream indexes and
 * signals.
 */
#include "await.h"
#include "temp_app_dirs.h"

#include "app/pages/network_playback/tv_bars_controller.h"
#include "core/secret_store.h"
#include "core/settings_store.h"
#include "state/app_settings_keys.h"
#include "state/app_state.h"

#include <QSignalSpy>
#include <QTest>
#include <QWidget>

// Lets QTest store std::optional<double> in a data column; addColumn and QFETCH in the netSpeed
// case need the metatype.
Q_DECLARE_METATYPE(std::optional<double>)

using namespace tavimo;
using namespace tavimo::test;
using namespace std::chrono_literals;

namespace {

// Member order matters: store takes its path from dirs, and state is built from store and secrets,
// so each must be constructed earlier and destroyed later than what uses it.
struct Fixture
{
    TempAppDirs dirs;
    SettingsStore store{dirs.root() + u"/settings.json"};
    InMemorySecretStore secrets;
    AppState state{store, secrets};

    Fixture() { await(state.loadFromStorage()); }
};

// A default QString is null and leaves its field unset, while a blank such as " " is not null and
// is set, so callers can test a missing title and a blank one separately.
PageTrack audio(const QString &id, const QString &title = {}, const QString &lang = {})
{
    PageTrack t;
    t.id = id;
    if (!title.isNull())
        t.title = title;
    if (!lang.isNull())
        t.language = lang;
    return t;
}

} // namespace

class TestTvBars : public QObject
{
    Q_OBJECT
private slots:
    void titleText_data()
    {
        QTest::addColumn<QString>("seriesId");
        QTest::addColumn<QVariantMap>("item");
        QTest::addColumn<QString>("expected");
        const QVariantMap numbered{{u"ParentIndexNumber"_qs, 2}, {u"IndexNumber"_qs, 5}};
        QVariantMap typed = numbered;
        // Padded on purpose: the type must still be recognised with spaces around it, and here it
        // stands in for the missing series id.
        typed.insert(u"Type"_qs, u" TV Episode "_qs);
        QTest::newRow("series episode") << u"s1"_qs << numbered << u"第2季 第5集 Pilot"_qs;
        QTest::newRow("episode by type") << QString() << typed << u"第2季 第5集 Pilot"_qs;
        QTest::newRow("not an episode") << QString() << numbered << u"Pilot"_qs;
        QTest::newRow("no item yet") << u"s1"_qs << QVariantMap() << u"Pilot"_qs;
        // Season 0 drops the whole prefix, even though the series id and episode number are
        // present.
        QTest::newRow("season 0") << u"s1"_qs << QVariantMap{{u"ParentIndexNumber"_qs, 0}, {u"IndexNumber"_qs, 5}}
                                  << u"Pilot"_qs;
    }
    void titleText()
    {
        QFETCH(QString, seriesId);
        QFETCH(QVariantMap, item);
        QFETCH(QString, expected);
        QCOMPARE(TvBarsController::titleText(u"Pilot"_qs, seriesId, item), expected);
    }

    void netSpeed_data()
    {
        QTest::addColumn<std::optional<double>>("speed");
        QTest::addColumn<QString>("expected");
        QTest::newRow("none") << std::optional<double>() << u"— MB/S"_qs;
        QTest::newRow("negative") << std::optional<double>(-1) << u"— MB/S"_qs;
        QTest::newRow("not finite") << std::optional<double>(qInf()) << u"— MB/S"_qs;
        QTest::newRow("zero") << std::optional<double>(0) << u"0.0 MB/S"_qs;
        // The divisor is 1024 * 1024 despite the MB label: 1572864 / 1048576 = 1.5.
        QTest::newRow("1.5 MiB") << std::optional<double>(1572864) << u"1.5 MB/S"_qs;
    }
    void netSpeed()
    {
        QFETCH(std::optional<double>, speed);
        QFETCH(QString, expected);
        QCOMPARE(TvBarsController::fmtNetSpeedMb(speed), expected);
    }

    void otherTexts()
    {
        // These three lines pin the wording around the two times, not how the times themselves are
        // formatted.
        QVERIFY(TvBarsController::timeText(65s, 3725s).startsWith(u"当前观看时长（"_qs));
        QVERIFY(TvBarsController::timeText(65s, 3725s).contains(u"） / 总时长（"_qs));
        QVERIFY(TvBarsController::timeText(65s, 3725s).endsWith(u"）"_qs));
        QCOMPARE(TvBarsController::fmtTime(QDateTime(QDate(2024, 1, 2), QTime(7, 5))), u"07:05"_qs);
        QCOMPARE(TvBarsController::fmtTime(QDateTime(QDate(2024, 1, 2), QTime(21, 30))), u"21:30"_qs);
        QCOMPARE(TvBarsController::audioTrackTitle(audio(u"3"_qs, u" Commentary "_qs, u"eng"_qs)), u"Commentary"_qs);
        // The title falls back in steps: a blank title gives way to the language, and with neither
        // set the id is used.
        QCOMPARE(TvBarsController::audioTrackTitle(audio(u"3"_qs, u" "_qs, u"jpn"_qs)), u"jpn"_qs);
        QCOMPARE(TvBarsController::audioTrackTitle(audio(u"3"_qs)), u"音轨 3"_qs);
        // The id 4 appears twice, so the expected index 1 shows that the first match wins.
        const QList<PageTrack> tracks{audio(u"1"_qs), audio(u"4"_qs), audio(u"4"_qs)};
        QCOMPARE(TvBarsController::audioFocusIndex(tracks, u"4"_qs), std::optional<int>(1));
        QCOMPARE(TvBarsController::audioFocusIndex(tracks, u"9"_qs), std::nullopt);
        QCOMPARE(TvBarsController::audioFocusIndex(tracks, std::nullopt), std::nullopt);
    }

    void chips()
    {
        Fixture f;
        // Starts from the other core, so that finding mpv in the store at the end proves
        // chooseMpvCore wrote it.
        await(f.state.playbackSettings().setPlayerCore(PlayerCore::Exo));
        TvBarsController c(f.state, true);
        c.setStreamIndexes(1, 3);
        QSignalSpy chosen(&c, &TvBarsController::audioTrackChosen);
        QSignalSpy off(&c, &TvBarsController::subtitlesOffChosen);
        c.chooseAudio(audio(u"2"_qs, u"Stereo"_qs));
        QCOMPARE(c.audioStreamIndex(), std::optional<int>(2));
        QCOMPARE(chosen.size(), 1);
        // The pseudo-tracks have no number.
        c.chooseAudio(PageTrack::autoTrack());
        QCOMPARE(c.audioStreamIndex(), std::nullopt);
        QCOMPARE(chosen.size(), 2);
        c.chooseSubtitlesOff();
        // Off is stored as -1, which stays distinct from the empty value that the automatic audio
        // track leaves above.
        QCOMPARE(c.subtitleStreamIndex(), std::optional<int>(-1));
        QCOMPARE(off.size(), 1);
        c.chooseMpvCore();
        QTRY_COMPARE(f.store.raw(QString(settings_keys::playerCore)).toString(), u"mpv"_qs);
    }

    // The remote's keys under the TV flag: down steps forward and wraps, up steps back without
    // wrapping, back closes a panel and hands focus to play/pause.
    void remoteKeys()
    {
        Fixture f;
        TvBarsController c(f.state, true);
        QWidget host;
        // The controller sees keys through this filter; without it the clicks on host would never
        // reach it.
        host.installEventFilter(&c);
        QSignalSpy playPause(&c, &TvBarsController::focusPlayPauseRequested);
        QSignalSpy episodes(&c, &TvBarsController::episodesRequested);

        QTest::keyClick(&host, Qt::Key_Up);
        QCOMPARE(c.panel(), 0);
        QTest::keyClick(&host, Qt::Key_Down);
        QCOMPARE(c.panel(), 1);
        QCOMPARE(episodes.size(), 1);
        QVERIFY(c.takeFocusRequest(1));
        QVERIFY(!c.takeFocusRequest(1)); // placed once per opening
        QTest::keyClick(&host, Qt::Key_Up);
        QCOMPARE(c.panel(), 0);
        QCOMPARE(playPause.size(), 2); // panel 0 and the key from panel 1
        // Four steps from 0 stop at 4, the last panel before the wrap.
        for (int i = 0; i < 4; ++i)
            QTest::keyClick(&host, Qt::Key_Down);
        QCOMPARE(c.panel(), 4);
        QVERIFY(!c.takeFocusRequest(3)); // a panel no longer open
        // Restarts the count, so the 2 signals expected below come from the wrap from 4 to 0
        // alone.
        playPause.clear();
        QTest::keyClick(&host, Qt::Key_Down);
        QCOMPARE(c.panel(), 0);
        QCOMPARE(playPause.size(), 2);
        QTest::keyClick(&host, Qt::Key_Down);
        QTest::keyClick(&host, Qt::Key_Down);
        QCOMPARE(c.panel(), 2);
        playPause.clear();
        QTest::keyClick(&host, Qt::Key_Escape);
        QCOMPARE(c.panel(), 0);
        QCOMPARE(playPause.size(), 2);

        // Hiding the controls drops the panel and a pending focus placement.
        QTest::keyClick(&host, Qt::Key_Down);
        // The Down before this opened panel 1 and its focus request was never taken, so there is a
        // pending one to drop.
        c.setControlsVisible(false);
        QCOMPARE(c.panel(), 0);
        QVERIFY(!c.focusRequest());
    }

    // Back without a panel, and every key outside the TV layout, is left to others.
    void keysLeftAlone()
    {
        Fixture f;
        TvBarsController tv(f.state, true);
        TvBarsController desktop(f.state, false);
        // Passed straight to eventFilter, since its return value is what matters: false lets the
        // event travel on.
        QKeyEvent back(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QVERIFY(!tv.eventFilter(&tv, &back));
        QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
        QVERIFY(!desktop.eventFilter(&desktop, &down));
        QCOMPARE(desktop.panel(), 0);
    }
};

QTEST_MAIN(TestTvBars)
#include "tst_tv_bars.moc"
