/*
 * Drives the playback controls widget, its seek bar, the heatmap track painter and the text
 * helpers through their public calls, and checks the resulting texts, geometry, pixels and
 * callbacks. A typical case fills a PlaybackControlsParams, hands it over by constructor or
 * setParams, then triggers buttons, menus or scrub calls. Callbacks in the params are small
 * coroutines that append to lists local to the test, which the test then compares. Preview answers
 * arrive through the event loop, so those cases wait with QTRY macros or qWait before they look.
 * Tests that build on enabledParams share its 120 s duration, which their positions and expected
 * pixels depend on.
 */
#include "await.h"
#include "manual_clock.h"

#include "player/heatmap_slider_track_shape.h"
#include "player/playback_controls.h"
#include "player/playback_seek_bar.h"
#include "player/playback_texts.h"
#include "ui/theme_scope.h"

#include <QBuffer>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QTest>
#include <QTimer>
#include <QToolButton>

using namespace tavimo;
using namespace std::chrono_literals;

// Registers the enum with Qt's meta-type system, since QTest keeps table cells as typed values
// looked up by meta type. The macro has to stand outside any namespace, hence the fully qualified
// name.
Q_DECLARE_METATYPE(tavimo::UiTemplate)

namespace {

using Thumb = std::optional<QByteArray>;

// Encodes a small 16:9 picture into real JPEG bytes. The tests only check whether bytes have
// arrived, so size and colour are free to change.
QByteArray jpeg()
{
    QImage image(32, 18, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG");
    return out;
}

// A preview source that records what is asked and answers after a short delay, or fails.
struct Previews
{
    // Requested positions in milliseconds, in call order. Tests compare the whole list, so an
    // extra or repeated request fails them.
    QList<qint64> asked;
    // Like delayMs, this is read when a request starts. Changing either affects later requests but
    // not one already waiting.
    bool fail = false;
    int delayMs = 10;

    // The returned callable keeps a bare pointer to this object, so the object must be alive
    // whenever a preview is requested.
    PlaybackThumbnailSource source()
    {
        return [this](std::chrono::microseconds at) -> QCoro::Task<Thumb> {
            // Recorded before the wait, so a test can see that a request went out while its answer
            // is still pending.
            asked.append(at.count() / 1000);
            // Both settings are copied before the first suspension. After the sleep the coroutine
            // touches only these locals, so it needs neither this object nor the lambda's capture
            // any more.
            const bool failing = fail;
            const int delay = delayMs;
            co_await Clock::system().sleep(std::chrono::milliseconds(delay));
            // The failure is thrown after the delay, so it reaches the awaiting code as a late
            // error and not during the call itself.
            if (failing)
                throw std::runtime_error("no picture");
            co_return jpeg();
        };
    }
};

// Common starting point for most cases. With 120 s as the duration, 60000 ms is the middle of the
// bar and 120000 ms its end.
PlaybackControlsParams enabledParams()
{
    PlaybackControlsParams p;
    p.enabled = true;
    p.duration = 120s;
    return p;
}

// Looks up a descendant by object name and type together, so renaming a widget's object breaks the
// tests. A miss aborts the run through qFatal, which is why callers use the result without a null
// check.
template<typename T>
T *child(QWidget &w, const char *name)
{
    T *found = w.findChild<T *>(QString::fromLatin1(name));
    if (!found)
        qFatal("no child %s", name);
    return found;
}

// Fractions are cut off, so a coordinate names the pixel that contains it: 12.9 reads column 12.
QColor pixel(const QImage &image, double x, double y)
{
    return image.pixelColor(int(x), int(y));
}

} // namespace

// Qt Test runs the private slots in order of declaration. A slot ending in _data fills the table
// for the slot named without that suffix, which then runs once per row, so column names and types
// must agree between the two.
class TestPlaybackControls : public QObject
{
    Q_OBJECT
private slots:
    void texts_data()
    {
        QTest::addColumn<qint64>("ms");
        QTest::addColumn<double>("rate");
        QTest::addColumn<QString>("clock");
        QTest::addColumn<QString>("rateText");
        QTest::newRow("zero, 1x") << qint64(0) << 1.0 << u"00:00"_qs << u"1"_qs;
        // One millisecond short of an hour: the clock text cuts to whole seconds, where rounding
        // would give 01:00:00.
        QTest::newRow("59:59, 1.25x") << qint64(3599999) << 1.25 << u"59:59"_qs << u"1.25"_qs;
        QTest::newRow("01:02:05, 1.5x") << qint64(3725000) << 1.5 << u"01:02:05"_qs << u"1.5"_qs;
        // Rates are held to the range 0.1 to 8, so 12 becomes 8 here and 0.05 becomes 0.1 in the
        // next row. Hours keep counting past 24.
        QTest::newRow("hours not wrapped, 12x is 8x") << qint64(100 * 3600000) << 12.0 << u"100:00:00"_qs << u"8"_qs;
        QTest::newRow("negative, 0.05x is 0.1x") << qint64(-5000) << 0.05 << u"00:00"_qs << u"0.1"_qs;
        QTest::newRow("0.75x") << qint64(61900) << 0.75 << u"01:01"_qs << u"0.75"_qs;
    }
    void texts()
    {
        QFETCH(qint64, ms);
        QFETCH(double, rate);
        QTEST(playbackClockText(ms), "clock");
        QTEST(playbackRateText(rate), "rateText");
    }

