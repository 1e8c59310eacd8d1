/*
 * Runs comment list processing through tables of small inputs: filtering by block words, merging
 * of repeated comments, both steps over several sources, and the density map along the playing
 * time. A slot ending in _data fills the rows, and the slot it is named after runs once per row
 * and fetches the columns by name. The helpers item() and texts() build inputs and reduce results
 * to their texts, so expectations can be written as plain string lists.
 */
#include "player/danmaku/danmaku_processing.h"
#include "player/danmaku/danmaku_text_filter.h"

#include <QTest>

using namespace tavimo;

using NonZeroBins = QMap<int, double>;

namespace {
DanmakuItem item(qint64 ms, const QString &text, DanmakuType type = DanmakuType::Scrolling)
{
    return DanmakuItem{std::chrono::milliseconds(ms), text, type};
}

QStringList texts(const QList<DanmakuItem> &items)
{
    QStringList out;
    for (const DanmakuItem &i : items)
        out.append(i.text);
    return out;
}
} // namespace

class TestDanmakuProcessing : public QObject
{
    Q_OBJECT
private slots:
    void filter_data()
    {
        QTest::addColumn<QString>("blockWords");
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<QStringList>("kept");
        const QStringList sample{"SPAM here", "12345", "12345a", "spam", "ok"};
        // The space after spam and the CR characters must not end up in the rules: with them
        // neither "spam" nor "12345" would be caught. The anchors spare "12345a", which starts
        // with digits but does not end in one.
        QTest::newRow("substring ignores case, regex anchored, CR LF")
            << "spam \r\n/^\\d+$/\r\n" << sample << QStringList{"12345a", "ok"};
        QTest::newRow("invalid regex left out, others work")
            << "/[a-z/\nok" << sample << QStringList{"SPAM here", "12345", "12345a", "spam"};
        QTest::newRow("regex keeps case") << "/Spam/" << sample << sample;
        QTest::newRow("empty and blank regex lines add nothing") << "//\n/ /\n   \n" << sample << sample;
        QTest::newRow("lone slash is a substring") << "/" << QStringList{"a/b", "ab"} << QStringList{"ab"};
        // This line does not end in a slash, so it is the literal text /abc/i, compared without
        // regard to case, and "ABC" survives.
        QTest::newRow("no flag syntax") << "/abc/i" << QStringList{"ABC", "x /abc/i y"} << QStringList{"ABC"};
        QTest::newRow("half-open slash is a substring") << "/ab" << QStringList{"/AB!", "ab"} << QStringList{"ab"};
        // An accepted pattern would match "a", so the kept "a" shows that the rule was dropped.
        QTest::newRow("engine verbs refused") << "/(*LIMIT_MATCH=99999999)a/" << QStringList{"a"} << QStringList{"a"};
        // The nested quantifiers can divide 40 letters in 2^39 ways before the final b rules out a
        // match. Giving up counts as no match, so that text is kept, while "aaa" matches and goes.
        QTest::newRow("catastrophic pattern gives up, never hangs")
            << "/^(a+)+$/" << QStringList{QString(40, u'a') + u'b', "aaa"} << QStringList{QString(40, u'a') + u'b'};
    }
    void filter()
    {
        QFETCH(QString, blockWords);
        QFETCH(QStringList, texts);
        QFETCH(QStringList, kept);
        QList<DanmakuItem> items;
        for (int i = 0; i < texts.size(); ++i)
            items.append(item(i * 1000, texts.at(i)));
        // The leading :: is needed because the fetched variable texts hides the helper function.
        QCOMPARE(::texts(processDanmakuItems(items, blockWords, false)), kept);
    }

    void filterRuleKinds()
    {
        const DanmakuTextFilter filter = DanmakuTextFilter::fromText("spam \r\n/^\\d+$/\r\n/[a-z/");
        // Three lines give two rules: the unclosed bracket makes the last pattern invalid, and it
        // leaves no placeholder behind.
        QCOMPARE(filter.rules().size(), 2);
        auto substring = dynamic_cast<const DanmakuSubstringRule *>(filter.rules().at(0).get());
        QVERIFY(substring);
        QCOMPARE(substring->needle(), QStringLiteral("spam"));
        QVERIFY(dynamic_cast<const DanmakuRegexRule *>(filter.rules().at(1).get()));
        QVERIFY(DanmakuTextFilter::fromText(" \n").isEmpty());
        QVERIFY(!DanmakuTextFilter().matches("x"));
    }

    void noRulesNoMergeReturnsTheSameList()
    {
        const QList items{item(0, "a"), item(0, "a")};
        // Equal data pointers mean the implicitly shared list came back without being copied or
        // detached.
        QCOMPARE(processDanmakuItems(items, "", false).constData(), items.constData());
    }

