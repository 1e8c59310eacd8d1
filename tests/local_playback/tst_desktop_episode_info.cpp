/*
 * Tests how playlist file names are read as episodes and what is built on that reading.
 * forFileName yields a label, a title and a key; the season map and the line lookup group whole
 * playlists by the same season and episode numbers. Seek limits and swatch colours are checked on
 * their own. No window or server is needed.
 */
#include "app/pages/local_playback/desktop_episode_info.h"

#include <QTest>

using namespace tavimo;
using Micros = std::chrono::microseconds;

class TestDesktopEpisodeInfo : public QObject
{
    Q_OBJECT
private slots:
    // The fallback is the episode used when the name holds no number. Label numbers are padded to
    // two digits and key numbers to three: season 2, episode 10 gives S02E10 and 002_010.
    void parse_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("fallback");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("key");
        // With an SxxEyy marker, the marker goes and underscores and dots become spaces, so the
        // extension stays as a word.
        QTest::newRow("underscores") << "Show_S01E02.mkv" << 1 << "S01E02" << "Show mkv" << "001_002";
        QTest::newRow("dash between, brackets go, trailing parens stay")
            << "Show.S2 - E10 [1080p] (Remux).mkv" << 1 << "S02E10" << "Show (Remux) mkv" << "002_010";
        QTest::newRow("EP marker keeps dots, drops line word")
            << "Show EP03 line 2.mkv" << 1 << "S01E03" << "Show EP03 .mkv" << "001_003";
        QTest::newRow("no digits falls back") << "Something" << 5 << "S01E05" << "Something" << "001_005";
        // A blank name takes its own path: a fixed title and a key in another form, with the
        // episode unpadded.
        QTest::newRow("empty") << "  " << 7 << "S01E07" << QStringLiteral("未知标题") << "s01e7";
        // At most three episode digits are read, so 1234 gives 123 and the 4 stays in the title.
        QTest::newRow("four digits read as three") << "Show S01E1234.mkv" << 1 << "S01E123" << "Show 4 mkv" << "001_123";
        QTest::newRow("fallback 0 becomes 1") << "Nothing here" << 0 << "S01E01" << "Nothing here" << "001_001";
        QTest::newRow("season word") << "Show Season 3 Episode 12.mkv" << 1 << "S03E12" << "Show Season 3 Episode 12.mkv"
                                     << "003_012";
        QTest::newRow("three-digit season kept") << "X s120e5" << 1 << "S120E05" << "X" << "120_005";
        QTest::newRow("zero clamps to 1") << "Show S00E00.mkv" << 1 << "S01E01" << "Show mkv" << "001_001";
        QTest::newRow("chinese line word and source") << QStringLiteral("剧 S01E04 线路2 source 3.mp4") << 1 << "S01E04"
                                                      << QStringLiteral("剧 mp4") << "001_004";
        // The final e of "Escape" followed by a number reads as an episode marker: 2019 gives 201,
        // while the title stays whole.
        QTest::newRow("a word ending in e before a year") << "Escape 2019.mkv" << 1 << "S01E201"
                                                          << "Escape 2019.mkv" << "001_201";
        // Dropping the brackets would leave nothing, so the name itself is the title.
        QTest::newRow("only brackets keeps the name") << "[Group]" << 2 << "S01E02" << "[Group]" << "001_002";
    }
    void parse()
    {
        QFETCH(QString, name);
        QFETCH(int, fallback);
        const DesktopEpisodeInfo info = DesktopEpisodeInfo::forFileName(name, fallback);
        QTEST(info.label, "label");
        QTEST(info.title, "title");
        QTEST(info.key, "key");
    }

    void seasonsAndLines()
    {
        const QStringList names{"B S02E01.mkv", "A S01E03.mkv", "A S01E01.mkv", "B S01E03.mp4", "Extra", "C S02E01 line 2.mkv"};
        const QMap<int, QList<int>> map = DesktopEpisodeInfo::seasonMap(names);
        // "Extra" at index 4 falls back to episode 5 of season 1; equal episodes keep playlist order.
        QCOMPARE(map.keys(), (QList<int>{1, 2}));
        // Episode order is 1, 3, 3, 5, held by indexes 2, 1, 3 and 4.
        QCOMPARE(map.value(1), (QList<int>{2, 1, 3, 4}));
        QCOMPARE(map.value(2), (QList<int>{0, 5}));

        // Files sharing season and episode are lines of one another, whatever their show name: "A
        // S01E03" and "B S01E03" pair up. The file asked about is included, and an index outside
        // the list gives an empty result.
        QCOMPARE(DesktopEpisodeInfo::lineIndexes(names, 1), (QList<int>{1, 3}));
        QCOMPARE(DesktopEpisodeInfo::lineIndexes(names, 5), (QList<int>{0, 5}));
        QCOMPARE(DesktopEpisodeInfo::lineIndexes(names, 4), (QList<int>{4}));
        QCOMPARE(DesktopEpisodeInfo::lineIndexes(names, 9), QList<int>{});
        QCOMPARE(DesktopEpisodeInfo::lineIndexes({}, 0), QList<int>{});
    }

    // The target is held between 0 and the duration, and a duration of 0 means not yet known and
    // sets no upper limit.
    void safeSeekTarget_data()
    {
        QTest::addColumn<qint64>("target");
        QTest::addColumn<qint64>("duration");
        QTest::addColumn<qint64>("expected");
        QTest::newRow("negative") << qint64(-5) << qint64(100) << qint64(0);
        QTest::newRow("inside") << qint64(50) << qint64(100) << qint64(50);
        QTest::newRow("past a shorter file") << qint64(750) << qint64(600) << qint64(600);
        QTest::newRow("unknown duration caps nothing") << qint64(750) << qint64(0) << qint64(750);
    }
    void safeSeekTarget()
    {
        QFETCH(qint64, target);
        QFETCH(qint64, duration);
        QFETCH(qint64, expected);
        QCOMPARE(DesktopEpisodeInfo::safeSeekTarget(Micros(target), Micros(duration)).count(), expected);
    }

    void swatchColoursAreStablePerName()
    {
        const auto a = DesktopEpisodeInfo::swatchColors("Show S01E01.mkv", true);
        QCOMPARE(DesktopEpisodeInfo::swatchColors("Show S01E01.mkv", true), a);
        // Compared with a tolerance because QColor rounds its components when storing them.
        QVERIFY(std::abs(a.first.hslSaturationF() - 0.46) < 0.01);
        const auto light = DesktopEpisodeInfo::swatchColors("Show S01E01.mkv", false);
        QVERIFY(light.first.lightnessF() > a.first.lightnessF());
    }
};

QTEST_GUILESS_MAIN(TestDesktopEpisodeInfo)
#include "tst_desktop_episode_info.moc"