    void mainRowTexts()
    {
        PlaybackControlsParams p = enabledParams();
        // A zero duration still has to give the seek bar a total of 1 ms, so its range is never
        // empty, while the label shows 00:00.
        p.duration = 0s;
        PlaybackControls controls(p);
        QCOMPARE(child<QLabel>(controls, "durationText")->text(), u"00:00"_qs);
        QCOMPARE(controls.seekBar()->totalMs(), qint64(1));
        p.duration = 2h;
        p.position = 3725s;
        p.rate = 1.25;
        controls.setParams(p);
        QCOMPARE(child<QLabel>(controls, "positionText")->text(), u"01:02:05"_qs);
        QCOMPARE(child<QLabel>(controls, "durationText")->text(), u"02:00:00"_qs);
        QCOMPARE(child<QToolButton>(controls, "speedButton")->text(), u"1.25x"_qs);
        QCOMPARE(child<QToolButton>(controls, "speedButton")->toolTip(), u"倍速"_qs);
        // While dragging, the position text follows the dragged value.
        controls.seekBar()->scrubStart(61900);
        // The params still say 3725 s, so 01:01 can only come from the drag: 61900 ms is 61 whole
        // seconds.
        QCOMPARE(child<QLabel>(controls, "positionText")->text(), u"01:01"_qs);
    }

    // Steps are held to 1 to 120 seconds. An iconNumber of 0 stands for the plain icon, which is
    // used when no icon carries that number, while the tooltip still names the real step.
    void seekSteps_data()
    {
        QTest::addColumn<int>("seconds");
        QTest::addColumn<QString>("back");
        QTest::addColumn<QString>("forward");
        QTest::addColumn<int>("iconNumber");
        QTest::newRow("0 becomes 1, plain icon") << 0 << u"快退 1 秒"_qs << u"快进 1 秒"_qs << 0;
        QTest::newRow("10 shows its number") << 10 << u"快退 10 秒"_qs << u"快进 10 秒"_qs << 10;
        QTest::newRow("15 has no numbered icon") << 15 << u"快退 15 秒"_qs << u"快进 15 秒"_qs << 0;
        QTest::newRow("200 becomes 120") << 200 << u"快退 120 秒"_qs << u"快进 120 秒"_qs << 0;
    }
    void seekSteps()
    {
        QFETCH(int, seconds);
        PlaybackControlsParams p = enabledParams();
        p.seekBackSeconds = seconds;
        p.seekForwardSeconds = seconds;
        PlaybackControls controls(p);
        auto *back = child<QToolButton>(controls, "stepBackButton");
        auto *forward = child<QToolButton>(controls, "stepForwardButton");
        QTEST(back->toolTip(), "back");
        QTEST(forward->toolTip(), "forward");
        QTEST(back->property("iconNumber").toInt(), "iconNumber");
        QTEST(forward->property("iconNumber").toInt(), "iconNumber");
    }