    void merge_data()
    {
        QTest::addColumn<QList<DanmakuItem>>("items");
        QTest::addColumn<QList<qint64>>("keptTimes");
        QTest::newRow("250 ms apart is one") << QList{item(0, "a"), item(250, "a")} << QList<qint64>{0};
        QTest::newRow("251 ms apart is two") << QList{item(0, "a"), item(251, "a")} << QList<qint64>{0, 251};
        QTest::newRow("types differ") << QList{item(0, "a", DanmakuType::Top), item(0, "a")} << QList<qint64>{0, 0};
        QTest::newRow("case differs") << QList{item(0, "a"), item(0, "A")} << QList<qint64>{0, 0};
        // The second a comes 200 ms after the first, within the limit, but b was kept in between
        // and is what it is compared with.
        QTest::newRow("compared with last kept only") << QList{item(0, "a"), item(100, "b"), item(200, "a")}
                                                      << QList<qint64>{0, 100, 200};
        // The item at 200 is dropped and does not move the reference: 400 is measured from 0, so
        // it stays.
        QTest::newRow("chain measured from kept") << QList{item(0, "a"), item(200, "a"), item(400, "a")}
                                                  << QList<qint64>{0, 400};
        QTest::newRow("empty") << QList<DanmakuItem>{} << QList<qint64>{};
    }
    void merge()
    {
        QFETCH(QList<DanmakuItem>, items);
        QFETCH(QList<qint64>, keptTimes);
        QList<qint64> times;
        for (const DanmakuItem &i : mergeDuplicateDanmakuItems(items))
            times.append(i.time.count());
        QCOMPARE(times, keptTimes);
        QCOMPARE(processDanmakuItems(items, "", true).size(), keptTimes.size());
    }

    void sourcesLeftEmptyAreDropped()
    {
        // Source one loses its single item to the filter and disappears, two shrinks to one item
        // by merging, and three passes through in its old order.
        const QList<DanmakuSource> sources{{"one", {item(0, "spam")}}, {"two", {item(0, "a"), item(10, "a")}},
                                           {"three", {item(5, "b")}}};
        const QList<DanmakuSource> out = processDanmakuSources(sources, "SPAM", true);
        QCOMPARE(out, (QList<DanmakuSource>{{"two", {item(0, "a")}}, {"three", {item(5, "b")}}}));
        QVERIFY(processDanmakuSources({}, "x", true).isEmpty());
    }

    void heatmap_data()
    {
        QTest::addColumn<QList<DanmakuItem>>("items");
        QTest::addColumn<qint64>("durationUs");
        QTest::addColumn<NonZeroBins>("nonZero");
        QTest::addColumn<bool>("empty");
        QTest::newRow("no items") << QList<DanmakuItem>{} << qint64(1'000'000) << NonZeroBins{} << true;
        QTest::newRow("duration under 1 ms") << QList{item(0, "a")} << qint64(999) << NonZeroBins{} << true;
        // With 80 bins over 80 s a bin covers 1 s. The item at exactly 80 s would get index 80,
        // one past the end, so it is counted in bin 79.
        QTest::newRow("start and exact end") << QList{item(0, "a"), item(80'000, "b")} << qint64(80'000'000)
                                             << NonZeroBins{{0, 1.0}, {79, 1.0}} << false;
        QTest::newRow("past the end goes last") << QList{item(90'000, "a")} << qint64(80'000'000)
                                                << NonZeroBins{{79, 1.0}} << false;
        // Bin 4 holds four items and is the peak, 1.0. Bin 1 holds one, a quarter of the peak, and
        // the square root of 0.25 is 0.5.
        QTest::newRow("square root of share")
            << QList{item(4'000, "a"), item(4'100, "a"), item(4'200, "a"), item(4'300, "a"), item(1'000, "b")}
            << qint64(80'000'000) << NonZeroBins{{4, 1.0}, {1, 0.5}} << false;
    }
    void heatmap()
    {
        QFETCH(QList<DanmakuItem>, items);
        QFETCH(qint64, durationUs);
        // The alias keeps the comma of the map type out of the macro, which would otherwise take
        // it as an argument separator.
        QFETCH(NonZeroBins, nonZero);
        QFETCH(bool, empty);
        const QList<double> map = buildDanmakuHeatmap(items, std::chrono::microseconds(durationUs));
        if (empty) {
            QVERIFY(map.isEmpty());
            return;
        }
        QCOMPARE(map.size(), 80);
        for (int i = 0; i < 80; ++i)
            QCOMPARE(map.at(i), nonZero.value(i, 0.0));
    }
};

// No window system is needed, so this runs on a core application. The moc file follows because the
// Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestDanmakuProcessing)
#include "tst_danmaku_processing.moc"
