/*
 * Checks how comments get a lane, move, expire and reach the screen. The early tests call the lane
 * allocator directly, then DanmakuStageState is driven without a widget by passing times to
 * onTick(), and the last ones compare pixels. A stage state needs parameters, a font and a size
 * before it accepts items, which the Stage helper takes care of. The pixel tests build the same
 * picture twice, once through the fast path and once through QPainter, and demand exact equality,
 * with random input from fixed seeds so that a failure can be repeated.
 */
#include "player/danmaku/danmaku_lane_allocator.h"
#include "player/danmaku/danmaku_painter.h"
#include "player/danmaku/danmaku_sprite_blender.h"
#include "player/danmaku/danmaku_stage.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QTest>

#include <vector>

using namespace tavimo;

// The macro must stand at global scope, outside any namespace. It lets QTest store these types as
// data columns.
Q_DECLARE_METATYPE(DanmakuLaneSplit)
Q_DECLARE_METATYPE(DanmakuType)

namespace {

DanmakuItem item(const QString &text, DanmakuType type = DanmakuType::Scrolling)
{
    return DanmakuItem{std::chrono::milliseconds(0), text, type};
}

// A stage state that is ready to take items. Without the size, emitItem() would drop them, as
// droppedUntilLaidOutOrWhenDisabled() shows.
struct Stage
{
    DanmakuStageState state;
    explicit Stage(double height, DanmakuStageParams params = {}, double width = 800)
    {
        state.setParams(params);
        state.setBaseFont(QFont());
        state.setSize(width, height);
    }
};

// The arguments are upper limits, not lane counts: the stage height decides how many lanes there
// are to share out.
DanmakuStageParams maxima(int scrolling, int top, int bottom, bool preventOverlap = false)
{
    DanmakuStageParams p;
    p.maxLines = scrolling;
    p.topMaxLines = top;
    p.bottomMaxLines = bottom;
    p.preventOverlap = preventOverlap;
    return p;
}

// Counts pixels with any alpha above zero, so faint ones count as well; the tests use it to tell a
// drawn picture from an empty one.
int countOpaquePixels(const QImage &image)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += qAlpha(image.pixel(x, y)) > 0;
    return count;
}

// Valid premultiplied pixels with every alpha from clear to opaque, in grey or in colour.
DanmakuTextSprite randomSprite(QRandomGenerator &rng, QSize size, bool grey)
{
    DanmakuTextSprite sprite;
    sprite.grey = grey;
    sprite.size = size;
    // The pixels are a cut-out of a larger picture, which has 3 px more on the left, 2 on top, and
    // 2 each on the right and at the bottom (5 - 3 and 4 - 2). A blender that ignored the offset
    // would draw in the wrong place.
    sprite.offset = QPoint(3, 2);
    sprite.fullSize = size + QSize(5, 4);
    // Grey sprites take two bytes per pixel, value and alpha; coloured ones take three colour
    // bytes and then alpha.
    sprite.pixels.resize(qsizetype(size.width()) * size.height() * (grey ? 2 : 4));
    auto *out = reinterpret_cast<uchar *>(sprite.pixels.data());
    for (int i = 0; i < size.width() * size.height(); ++i) {
        const int kind = rng.bounded(4); // clear, opaque, or in between, in runs long enough to skip
        const uchar a = kind == 0 ? 0 : kind == 1 ? 255 : uchar(rng.bounded(256));
        // A premultiplied colour value may not exceed its alpha, hence the bound a + 1, which is
        // exclusive. A clear pixel gets zero in its colour bytes too.
        auto channel = [&] { return uchar(a ? rng.bounded(a + 1) : 0); };
        *out++ = channel();
        if (!grey) {
            *out++ = channel();
            *out++ = channel();
        }
        *out++ = a;
    }
    return sprite;
}

QImage randomBackground(QRandomGenerator &rng, QSize size)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < size.height(); ++y) {
        auto *row = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            const int a = rng.bounded(256);
            // The same premultiplied rule holds here: each colour is drawn from 0 to a, so the
            // background is valid input for QPainter.
            row[x] = qRgba(rng.bounded(a + 1), rng.bounded(a + 1), rng.bounded(a + 1), a);
        }
    }
    return image;
}

} // namespace