    void speedMenu_data()
    {
        QTest::addColumn<double>("rate");
        QTest::addColumn<QString>("checked");
        QTest::newRow("1x") << 1.0 << u"1x"_qs;
        // The rate lies between the 1x and 1.25x entries; the nearest one must not be checked in
        // its place.
        QTest::newRow("1.1x matches no entry") << 1.1 << QString();
        QTest::newRow("0.75x") << 0.75 << u"0.75x"_qs;
    }
    void speedMenu()
    {
        QFETCH(double, rate);
        QFETCH(QString, checked);
        QList<double> chosen;
        PlaybackControlsParams p = enabledParams();
        p.rate = rate;
        p.onRateSelected = [&chosen](double r) -> QCoro::Task<> {
            chosen.append(r);
            co_return;
        };
        PlaybackControls controls(p);
        // The test deletes the menu itself at the end, as buttonsAndActions does with the other
        // menu.
        QMenu *menu = controls.createSpeedMenu();
        QStringList texts;
        QString checkedText;
        for (QAction *a : menu->actions()) {
            texts.append(a->text());
            if (a->isChecked())
                checkedText = a->text();
        }
        QCOMPARE(texts, (QStringList{u"0.5x"_qs, u"0.75x"_qs, u"1x"_qs, u"1.25x"_qs, u"1.5x"_qs, u"2x"_qs}));
        QCOMPARE(checkedText, checked);
        // Index 3 is 1.25x in the order just verified. The callback coroutine never suspends, so
        // the choice is already recorded when trigger returns.
        menu->actions().at(3)->trigger();
        QCOMPARE(chosen, QList<double>{1.25});
        delete menu;
    }

    // An empty optional means no measurement and differs from a measured 0. Both chips depend on
    // showBufferSpeed, and the buffer chip also needs buffering to be true.
    void chips_data()
    {
        QTest::addColumn<bool>("showBufferSpeed");
        QTest::addColumn<bool>("buffering");
        QTest::addColumn<std::optional<double>>("bufferRate");
        QTest::addColumn<std::optional<double>>("netSpeed");
        QTest::addColumn<QString>("bufferChip"); // empty: hidden
        QTest::addColumn<QString>("netChip");
        // The network speed uses steps of 1024: 1048576 is 1024 × 1024 bytes, shown as 1.0 MB/s.
        QTest::newRow("rate with one decimal") << true << true << std::optional<double>(1.234) << std::optional<double>(1048576)
                                               << u"缓冲 1.2×"_qs << u"网速 1.0 MB/s"_qs;
        QTest::newRow("rate capped at 99") << true << true << std::optional<double>(150) << std::optional<double>()
                                           << u"缓冲 99.0×"_qs << QString();
        // Buffering without a rate still shows the chip, with a text that has no number, and a
        // network speed of 0 is shown as a value, not hidden.
        QTest::newRow("rate not measured yet") << true << true << std::optional<double>() << std::optional<double>(0)
                                               << u"缓冲中"_qs << u"网速 0 B/s"_qs;
        QTest::newRow("not buffering") << true << false << std::optional<double>(2) << std::optional<double>() << QString()
                                       << QString();
        QTest::newRow("switched off") << false << true << std::optional<double>(2) << std::optional<double>(5)
                                      << QString() << QString();
    }
    void chips()
    {
        QFETCH(bool, showBufferSpeed);
        QFETCH(bool, buffering);
        QFETCH(std::optional<double>, bufferRate);
        QFETCH(std::optional<double>, netSpeed);
        QFETCH(QString, bufferChip);
        QFETCH(QString, netChip);
        PlaybackControlsParams p = enabledParams();
        p.showBufferSpeed = showBufferSpeed;
        p.buffering = buffering;
        p.bufferRate = bufferRate;
        p.netSpeed = netSpeed;
        PlaybackControls controls(p);
        auto *buffer = child<QLabel>(controls, "bufferChip");
        auto *net = child<QLabel>(controls, "netSpeedChip");
        // The controls are never shown here, so isVisible would be false for every child.
        // isVisibleTo answers whether the chip would appear if its parent did.
        QCOMPARE(buffer->isVisibleTo(&controls), !bufferChip.isEmpty());
        QCOMPARE(net->isVisibleTo(&controls), !netChip.isEmpty());
        if (!bufferChip.isEmpty())
            QCOMPARE(buffer->text(), bufferChip);
        if (!netChip.isEmpty())
            QCOMPARE(net->text(), netChip);
    }

