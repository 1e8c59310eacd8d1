/*
 * Checks how a total in megabytes and a share for the back part become byte counts. Each
 * split_data row feeds split, which compares the limited inputs and both parts in megabytes, then
 * checks that the parts add up to the total; a last test pins exact bytes.
 */
#include "prefs/playback_buffer_split.h"

#include <QTest>

using namespace tavimo;

class TestPlaybackBufferSplit : public QObject
{
    Q_OBJECT
private slots:
    void split_data()
    {
        QTest::addColumn<int>("totalMb");
        QTest::addColumn<double>("ratio");
        QTest::addColumn<int>("expectedTotalMb");
        QTest::addColumn<double>("expectedRatio");
        QTest::addColumn<int>("backMb");
        QTest::addColumn<int>("forwardMb");
        QTest::newRow("500 at 0.05") << 500 << 0.05 << 500 << 0.05 << 25 << 475;
        // Both inputs lie outside their range: 100 is raised to 200 and 0.5 lowered to 0.3, so 200
        // * 0.3 = 60 goes back and 140 forward.
        QTest::newRow("clamped up and down") << 100 << 0.5 << 200 << 0.3 << 60 << 140;
        QTest::newRow("2048 at 0.15 rounds 307.2") << 2048 << 0.15 << 2048 << 0.15 << 307 << 1741;
        QTest::newRow("500 at 0.15") << 500 << 0.15 << 500 << 0.15 << 75 << 425;
        QTest::newRow("over max") << 5000 << -1.0 << 2048 << 0.0 << 0 << 2048;
        // 250 * 0.002 is 0.5, which becomes 1 and leaves 249.
        QTest::newRow("half rounds away from zero") << 250 << 0.002 << 250 << 0.002 << 1 << 249;
    }
    void split()
    {
        QFETCH(int, totalMb);
        QFETCH(double, ratio);
        QFETCH(int, expectedTotalMb);
        QFETCH(double, expectedRatio);
        QFETCH(int, backMb);
        QFETCH(int, forwardMb);
        const auto s = PlaybackBufferSplit::from(totalMb, ratio);
        QCOMPARE(s.totalBytes, qint64(expectedTotalMb) * 1048576);
        QCOMPARE(s.backRatio, expectedRatio);
        QCOMPARE(s.backMb(), backMb);
        QCOMPARE(s.forwardMb(), forwardMb);
        QCOMPARE(s.backBytes + s.forwardBytes, s.totalBytes);
    }
    void byteCountsForThePlayer()
    {
        const auto s = PlaybackBufferSplit::from(500, 0.15);
        QCOMPARE(s.totalBytes, qint64(524288000));
        // 75 * 1048576, the back part of 500 at 0.15.
        QCOMPARE(s.backBytes, qint64(78643200));
    }
};

QTEST_GUILESS_MAIN(TestPlaybackBufferSplit)
#include "tst_playback_buffer_split.moc"