class TestDanmakuStage : public QObject
{
    Q_OBJECT
private slots:
    void split_data()
    {
        QTest::addColumn<double>("height");
        QTest::addColumn<int>("maxLines");
        QTest::addColumn<int>("topMaxLines");
        QTest::addColumn<int>("bottomMaxLines");
        QTest::addColumn<DanmakuLaneSplit>("expected"); // total, scrolling, top, bottom
        // The lanes are 26 px high here, so 100 px hold 3 (100 / 26 = 3.8, rounded down). Although
        // scrolling alone may take 30, one lane is kept for top and one for bottom.
        QTest::newRow("three lanes") << 100.0 << 30 << 30 << 30 << DanmakuLaneSplit{3, 1, 1, 1};
        // 1000 / 26 gives 38 lanes. Scrolling takes its 10, and the other 28 are split 14 and 14.
        QTest::newRow("extra split evenly") << 1000.0 << 10 << 30 << 30 << DanmakuLaneSplit{38, 10, 14, 14};
        // The limits add up to 30, so 8 of the 38 lanes stay unused; total still counts them.
        QTest::newRow("lanes left to no kind") << 1000.0 << 10 << 10 << 10 << DanmakuLaneSplit{38, 10, 10, 10};
        QTest::newRow("extra in proportion") << 1000.0 << 10 << 4 << 10 << DanmakuLaneSplit{38, 10, 4, 10};
        // Scrolling leaves 8 lanes for limits of 3 and 9. After one lane each, 6 are shared in the
        // ratio 2 to 8: top gets 1.2, rounded to 1, which makes 2, and bottom gets the rest, 6.
        QTest::newRow("uneven share rounds") << 1000.0 << 30 << 3 << 9 << DanmakuLaneSplit{38, 30, 2, 6};
        // Scrolling leaves 5 lanes. After one each, 3 are shared in the ratio 1 to 5, so top is
        // due exactly 0.5. That rounds up to 1 and gives 2 and 3; rounding down would give 1 and
        // 4.
        QTest::newRow("half share rounds away from zero") << 1000.0 << 33 << 2 << 6 << DanmakuLaneSplit{38, 33, 2, 3};
        QTest::newRow("no scrolling lanes") << 1000.0 << 0 << 30 << 30 << DanmakuLaneSplit{38, 0, 19, 19};
        // 20 px are less than one lane, yet one is made. It goes to a still kind even though
        // scrolling would take 5.
        QTest::newRow("one lane goes to top on a tie") << 20.0 << 5 << 2 << 2 << DanmakuLaneSplit{1, 0, 1, 0};
        QTest::newRow("one lane to bottom when it wants more") << 20.0 << 5 << 1 << 2 << DanmakuLaneSplit{1, 0, 0, 1};
        QTest::newRow("only bottom") << 100.0 << 1 << 0 << 5 << DanmakuLaneSplit{3, 1, 0, 2};
        QTest::newRow("only top") << 100.0 << 1 << 5 << 0 << DanmakuLaneSplit{3, 1, 2, 0};
        QTest::newRow("only scrolling, rest unused") << 100.0 << 2 << 0 << 0 << DanmakuLaneSplit{3, 2, 0, 0};
        // 100000 / 26 would be 3846 lanes; both the total and the scrolling limit of 500 are cut
        // to 200.
        QTest::newRow("at most 200 lanes, maxima clamped") << 100000.0 << 500 << 0 << 0 << DanmakuLaneSplit{200, 200, 0, 0};
    }
    void split()
    {
        QFETCH(double, height);
        QFETCH(int, maxLines);
        QFETCH(int, topMaxLines);
        QFETCH(int, bottomMaxLines);
        QFETCH(DanmakuLaneSplit, expected);
        const auto split = DanmakuLaneAllocator::split(height, 26, maxLines, topMaxLines, bottomMaxLines);
        QVERIFY(split);
        QCOMPARE(*split, expected);
        // With all limits at zero there is nothing to split, and the result is an empty optional,
        // not a split full of zeros. Callers must check before dereferencing.
        QVERIFY(!DanmakuLaneAllocator::split(height, 26, 0, 0, 0));
    }

    void laneHeight()
    {
        QCOMPARE(DanmakuLaneAllocator::laneHeight(1.0), 26.0);
        // The height is 18 px times the font scale plus 8. The scale is held between 0.1 and 3, so
        // 0 acts as 0.1 and 5 acts as 3.
        QCOMPARE(DanmakuLaneAllocator::laneHeight(0.0), 18 * 0.1 + 8);
        QCOMPARE(DanmakuLaneAllocator::laneHeight(5.0), 18 * 3.0 + 8);
    }