    void statusTimers()
    {
        // A fixed local time makes the expected chip text exact, whatever the machine's clock
        // says.
        tavimo::test::ManualClock clock(QDateTime(QDate(2026, 3, 1), QTime(7, 5), Qt::LocalTime));
        PlaybackControlsParams p = enabledParams();
        PlaybackControls controls(p, clock);
        auto *clockTimer = child<QTimer>(controls, "clockTimer");
        auto *batteryTimer = child<QTimer>(controls, "batteryTimer");
        QVERIFY(!clockTimer->isActive());
        QVERIFY(!batteryTimer->isActive());
        QVERIFY(!child<QLabel>(controls, "clockChip")->isVisibleTo(&controls));

        p.showSystemTime = true;
        p.showBattery = true;
        controls.setParams(p);
        QVERIFY(clockTimer->isActive());
        QCOMPARE(clockTimer->interval(), 30000);
        QVERIFY(batteryTimer->isActive());
        QCOMPARE(batteryTimer->interval(), 60000);
        QCOMPARE(child<QLabel>(controls, "clockChip")->text(), u"07:05"_qs);
        // Runs the event loop briefly, so a battery reading delivered later than setParams would
        // have had its chance to show the chip.
        QTest::qWait(20);
        // This platform reports no battery level, so its chip never shows.
        QVERIFY(!child<QLabel>(controls, "batteryChip")->isVisibleTo(&controls));

        p.showSystemTime = false;
        p.showBattery = false;
        // The same call must also stop the timers, so switching a chip off leaves no periodic work
        // behind.
        controls.setParams(p);
        QVERIFY(!clockTimer->isActive());
        QVERIFY(!batteryTimer->isActive());
    }

