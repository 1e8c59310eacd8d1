/*
 * Pins down the helpers that choose and order video files and those that format playback values as
 * text. They are called as static functions and compared with fixed results, mostly from data
 * tables, so no player or app state is needed. The folder scan alone works on disk, in a temporary
 * folder filled for the test.
 */
#include "app/pages/local_playback/local_playback_format.h"
#include "app/pages/local_playback/local_video_files.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace tavimo;
using namespace std::chrono_literals;

namespace {

// One byte is enough for a file to be listed, whatever its name says. The parent folder must
// exist, as opening the file does not create it.
void touch(const QString &path)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("x");
}

// Drops the temporary folder from the paths, which differs from run to run, and keeps the order.
QStringList names(const QStringList &paths)
{
    QStringList out;
    for (const QString &p : paths)
        out.append(LocalVideoFiles::basename(p));
    return out;
}

} // namespace

class TestLocalVideoFiles : public QObject
{
    Q_OBJECT
private slots:
    void compareNatural_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<int>("expected");
        QTest::newRow("numbers, not text") << u"ep2"_qs << u"ep10"_qs << -1;
        // Both numbers are 1, so the leading zeros break the tie and the two names do not count as
        // equal.
        QTest::newRow("fewer leading zeros first") << u"ep1"_qs << u"ep01"_qs << -1;
        QTest::newRow("fewer tokens first") << u"ep1"_qs << u"ep1a"_qs << -1;
        QTest::newRow("case ignored") << u"EP1"_qs << u"ep1"_qs << 0;
        QTest::newRow("later token decides") << u"s01e10"_qs << u"s01e9"_qs << 1;
        // Numbers beyond 64 bits are compared as text: 9 sorts after 1, although the first number
        // is the smaller one.
        QTest::newRow("too long for 64 bits: text")
            << u"a99999999999999999999"_qs << u"a100000000000000000000"_qs << 1;
        QTest::newRow("equal") << u"Show 3.mkv"_qs << u"show 3.mkv"_qs << 0;
    }
    void compareNatural()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(int, expected);
        QCOMPARE(LocalVideoFiles::compareNatural(a, b), expected);
        // Swapping the arguments must turn the sign around, which sorting relies on; equal names
        // give 0 both ways.
        QCOMPARE(LocalVideoFiles::compareNatural(b, a), -expected);
    }

    void namesAndPaths()
    {
        QVERIFY(LocalVideoFiles::isVideoFileName(u"A.MKV"));
        QVERIFY(LocalVideoFiles::isVideoFileName(u"show.strm"));
        QVERIFY(!LocalVideoFiles::isVideoFileName(u"ends with dot."));
        QVERIFY(!LocalVideoFiles::isVideoFileName(u"mkv"));
        QVERIFY(!LocalVideoFiles::isVideoFileName(u"notes.txt"));
        // A fixed count, to be changed together with the list of extensions.
        QCOMPARE(LocalVideoFiles::videoExtensions().size(), 15);
        // Either kind of slash separates folders, also when a path mixes them.
        QCOMPARE(LocalVideoFiles::basename(u"C:\\videos/a\\b.mkv"), u"b.mkv"_qs);
        QCOMPARE(LocalVideoFiles::basename(u"plain.mkv"), u"plain.mkv"_qs);
        QVERIFY(LocalVideoFiles::samePath(u" /Videos/A.mkv ", u"/videos/a.MKV"));
    }

    // Videos directly in the folder, in natural order; links, other files and sub-folders stay
    // out.
    void scanFolder()
    {
        QTemporaryDir dir;
        const QString root = dir.path();
        // Made out of order, so that the sorted result cannot come from the order of creation.
        for (const char *name : {"ep10.mkv", "ep2.mkv", "EP1.MP4", "notes.txt", "trailing."})
            touch(root + u'/' + QString::fromLatin1(name));
        QVERIFY(QDir(root).mkdir(u"extras"_qs));
        touch(root + u"/extras/ep3.mkv"_qs);
        // The link points to a real video and would sort between ep2 and ep10, so its absence
        // below shows that links are skipped.
        QVERIFY(QFile::link(root + u"/ep2.mkv"_qs, root + u"/ep5.mkv"_qs));
        QCOMPARE(names(LocalVideoFiles::scanVideoFilesInFolder(root)), (QStringList{u"EP1.MP4"_qs, u"ep2.mkv"_qs, u"ep10.mkv"_qs}));
        // A missing folder gives an empty list, just as one without videos would.
        QVERIFY(LocalVideoFiles::scanVideoFilesInFolder(root + u"/missing"_qs).isEmpty());
    }

    void clock_data()
    {
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << qint64(0) << u"00:00"_qs;
        QTest::newRow("65 s") << qint64(65) << u"01:05"_qs;
        // The last value without hours; one second more switches to three parts, and 3725 s is 1
        // h, 2 min and 5 s.
        QTest::newRow("59:59") << qint64(3599) << u"59:59"_qs;
        QTest::newRow("one hour") << qint64(3600) << u"01:00:00"_qs;
        QTest::newRow("3725 s") << qint64(3725) << u"01:02:05"_qs;
        // Hours are padded to two digits but not cut to them.
        QTest::newRow("100 h") << qint64(360000) << u"100:00:00"_qs;
    }
    void clock()
    {
        QFETCH(qint64, seconds);
        QFETCH(QString, text);
        QCOMPARE(LocalPlaybackFormat::clock(std::chrono::seconds(seconds)), text);
    }

    void rate_data()
    {
        QTest::addColumn<double>("rate");
        QTest::addColumn<QString>("text");
        // The last rows cover rounding and limits: 1.0004 shows as 1, 9.0 is held to 5 and 0.01 is
        // raised to 0.1.
        for (const auto &[r, t] : std::initializer_list<std::pair<double, const char *>>{
                 {0.1, "0.1"}, {0.25, "0.25"}, {0.5, "0.5"}, {0.75, "0.75"}, {1.0, "1"}, {1.25, "1.25"},
                 {1.5, "1.5"}, {1.75, "1.75"}, {2.0, "2"}, {3.0, "3"}, {5.0, "5"}, {1.0004, "1"}, {9.0, "5"},
                 {0.01, "0.1"}})
            QTest::addRow("%g", r) << r << QString::fromLatin1(t);
    }
    void rate()
    {
        QFETCH(double, rate);
        QFETCH(QString, text);
        QCOMPARE(LocalPlaybackFormat::rate(rate), text);
    }

    void speedAndSizes()
    {
        QCOMPARE(LocalPlaybackFormat::netSpeedMbPerSecond(std::nullopt), u"-- MB/S"_qs);
        QCOMPARE(LocalPlaybackFormat::netSpeedMbPerSecond(0.0), u"-- MB/S"_qs);
        QCOMPARE(LocalPlaybackFormat::netSpeedMbPerSecond(std::numeric_limits<double>::infinity()), u"-- MB/S"_qs);
        // The input is in bytes per second, with 1048576 to the megabyte. 5 gets two decimals and
        // 15 gets one.
        QCOMPARE(LocalPlaybackFormat::netSpeedMbPerSecond(5 * 1048576.0), u"5.00 MB/S"_qs);
        QCOMPARE(LocalPlaybackFormat::netSpeedMbPerSecond(15 * 1048576.0), u"15.0 MB/S"_qs);
        // The three widths fit 30 % of the window held between 320 and 420: 300 is raised, 360
        // stays, 480 is cut.
        QCOMPARE(LocalPlaybackFormat::sidePanelWidth(1000), 320);
        QCOMPARE(LocalPlaybackFormat::sidePanelWidth(1200), 360);
        QCOMPARE(LocalPlaybackFormat::sidePanelWidth(1600), 420);
        // Seconds become milliseconds, held between 200 and 3000.
        QCOMPARE(LocalPlaybackFormat::refreshIntervalMs(10), 3000);
        QCOMPARE(LocalPlaybackFormat::refreshIntervalMs(0.05), 200);
        QCOMPARE(LocalPlaybackFormat::refreshIntervalMs(0.5), 500);
        QCOMPARE(LocalPlaybackFormat::smoothSpeed(std::nullopt, 2'000'000), 2'000'000.0);
        // The old value weighs 0.7 and the new sample 0.3: 700,000 + 600,000. Without an old value
        // the sample is taken as it is.
        QCOMPARE(LocalPlaybackFormat::smoothSpeed(1'000'000.0, 2'000'000), 1'300'000.0);
    }
};

QTEST_GUILESS_MAIN(TestLocalVideoFiles)
#include "tst_local_video_files.moc"