    // A follower may enter only when the gap is 16 px now and, if it is faster, still when the
    // occupant leaves. Stage 1000 px wide, occupant 50 px wide taking 8 s.
    void scrollingGap_data()
    {
        QTest::addColumn<double>("elapsedMs");
        QTest::addColumn<double>("newWidth");
        QTest::addColumn<bool>("free");
        // After 400 ms the occupant has moved 1074 * 400 / 8000 = 53.7 px, so its right edge is at
        // 1008.3. A newcomer starts at 1012, which leaves 3.7 px, less than 16.
        QTest::newRow("too close now") << 400.0 << 50.0 << false;
        QTest::newRow("same speed, enough room") << 800.0 << 50.0 << true;
        // The gap is 57.4 px now, but the 500 px comment covers 1524 px in the same 8 s. In the
        // 7.2 s the occupant has left it would reach about -360, far past the occupant's right
        // edge at -12.
        QTest::newRow("faster follower would catch up") << 800.0 << 500.0 << false;
        // With 4 s left the follower gets to 250 while the occupant's right edge ends at -12, so
        // 262 px remain between them.
        QTest::newRow("faster follower, occupant far ahead") << 4000.0 << 500.0 << true;
        QTest::newRow("occupant expired") << 8000.0 << 5000.0 << true;
    }
    void scrollingGap()
    {
        QFETCH(double, elapsedMs);
        QFETCH(double, newWidth);
        QFETCH(bool, free);
        // The occupant starts at clock 0 and travels for 8000 ms from 1012 to -62, that is from 12
        // px beyond the right edge until its 50 px are 12 px beyond the left one.
        const DanmakuLaneOccupant occupant{1, 0, 8000, 1012, -62, 1000, 50};
        QCOMPARE(DanmakuLaneAllocator::scrollingLaneFree(occupant, elapsedMs, 1000, newWidth, 8000), free);
    }

    void placement_data()
    {
        QTest::addColumn<DanmakuLaneKind>("kind");
        QTest::addColumn<bool>("preventOverlap");
        QTest::addColumn<QList<double>>("clocks"); // one emission per clock value
        QTest::addColumn<QList<int>>("lanes");     // -1: dropped
        // Without the overlap check the lanes are used in turn, and the fourth comment goes on top
        // of the first in lane 0.
        QTest::newRow("round robin without overlap check")
            << DanmakuLaneKind::Scrolling << false << QList<double>{0, 0, 0, 0, 0} << QList<int>{0, 1, 2, 0, 1};
        QTest::newRow("busy static lanes drop")
            << DanmakuLaneKind::Top << true << QList<double>{0, 0, 0, 0} << QList<int>{0, 1, 2, -1};
        // At 4000 lane 0 has just expired, but the search starts after the last used lane, 1, so
        // lane 2 is taken. At 4500 the search wraps round to lane 0, which is free by then.
        QTest::newRow("expired static lane is reused after the last used")
            << DanmakuLaneKind::Bottom << true << QList<double>{0, 1000, 4000, 4500} << QList<int>{0, 1, 2, 0};
        // The dropped fourth comment takes no lane. At 4000 the first three have expired, and the
        // search continues after lane 2 with lane 0.
        QTest::newRow("busy scrolling lanes drop")
            << DanmakuLaneKind::Scrolling << true << QList<double>{0, 0, 0, 0, 4000} << QList<int>{0, 1, 2, -1, 0};
    }
    void placement()
    {
        QFETCH(DanmakuLaneKind, kind);
        QFETCH(bool, preventOverlap);
        QFETCH(QList<double>, clocks);
        QFETCH(QList<int>, lanes);
        DanmakuLaneAllocator allocator;
        QList<int> got;
        quint64 id = 0;
        for (double clock : clocks) {
            const DanmakuLaneOccupant candidate{++id, clock, 4000, 1012, -112, 1000, 100};
            // An empty optional means that no lane was free; it becomes -1 to fit into the list of
            // expected lanes.
            got.append(allocator.place(kind, 3, preventOverlap, clock, candidate).value_or(-1));
        }
        QCOMPARE(got, lanes);
    }