    void buttonsAndActions()
    {
        QStringList calls;
        // Builds an action that logs its name. The name is captured by value because the parameter
        // is gone once record returns, while the list is captured by reference so all actions
        // share one sequence.
        auto record = [&calls](QString name) -> PlaybackAction {
            return [&calls, name]() -> QCoro::Task<> {
                calls.append(name);
                co_return;
            };
        };
        PlaybackControlsParams p = enabledParams();
        // One button serves both callbacks: while playing, a click must reach onPause, and after
        // the later setParams the same button must reach onPlay.
        p.isPlaying = true;
        p.onPlay = record(u"play"_qs);
        p.onPause = record(u"pause"_qs);
        p.onSeekBackward = record(u"back"_qs);
        p.onSeekForward = record(u"forward"_qs);
        p.onEpisodeList = record(u"episodes"_qs);
        p.onSwitchCore = record(u"core"_qs);
        PlaybackControls controls(p);
        auto *playPause = child<QToolButton>(controls, "playPauseButton");
        QCOMPARE(playPause, controls.playPauseButton());
        QCOMPARE(playPause->toolTip(), u"暂停"_qs);
        playPause->click();
        child<QToolButton>(controls, "stepBackButton")->click();
        child<QToolButton>(controls, "stepForwardButton")->click();
        child<QToolButton>(controls, "episodeButton")->click();
        QCOMPARE(child<QToolButton>(controls, "episodeButton")->toolTip(), u"选集"_qs);
        QVERIFY(child<QToolButton>(controls, "menuButton")->isVisibleTo(&controls));
        // The menu holds one entry because onSwitchCore is the only callback set here that belongs
        // in it.
        QMenu *more = controls.createMoreMenu();
        QCOMPARE(more->actions().size(), 1);
        QCOMPARE(more->actions().first()->text(), u"切换内核"_qs);
        more->actions().first()->trigger();
        delete more;
        p.isPlaying = false;
        controls.setParams(p);
        QCOMPARE(playPause->toolTip(), u"播放"_qs);
        playPause->click();
        // The order proves that each control reached its own callback. The six entries are also
        // the baseline for the disabled part below, where the count must not grow.
        QCOMPARE(calls, (QStringList{u"pause"_qs, u"back"_qs, u"forward"_qs, u"episodes"_qs, u"core"_qs, u"play"_qs}));

        // Without the player ready nothing acts, and dragging asks for no preview.
        Previews previews;
        p.enabled = false;
        p.thumbnailAt = previews.source();
        bool scrubbed = false;
        p.onScrubStart = [&scrubbed] { scrubbed = true; };
        controls.setParams(p);
        for (const char *name : {"playPauseButton", "stepBackButton", "stepForwardButton", "episodeButton", "speedButton"}) {
            QVERIFY2(!child<QToolButton>(controls, name)->isEnabled(), name);
            child<QToolButton>(controls, name)->click();
        }
        controls.seekBar()->scrubStart(5000);
        // Longer than the 120 ms rest period before a preview request, so a request started by
        // mistake would show up in the list.
        QTest::qWait(200);
        QCOMPARE(calls.size(), 6);
        QVERIFY(!scrubbed);
        // The drag is refused as a whole: no scrub position is stored, besides the callback and
        // the preview staying silent.
        QVERIFY(!controls.seekBar()->scrubMs());
        QVERIFY(previews.asked.isEmpty());
    }

    // Both rows must give the same centre, so the optional episode button may not push the play
    // button sideways.
    void transportButtonsStayCentred_data()
    {
        QTest::addColumn<bool>("episodes");
        QTest::newRow("with the episode button") << true;
        QTest::newRow("without") << false;
    }
    void transportButtonsStayCentred()
    {
        QFETCH(bool, episodes);
        PlaybackControlsParams p = enabledParams();
        // Setting the callback is what makes the button appear. It does nothing and returns a
        // finished task.
        if (episodes)
            p.onEpisodeList = [] { return QCoro::Task<>([]() -> QCoro::Task<> { co_return; }()); };
        PlaybackControls controls(p);
        controls.resize(700, 200);
        controls.show();
        // Showing the widget and processing events lets the layout assign real geometry, without
        // which the centre below would mean nothing.
        QCoreApplication::processEvents();
        QCOMPARE(child<QToolButton>(controls, "episodeButton")->isVisible(), episodes);
        // The spacer appears and disappears together with the button, balancing its width on the
        // other side of the row.
        QCOMPARE(child<QWidget>(controls, "episodeSpacer")->isVisible(), episodes);
        QVERIFY(!child<QToolButton>(controls, "menuButton")->isVisible());
        const QPoint centre = controls.playPauseButton()->geometry().center();
        // One pixel of slack covers integer rounding, as the centre of an even width falls between
        // two pixels.
        QVERIFY2(std::abs(centre.x() - controls.rect().center().x()) <= 1, qPrintable(QString::number(centre.x())));
    }