    void durations_data()
    {
        QTest::addColumn<double>("speed");
        QTest::addColumn<double>("timeScale");
        QTest::addColumn<qint64>("scrolling");
        QTest::addColumn<qint64>("still");
        QTest::newRow("normal") << 1.0 << 1.0 << qint64(8000) << qint64(4000);
        // Scrolling would take 8000 / 3 / 4 = 667 ms and is raised to 1200. Still comments ignore
        // speed and follow the time scale alone: 4000 / 4 = 1000.
        QTest::newRow("fast, lower bound") << 3.0 << 4.0 << qint64(1200) << qint64(1000);
        QTest::newRow("slow, upper bound") << 0.1 << 0.25 << qint64(20000) << qint64(16000);
        // A time scale of 10 acts as 4: 8000 / 4 = 2000 and 4000 / 4 = 1000.
        QTest::newRow("clamped rate") << 1.0 << 10.0 << qint64(2000) << qint64(1000);
        QTest::newRow("rounded") << 0.7 << 1.0 << qint64(11429) << qint64(4000);
        // A speed of 0 must not end in a division by zero; it is raised to a minimum, and the
        // result then meets the upper bound of 20000. The still time is 4000 / 1.5 = 2666.7,
        // rounded.
        QTest::newRow("speed clamp") << 0.0 << 1.5 << qint64(20000) << qint64(2667);
    }
    void durations()
    {
        QFETCH(double, speed);
        QFETCH(double, timeScale);
        QFETCH(qint64, scrolling);
        QFETCH(qint64, still);
        DanmakuStageParams p;
        p.speed = speed;
        p.timeScale = timeScale;
        Stage s(100, p);
        QCOMPARE(s.state.effectiveScrollDurationMs(), scrolling);
        QCOMPARE(s.state.effectiveStaticDurationMs(), still);
    }

    void positionsByType_data()
    {
        QTest::addColumn<double>("height");
        QTest::addColumn<DanmakuStageParams>("params");
        QTest::addColumn<DanmakuType>("type");
        QTest::addColumn<double>("y"); // -1: dropped
        // Lanes are stacked with top first, then scrolling, then bottom, and the text sits 6 px
        // below the start of its lane. With one lane each, scrolling gets lane 1: 26 + 6 = 32.
        QTest::newRow("scrolling in the middle lane") << 100.0 << maxima(30, 30, 30) << DanmakuType::Scrolling << 32.0;
        QTest::newRow("top lane") << 100.0 << maxima(30, 30, 30) << DanmakuType::Top << 6.0;
        QTest::newRow("bottom lane") << 100.0 << maxima(30, 30, 30) << DanmakuType::Bottom << 58.0;
        QTest::newRow("scrolling after ten top lanes") << 1000.0 << maxima(10, 10, 10) << DanmakuType::Scrolling << 266.0;
        // The bottom lanes are counted from the lower end of the 38, so the ten of them start at
        // lane 28: 28 * 26 + 6 = 734. The 8 unused lanes lie between scrolling and bottom.
        QTest::newRow("bottom after unused lanes") << 1000.0 << maxima(10, 10, 10) << DanmakuType::Bottom << 734.0;
        QTest::newRow("all maxima zero") << 1000.0 << maxima(0, 0, 0) << DanmakuType::Top << -1.0;
        QTest::newRow("no scrolling lanes") << 1000.0 << maxima(0, 30, 30) << DanmakuType::Scrolling << -1.0;
        // Equal limits for top and bottom give the one lane to top, so the other two kinds have
        // none and their items are dropped.
        QTest::newRow("single lane, bottom dropped") << 20.0 << maxima(5, 3, 3) << DanmakuType::Bottom << -1.0;
        QTest::newRow("single lane, scrolling dropped") << 20.0 << maxima(5, 3, 3) << DanmakuType::Scrolling << -1.0;
        QTest::newRow("single lane to top") << 20.0 << maxima(5, 3, 3) << DanmakuType::Top << 6.0;
    }
    void positionsByType()
    {
        QFETCH(double, height);
        QFETCH(DanmakuStageParams, params);
        QFETCH(DanmakuType, type);
        QFETCH(double, y);
        Stage s(height, params);
        s.state.emitItem(item("hi", type));
        const auto &scrolling = s.state.activeScrolling();
        const auto &still = s.state.activeStatic();
        if (y < 0) {
            QVERIFY(scrolling.isEmpty() && still.isEmpty());
            return;
        }
        QCOMPARE(scrolling.size() + still.size(), 1);
        QCOMPARE(scrolling.isEmpty() ? still.first().y : scrolling.first().y, y);
        QVERIFY(s.state.isTickerRunning());
    }

    void droppedUntilLaidOutOrWhenDisabled()
    {
        DanmakuStageState state;
        state.setBaseFont(QFont());
        // There is a font but no size yet, so there are no lanes; the item is dropped, not kept
        // for later.
        state.emitItem(item("a"));
        QVERIFY(state.activeScrolling().isEmpty());

        Stage s(100);
        DanmakuStageParams off;
        off.enabled = false;
        s.state.emitItem(item("a"));
        s.state.setParams(off);
        QVERIFY(s.state.activeScrolling().isEmpty()); // switching off empties the stage
        s.state.emitItem(item("b"));
        QVERIFY(s.state.activeScrolling().isEmpty());
        QVERIFY(!s.state.isTickerRunning());
    }

    void scrollingGeometryAndExpiry()
    {
        Stage s(100, maxima(30, 30, 30), 800);
        s.state.emitItem(item("hello"));
        s.state.emitItem(item("top", DanmakuType::Top));
        // This is a copy on purpose: the values are used again after ticks that change the list.
        const DanmakuScrollingComment c = s.state.activeScrolling().first();
        QCOMPARE(c.startX, 812.0);
        QCOMPARE(c.endX, -c.width - 12);
        QCOMPARE(c.durationMs, 8000);
        QVERIFY(c.width > 0);

        s.state.onTick(4000);
        QCOMPARE(s.state.activeScrolling().first().xAt(s.state.clockMs()), (812.0 + (-c.width - 12)) / 2);
        s.state.onTick(4000); // the static comment's 4 s are up
        QCOMPARE(s.state.activeStatic().size(), 0);
        QCOMPARE(s.state.activeScrolling().size(), 1);
        // onTick() takes the ticker's elapsed time and moves the clock by the difference from the
        // previous call. Here that is -1000, so the clock stays at 4000, but 3000 becomes the new
        // starting point.
        s.state.onTick(3000); // a negative step is ignored
        QCOMPARE(s.state.clockMs(), 4000.0);
        // The step is 7000 - 3000 = 4000, which takes the clock to 8000, just when the scrolling
        // comment's 8000 ms are over. With its last comment gone the stage stops the ticker.
        s.state.onTick(7000);
        QVERIFY(s.state.activeScrolling().isEmpty());
        QVERIFY(!s.state.isTickerRunning());
    }

    void pauseResumeClear()
    {
        Stage s(100, maxima(30, 30, 30));
        s.state.pause();
        // Items are still accepted and placed during a pause, but they wait at their starting
        // position and do not start the ticker.
        s.state.emitItem(item("wait"));
        s.state.emitItem(item("top", DanmakuType::Top));
        QVERIFY(!s.state.isTickerRunning());
        const DanmakuScrollingComment &c = s.state.activeScrolling().first();
        QCOMPARE(c.xAt(s.state.clockMs()), c.startX);
        s.state.resume();
        QVERIFY(s.state.isTickerRunning());

        s.state.onTick(500);
        s.state.pause();
        s.state.clear();
        // Clearing also ends the pause, but it leaves the clock where it was; only the comments
        // go.
        QVERIFY(!s.state.isPaused());
        QVERIFY(s.state.activeScrolling().isEmpty() && s.state.activeStatic().isEmpty());
        QCOMPARE(s.state.clockMs(), 500.0);
        QVERIFY(!s.state.isTickerRunning());
    }

    void clearResetsLaneCursors()
    {
        // Four items in three lanes leave the cursor at lane 1. If clear() did not reset it, the
        // next five would start there instead of at lane 0.
        Stage s(100, maxima(3, 0, 0));
        for (int i = 0; i < 4; ++i)
            s.state.emitItem(item("x"));
        s.state.clear();
        for (int i = 0; i < 5; ++i)
            s.state.emitItem(item("x"));
        QList<int> lanes;
        for (const auto &c : s.state.activeScrolling())
            lanes.append(c.lane);
        QCOMPARE(lanes, (QList<int>{0, 1, 2, 0, 1}));
    }