    // Previews are 16:9 and at most 160 wide, and the bar grows to the preview height plus 28:
    // 56.25 + 28 = 84.25 and 90 + 28 = 118. On 600 px the middle gives x = 300 − 80 = 220, and at
    // the end x stops at 600 − 160 = 440 so the picture stays inside. Without a source the bar
    // keeps its 32.
    void previewGeometry_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("withPreviews");
        QTest::addColumn<double>("atMs");
        QTest::addColumn<QRectF>("preview");
        QTest::addColumn<double>("height");
        QTest::newRow("narrow bar") << 100 << true << 60000.0 << QRectF(0, 0, 100, 56.25) << 84.25;
        QTest::newRow("wide bar at half") << 600 << true << 60000.0 << QRectF(220, 0, 160, 90) << 118.0;
        QTest::newRow("wide bar at the end") << 600 << true << 120000.0 << QRectF(440, 0, 160, 90) << 118.0;
        QTest::newRow("no preview source") << 600 << false << 60000.0 << QRectF() << 32.0;
    }
    void previewGeometry()
    {
        QFETCH(int, width);
        QFETCH(bool, withPreviews);
        QFETCH(double, atMs);
        Previews previews;
        PlaybackControlsParams p = enabledParams();
        if (withPreviews)
            p.thumbnailAt = previews.source();
        PlaybackSeekBar bar;
        bar.setParams(p, PlaybackControlsLook::of(ThemeScope::plainTheme()));
        bar.resize(width, 32);
        QCOMPARE(bar.barHeight(), 32.0);
        bar.scrubStart(atMs);
        QTEST(bar.previewRect(), "preview");
        QTEST(bar.barHeight(), "height");
        // Widget heights are whole pixels, so the fraction rounds up and nothing is cut off: 84.25
        // becomes 85.
        QCOMPARE(bar.height(), int(std::ceil(bar.barHeight())));
        // Releasing removes the room for the preview, so the bar falls back to its resting height.
        bar.scrubEnd(atMs);
        QCOMPARE(bar.barHeight(), 32.0);
    }

    // Positions are grouped into buckets 2000 ms long here and a request carries the bucket's
    // start: 70900 asks for 70000, and 61999 still belongs to 60000. A request goes out only once
    // the drag has rested in a bucket for a moment.
    void previewRequests()
    {
        Previews previews;
        QList<qint64> seeks;
        QStringList events;
        PlaybackControlsParams p = enabledParams();
        p.thumbnailAt = previews.source();
        p.onSeek = [&seeks](std::chrono::microseconds at) -> QCoro::Task<> {
            seeks.append(at.count() / 1000);
            co_return;
        };
        p.onScrubStart = [&events] { events.append(u"start"_qs); };
        p.onScrubEnd = [&events] { events.append(u"end"_qs); };
        PlaybackSeekBar bar;
        bar.setParams(p, PlaybackControlsLook::of(ThemeScope::plainTheme()));
        bar.resize(400, 32);

        // A quick drag from 10 s to 70 s: one request, for the bucket it rests in.
        bar.scrubStart(10000);
        bar.scrubChange(40000);
        bar.scrubChange(70900);
        // Loading is reported from the moment the bucket changes, before any request has been
        // sent, as the empty list below confirms.
        QVERIFY(bar.previewLoading());
        QVERIFY(previews.asked.isEmpty());
        QTRY_VERIFY(bar.previewBytes().has_value());
        QCOMPARE(previews.asked, QList<qint64>{70000});
        QVERIFY(!bar.previewLoading());

        // Within the shown bucket nothing more is asked.
        bar.scrubChange(60000);
        QTRY_VERIFY(bar.previewBytes().has_value());
        bar.scrubChange(61000);
        bar.scrubChange(61999);
        // Outlasts the rest period, so a second request for the same bucket would have been
        // recorded by now.
        QTest::qWait(200);
        QCOMPARE(previews.asked, (QList<qint64>{70000, 60000}));

        // Letting go within 120 ms of a bucket change asks for nothing.
        bar.scrubChange(90000);
        // The seek uses the release position in whole milliseconds, 90400, and not the bucket
        // start 90000 that a preview would use.
        bar.scrubEnd(90400.4);
        QTest::qWait(200);
        QCOMPARE(previews.asked.size(), 2);
        QCOMPARE(seeks, QList<qint64>{90400});
        // A whole drag reports one start and one end; the changes in between report neither.
        QCOMPARE(events, (QStringList{u"start"_qs, u"end"_qs}));
        QVERIFY(!bar.previewBucketMs());

        // An answer that comes after the release is dropped.
        previews.delayMs = 300;
        bar.scrubStart(30000);
        // The request is logged before the source starts its 300 ms delay, so the release below
        // falls between question and answer.
        QTRY_COMPARE(previews.asked.size(), 3);
        bar.scrubEnd(30000);
        // Longer than the source's delay, so the late answer has arrived and been discarded before
        // the checks.
        QTest::qWait(400);
        QVERIFY(!bar.previewBytes());
        QVERIFY(!bar.previewLoading());
    }

    // A failure ends the loading state without bytes and must not mark the bucket as done. Both
    // 5000 and 5100 fall into bucket 4000, so the second move asks for 4000 again, whereas after a
    // success it would ask for nothing.
    void failedPreviewIsAskedAgain()
    {
        Previews previews;
        previews.fail = true;
        PlaybackControlsParams p = enabledParams();
        p.thumbnailAt = previews.source();
        PlaybackSeekBar bar;
        bar.setParams(p, PlaybackControlsLook::of(ThemeScope::plainTheme()));
        bar.resize(400, 32);
        bar.scrubStart(5000);
        QTRY_VERIFY(!bar.previewLoading());
        QVERIFY(!bar.previewBytes());
        bar.scrubChange(5100);
        QTRY_COMPARE(previews.asked, (QList<qint64>{4000, 4000}));
    }

    // Bin 0 covers x 10 to 15, bin 1 covers 15 to 20, and bin 2, from 20, has value 0 and must
    // stay unpainted. Strength is not proportional to the value: 1.0 gives an alpha of 0.70, but
    // 0.5 gives 0.39 and not 0.35.
    void heatmapBins()
    {
        QList<double> values(80, 0.0);
        values[0] = 1.0;
        values[1] = 0.5;
        QImage image(420, 20, QImage::Format_ARGB32_Premultiplied);
        // Starting fully transparent means any alpha read back was put there by the painting under
        // test.
        image.fill(Qt::transparent);
        {
            // The inner block ends the painter before the pixels are read.
            QPainter painter(&image);
            SeekTrack track;
            track.rect = QRectF(10, 8, 400, 4);
            track.active = Qt::white;
            track.secondary = Qt::white;
            track.inactive = QColor(255, 255, 255, 40);
            HeatmapSliderTrackShape{values, Qt::red}.paint(painter, track);
        }
        // 80 bins on 400 px are 5 px wide and stand 1 px above the track.
        QCOMPARE(pixel(image, 12, 7).alpha(), qRound(0.70 * 255));
        QCOMPARE(pixel(image, 14, 7).alpha(), qRound(0.70 * 255));
        QVERIFY(std::abs(pixel(image, 15, 7).alpha() - 0.39 * 255) <= 1);
        QCOMPARE(pixel(image, 22, 7).alpha(), 0);
        // The track fills rows 8 to 11, so row 12 shows that the bins also reach 1 px below it.
        // Rows 7 and 12 are sampled because the track's own colours do not cover them.
        QCOMPARE(pixel(image, 12, 12).alpha(), qRound(0.70 * 255));
    }