    void rateChangeKeepsPlace()
    {
        Stage s(100, maxima(30, 30, 30));
        s.state.emitItem(item("hello"));
        s.state.onTick(4000);
        const double before = s.state.activeScrolling().first().xAt(s.state.clockMs());
        DanmakuStageParams faster = s.state.params();
        faster.timeScale = 2;
        s.state.setParams(faster);
        const DanmakuScrollingComment &c = s.state.activeScrolling().first();
        // Doubling the rate halves the duration, so the start time has to be moved as well;
        // otherwise the half-finished comment would jump on screen.
        QCOMPARE(c.xAt(s.state.clockMs()), before);
        QCOMPARE(c.durationMs, 4000);
        // The comment was halfway when the rate changed. Half of its new 4000 ms is left, so it
        // ends at clock 6000 and must still be there at 5999.
        s.state.onTick(5999);
        QCOMPARE(s.state.activeScrolling().size(), 1);
        s.state.onTick(6000);
        QVERIFY(s.state.activeScrolling().isEmpty());
    }

    void overlapSwitch()
    {
        Stage s(100, maxima(30, 30, 30));
        s.state.emitItem(item("a"));
        DanmakuStageParams on = s.state.params();
        on.preventOverlap = true;
        // Comments already on stage were placed without regard to each other, and switching the
        // check on removes them. Switching it off again keeps what is there.
        s.state.setParams(on);
        QVERIFY(s.state.activeScrolling().isEmpty());
        s.state.emitItem(item("b"));
        DanmakuStageParams off = on;
        off.preventOverlap = false;
        s.state.setParams(off);
        QCOMPARE(s.state.activeScrolling().size(), 1);
    }

    void styleFollowsParameters()
    {
        Stage s(100);
        s.state.emitItem(item("abc"));
        const double narrow = s.state.activeScrolling().first().sprite.width;
        QCOMPARE(s.state.textFont()->pixelSize(), 18);
        DanmakuStageParams big = s.state.params();
        big.fontScale = 2;
        big.bold = true;
        s.state.setParams(big);
        QCOMPARE(s.state.textFont()->pixelSize(), 36);
        QCOMPARE(s.state.textFont()->weight(), QFont::DemiBold);
        QVERIFY(s.state.activeScrolling().first().sprite.width > narrow); // laid out again
        DanmakuStageParams tiny = big;
        // A scale of 0 is raised to 0.1, and 18 * 0.1 = 1.8 rounds to 2 px, so the font never gets
        // a size of zero here.
        tiny.fontScale = 0;
        s.state.setParams(tiny);
        QCOMPARE(s.state.textFont()->pixelSize(), 2);
    }

    // The widget blends its sprites in bands of rows on several threads: what it shows, also where
    // a sprite straddles two bands, matches painting them one by one, and its opacity is the
    // layer's (overlapping comments do not add up).
    void bandedPaintMatchesDirectPaint_data()
    {
        QTest::addColumn<double>("opacity");
        QTest::newRow("opaque") << 1.0;
        QTest::newRow("half") << 0.5;
    }
    void bandedPaintMatchesDirectPaint()
    {
        QFETCH(double, opacity);
        QWidget window;
        window.resize(640, 360);
        // The stage must be declared after its parent: locals are destroyed in reverse order, so
        // it leaves the window before the window deletes its remaining children.
        DanmakuStage stage(&window);
        stage.resize(640, 360);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        DanmakuStageParams p;
        p.opacity = opacity;
        p.maxLines = 12;
        p.topMaxLines = 3;
        p.bottomMaxLines = 3;
        stage.setParams(p);
        // The remainder i % 3 spreads the items over the three comment types.
        for (int i = 0; i < 300; ++i)
            stage.state().emitItem(item(QStringLiteral("弹幕 %1 测试").arg(i), DanmakuType(i % 3)));
        stage.state().pause(); // the clock stands still between the two paints
        QVERIFY(!stage.state().activeScrolling().isEmpty() && !stage.state().activeStatic().isEmpty());

        QImage banded(stage.size(), QImage::Format_ARGB32_Premultiplied);
        banded.fill(Qt::transparent);
        // With this flag alone the widget's own background is not drawn, so the image holds
        // nothing but comments over the transparent fill.
        stage.render(&banded, QPoint(), QRegion(), QWidget::DrawChildren);
        // The opacity is the whole layer's.
        QImage layer(stage.size(), QImage::Format_ARGB32_Premultiplied);
        layer.fill(Qt::transparent);
        {
            // The braces end the painter before layer is read as a source image.
            QPainter painter(&layer);
            DanmakuPainter::paint(painter, stage.state(), stage.width());
        }
        QImage direct(stage.size(), QImage::Format_ARGB32_Premultiplied);
        direct.fill(Qt::transparent);
        {
            QPainter painter(&direct);
            // Opacity is applied once to the finished layer. Two opaque sprites on one pixel at
            // 0.5 thus give 0.5; painting them one by one at 0.5 would give 0.75.
            painter.setOpacity(opacity);
            painter.drawImage(0, 0, layer);
        }
        // Two empty images would be equal as well, so first make sure that something was drawn.
        QVERIFY(countOpaquePixels(direct) > 0);
        QVERIFY(banded == direct);
    }

    // The blender's wide and narrow paths, in grey and in colour, clipped, give what QPainter gives
    // for the same picture.
    void blenderMatchesPainter_data()
    {
        QTest::addColumn<bool>("grey");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QPoint>("corner");
        QTest::addColumn<QRect>("clip");
        const QRect all(0, 0, 96, 48);
        QTest::newRow("grey, wide rows") << true << QSize(61, 9) << QPoint(4, 5) << all;
        QTest::newRow("grey, narrower than a block") << true << QSize(3, 4) << QPoint(10, 10) << all;
        // With the sprite's offset of (3, 2) its pixels run from x -6 to 63 and y -4 to 25, which
        // goes beyond the clip on all four sides.
        QTest::newRow("grey, clipped on all sides") << true << QSize(70, 30) << QPoint(-9, -6) << QRect(5, 3, 40, 11);
        // The pixels start at (73, 37) and would run to x 112 and y 56, but the frame ends at 95
        // and 47.
        QTest::newRow("grey, past the frame's edge") << true << QSize(40, 20) << QPoint(70, 35) << all;
        QTest::newRow("colour, wide rows") << false << QSize(45, 8) << QPoint(7, 1) << all;
        QTest::newRow("colour, clipped") << false << QSize(33, 12) << QPoint(2, 20) << QRect(9, 0, 17, 48);
    }
    void blenderMatchesPainter()
    {
        QFETCH(bool, grey);
        QFETCH(QSize, size);
        QFETCH(QPoint, corner);
        QFETCH(QRect, clip);
        // The seed depends on the size alone, so a row gets the same picture in each run.
        QRandomGenerator rng(size.width() * 131 + size.height());
        const DanmakuTextSprite sprite = randomSprite(rng, size, grey);
        const QImage background = randomBackground(rng, QSize(96, 48));

        QImage blended = background.copy();
        // The blender writes to raw memory, so it is handed a clip already cut to the frame. The
        // corner belongs to the full picture; the sprite's pixels start at the corner plus its
        // offset.
        DanmakuSpriteBlender::blend(blended.bits(), blended.bytesPerLine(), clip & blended.rect(), sprite, corner);
        QImage painted = background.copy();
        {
            QPainter painter(&painted);
            painter.setClipRect(clip);
            painter.drawImage(corner, sprite.toImage());
        }
        // This rules out a match that comes from neither path having drawn anything.
        QVERIFY(blended != background);
        QVERIFY(blended == painted);
    }