    // Buffered time is held between 0 and the duration: 500 s paints like a full 120 s, and −5 s
    // paints like nothing buffered.
    void bufferedPart_data()
    {
        QTest::addColumn<qint64>("bufferedSeconds");
        QTest::addColumn<bool>("filledToEnd");
        QTest::newRow("beyond the duration") << qint64(500) << true;
        QTest::newRow("negative") << qint64(-5) << false;
    }
    void bufferedPart()
    {
        QFETCH(qint64, bufferedSeconds);
        QFETCH(bool, filledToEnd);
        const PlaybackControlsLook look = PlaybackControlsLook::of(ThemeScope::plainTheme());
        // Each image comes from a fresh bar that differs only in its buffered time, so comparing
        // against the 0 s image needs no knowledge of the actual colours.
        auto render = [&](std::chrono::seconds buffered) {
            PlaybackControlsParams p = enabledParams();
            p.buffered = buffered;
            PlaybackSeekBar bar;
            bar.setParams(p, look);
            bar.resize(220, 32);
            return bar.grab().toImage();
        };
        const QImage none = render(0s);
        const QImage shown = render(std::chrono::seconds(bufferedSeconds));
        const double y = 16;
        // Column 205 lies near the right end of the 220 px bar and column 40 near the left, so
        // together they tell a full fill from none at all.
        QCOMPARE(pixel(shown, 205, y) != pixel(none, 205, y), filledToEnd);
        QCOMPARE(pixel(shown, 40, y) != pixel(none, 40, y), filledToEnd);
    }

    // The border width is a lower bound, not an exact value, and 0 means the look must have no
    // border object at all.
    void looksByTemplate_data()
    {
        QTest::addColumn<UiTemplate>("look");
        QTest::addColumn<double>("radius");
        QTest::addColumn<double>("borderWidth"); // 0: none
        QTest::addColumn<bool>("whiteAccent");
        QTest::newRow("candyGlass") << UiTemplate::CandyGlass << 12.0 << 0.0 << false;
        QTest::newRow("neonHud") << UiTemplate::NeonHud << 12.0 << 1.0 << false;
        QTest::newRow("minimalCovers") << UiTemplate::MinimalCovers << 12.0 << 0.0 << true;
        QTest::newRow("pixelArcade") << UiTemplate::PixelArcade << 10.0 << 1.2 << false;
        QTest::newRow("mangaStoryboard") << UiTemplate::MangaStoryboard << 10.0 << 1.1 << true;
        QTest::newRow("proTool") << UiTemplate::ProTool << 12.0 << 0.0 << true;
    }
    void looksByTemplate()
    {
        QFETCH(UiTemplate, look);
        QFETCH(double, borderWidth);
        QFETCH(bool, whiteAccent);
        const PlaybackControlsLook l = PlaybackControlsLook::of(AppTheme::dark(false, std::nullopt, look));
        QTEST(l.radius, "radius");
        QCOMPARE(l.border.has_value(), borderWidth > 0);
        if (l.border)
            QVERIFY2(l.border->width >= borderWidth, qPrintable(QString::number(l.border->width)));
        QCOMPARE(l.accent == QColor(Qt::white), whiteAccent);
        // A white accent gets a black ring; these templates' colour accents are dark enough for white.
        QCOMPARE(l.ringColor(), whiteAccent ? QColor(Qt::black) : QColor(Qt::white));
    }

    void ringColourFollowsLuminance()
    {
        // Only the accent changes between the two checks, so the ring colour has to follow from
        // it: white on the dark blue, black on the pale yellow.
        PlaybackControlsLook l;
        l.accent = QColor(0x20, 0x20, 0x80);
        QCOMPARE(l.ringColor(), QColor(Qt::white));
        l.accent = QColor(0xF0, 0xF0, 0xA0);
        QCOMPARE(l.ringColor(), QColor(Qt::black));
        // Pins the template behind plainTheme, which the seek bar tests above use for their look.
        QCOMPARE(PlaybackControlsLook::of(ThemeScope::plainTheme()).templ, UiTemplate::MinimalCovers);
    }
};

// The Q_OBJECT class is defined in a source file, so its moc output has to be included after the
// class for the slots to be found and linked.
QTEST_MAIN(TestPlaybackControls)
#include "tst_playback_controls.moc"