    // A layer composed from overlapping sprites, the grey ones blended as grey and alpha pairs up
    // to the first coloured one, equals the same sprites painted one by one through QPainter;
    // whatever the frame held inside the clip is replaced, and outside it is kept.
    void composeMatchesPainter_data()
    {
        QTest::addColumn<QString>("kinds"); // g: grey, c: colour, in painting order
        QTest::addColumn<QRect>("clip");
        const QRect all(0, 0, 96, 48);
        // The rows move the first coloured sprite through the painting order: never, at the start,
        // in the middle, and in the last one where it lies outside the clip.
        QTest::newRow("grey only") << "gggggg" << all;
        QTest::newRow("grey only, clipped") << "gggggg" << QRect(7, 5, 61, 30);
        QTest::newRow("colour first") << "cggggg" << all;
        QTest::newRow("colour between greys") << "gggcgg" << all;
        QTest::newRow("colour only") << "ccc" << all;
        QTest::newRow("colour outside the clip") << "ggcgg" << QRect(0, 0, 96, 20);
    }
    void composeMatchesPainter()
    {
        QFETCH(QString, kinds);
        QFETCH(QRect, clip);
        QRandomGenerator rng(kinds.size() * 977 + clip.height());
        QList<DanmakuTextSprite> sprites;
        QList<QPoint> corners;
        for (qsizetype i = 0; i < kinds.size(); ++i) {
            const bool grey = kinds[i] == u'g';
            // The colour sprite of "colour outside the clip" lies below the clip's rows.
            const int top = !grey && clip.height() < 48 ? 28 : int(rng.bounded(-4, 30));
            sprites << randomSprite(rng, QSize(rng.bounded(9, 70), rng.bounded(6, 16)), grey);
            corners << QPoint(rng.bounded(-8, 80), top);
        }
        QList<DanmakuPainter::Placement> placed;
        // The placements point into sprites, so that list must be complete before this loop;
        // adding to it later could move its elements and leave the pointers dangling.
        for (qsizetype i = 0; i < sprites.size(); ++i)
            placed.append({&sprites[i], corners[i], QRect(corners[i] + sprites[i].offset, sprites[i].size)});

        const QSize size(96, 48);
        const QImage before = randomBackground(rng, size);
        QImage composed = before.copy();
        // The scratch buffer holds two bytes per pixel and starts with non-zero bytes, so
        // compose() cannot pass by relying on a buffer that was cleared for it.
        std::vector<uchar> pairs(size_t(size.width() * size.height() * 2), 0xab);
        DanmakuPainter::compose(composed.bits(), composed.bytesPerLine(), pairs.data(), size.width() * 2, clip, placed);

        QImage layer(size, QImage::Format_ARGB32_Premultiplied);
        layer.fill(Qt::transparent);
        {
            QPainter painter(&layer);
            for (qsizetype i = 0; i < sprites.size(); ++i)
                painter.drawImage(corners[i], sprites[i].toImage());
        }
        QImage expected = before.copy();
        {
            QPainter painter(&expected);
            // Source mode copies transparent pixels too and so wipes the old background inside the
            // clip. The default mode would let it show through.
            painter.setCompositionMode(QPainter::CompositionMode_Source);
            painter.drawImage(clip.topLeft(), layer, clip);
        }
        // The check looks at the clipped part, since sprites that all lie outside it would prove
        // nothing.
        QVERIFY(countOpaquePixels(layer.copy(clip)) > 0);
        QVERIFY(composed == expected);
    }

    // The widget: paints from sprites, follows opacity, and its ticker stops when the stage empties.
    void widgetSmoke_data()
    {
        QTest::addColumn<double>("opacity");
        QTest::addColumn<bool>("visiblePixels");
        QTest::newRow("above one shows as one") << 1.5 << true;
        QTest::newRow("below zero shows nothing") << -1.0 << false;
    }
    void widgetSmoke()
    {
        QFETCH(double, opacity);
        QFETCH(bool, visiblePixels);
        QWidget window;
        window.resize(640, 360);
        DanmakuStage stage(&window);
        stage.resize(640, 360);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        DanmakuStageParams p;
        // Values outside 0 to 1 are passed in on purpose; the widget has to limit them itself.
        p.opacity = opacity;
        p.speed = 3;
        p.timeScale = 4; // scrolling 1.2 s, static 1 s
        stage.setParams(p);
        for (int i = 0; i < 20; ++i)
            stage.state().emitItem(item(QStringLiteral("弹幕 %1").arg(i), DanmakuType(i % 3)));
        QVERIFY(stage.state().isTickerRunning());
        // The macro runs the event loop while it waits, which lets the widget's real ticker
        // advance the clock.
        QTRY_VERIFY(stage.state().clockMs() > 0);
        // Scrolling comments start at 640 + 12 = 652, so a smaller x means that the first one has
        // moved.
        QVERIFY(stage.state().activeScrolling().first().xAt(stage.state().clockMs()) < 652);

        QImage frame(stage.size(), QImage::Format_ARGB32_Premultiplied);
        frame.fill(Qt::transparent);
        stage.render(&frame, QPoint(), QRegion(), QWidget::DrawChildren);
        QCOMPARE(countOpaquePixels(frame) > 0, visiblePixels);

        // The longest comment lasts 1.2 s, so 5 s leave ample room on a slow machine. At zero
        // opacity the comments must expire just the same.
        QTRY_VERIFY_WITH_TIMEOUT(!stage.state().isTickerRunning(), 5000);
        QVERIFY(stage.state().activeScrolling().isEmpty() && stage.state().activeStatic().isEmpty());
        frame.fill(Qt::transparent);
        stage.render(&frame, QPoint(), QRegion(), QWidget::DrawChildren);
        QCOMPARE(countOpaquePixels(frame), 0);
    }
};

// The tests create widgets and lay out text, so they need a full QApplication, unlike tests of
// plain data.
QTEST_MAIN(TestDanmakuStage)
#include "tst_danmaku_stage.moc"
