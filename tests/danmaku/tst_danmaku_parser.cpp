/*
 * Feeds small XML documents and JSON comment lists to the DanmakuParser functions and compares the
 * resulting items in full, order included. Both formats must end in a list sorted by time, which
 * is the order lowerBoundByTime() searches. Entries with an unusable time or text are dropped one
 * by one, while a wrong JSON type fails the whole call. The last test feeds in documents of
 * millions of characters, where rescanning the rest of the text from each opening tag would take
 * far too long.
 */
#include "core/errors.h"
#include "player/danmaku/danmaku_parser.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace tavimo;
using namespace std::chrono_literals;

// Makes the list known to Qt's meta-type system, through which the test data columns are stored
// and fetched.
Q_DECLARE_METATYPE(QList<DanmakuItem>)

namespace {
// Takes milliseconds, while the documents give seconds: "12.5" there is 12500 here. The default
// type is the one expected for a comment without a mode.
DanmakuItem item(qint64 ms, const QString &text, DanmakuType type = DanmakuType::Scrolling)
{
    return DanmakuItem{std::chrono::milliseconds(ms), text, type};
}

// Broken JSON gives an empty list and a non-object entry an empty object, so keep the JSON well
// formed in rows that expect no items, or they would pass without testing anything.
QList<QJsonObject> comments(const QByteArray &json)
{
    QList<QJsonObject> out;
    for (const QJsonValue &v : QJsonDocument::fromJson(json).array())
        out.append(v.toObject());
    return out;
}
} // namespace

class TestDanmakuParser : public QObject
{
    Q_OBJECT
private slots:
    void xml_data()
    {
        QTest::addColumn<QString>("document");
        QTest::addColumn<QList<DanmakuItem>>("expected");
        // Only the first two fields of p matter to the item: 12.5 seconds, and mode 5 for the top.
        QTest::newRow("fields and entity") << "<i><d p=\"12.5,5,25,16777215\">Hi &amp; bye</d></i>"
                                           << QList{item(12500, "Hi & bye", DanmakuType::Top)};
        QTest::newRow("no mode is scrolling") << "<d p=\"3.0004\">x</d>" << QList{item(3000, "x")};
        // 0.0025 s is 2.5 ms and becomes 3; rounding halves to even would give 2.
        QTest::newRow("halves away from zero") << "<d p=\"0.0025,4\">x</d>"
                                               << QList{item(3, "x", DanmakuType::Bottom)};
        QTest::newRow("capital tag and attribute") << "<D P=\"1,1\">up</D>" << QList{item(1000, "up")};
        // The opening tag must consist of p alone in double quotes; with another attribute, or
        // with single quotes as in the next row, the element is not recognised.
        QTest::newRow("second attribute") << "<d p=\"1,1\" q=\"2\">no</d>" << QList<DanmakuItem>{};
        QTest::newRow("single quotes") << "<d p='1,1'>no</d>" << QList<DanmakuItem>{};
        QTest::newRow("negative, word, NaN, blank")
            << "<d p=\"-1,1\">a</d><d p=\"abc,1\">b</d><d p=\"NaN,1\">c</d><d p=\"inf,1\">d</d><d p=\"2,1\"> \n </d>"
            << QList<DanmakuItem>{};
        // An unknown number such as 7 and an unreadable mode both scroll; neither costs the
        // comment.
        QTest::newRow("unknown modes scroll, bad mode is 1")
            << "<d p=\"1,7\">a</d><d p=\"2,x\">b</d>" << QList{item(1000, "a"), item(2000, "b")};
        // Decimal and lowercase-x hex references are decoded; a capital X leaves the reference as
        // text.
        QTest::newRow("numeric references") << "<d p=\"1\">a &#65;&#x42;&#X43;</d>"
                                            << QList{item(1000, "a AB&#X43;")};
        QTest::newRow("content crosses lines, first close ends it")
            << "<d p=\"1\">line1\nline2</d>tail</d>" << QList{item(1000, "line1\nline2")};
        QTest::newRow("sorted") << "<d p=\"3\">c</d><d p=\"1\">a</d><d p=\"2\">b</d>"
                                << QList{item(1000, "a"), item(2000, "b"), item(3000, "c")};
        QTest::newRow("empty document") << "" << QList<DanmakuItem>{};
        // The second opening tag becomes part of the first comment's text and gives no item of its
        // own. Reading resumes after the close, so "next" is found.
        QTest::newRow("unclosed element runs to the next close")
            << "<d p=\"1\">never closed <d p=\"2\">ok</d><d p=\"3\">next</d>"
            << QList{item(1000, "never closed <d p=\"2\">ok"), item(3000, "next")};
        QTest::newRow("raw < in a comment") << "<d p=\"1\">I <3 you</d><d p=\"2\">a<b</d>"
                                             << QList{item(1000, "I <3 you"), item(2000, "a<b")};
        // The limit of 512 covers 300 x, the 9 characters of the inner tag and 512 - 300 - 9 = 203
        // of the 300 y.
        QTest::newRow("unclosed element cut at the cap")
            << QString(u"<d p=\"1\">" + QString(300, u'x') + u"<d p=\"2\">" + QString(300, u'y') + u"</d>")
            << QList{item(1000, QString(300, u'x') + u"<d p=\"2\">" + QString(512 - 300 - 9, u'y'))};
        // 9.3e15 seconds is a valid double, but 9.3e18 milliseconds exceeds the largest 64-bit
        // integer, about 9.22e18, so the range must be checked before converting.
        QTest::newRow("time beyond any film skipped")
            << "<d p=\"1e300,1\">far</d><d p=\"-1e300,1\">before</d><d p=\"9.3e15,1\">also</d><d p=\"4,1\">ok</d>"
            << QList{item(4000, "ok")};
        QTest::newRow("long comment cut")
            << QString(u"<d p=\"1\">" + QString(600, u'x') + u"</d>") << QList{item(1000, QString(512, u'x'))};
        // The emoji takes two UTF-16 units, the 512th and 513th. Cutting at 512 would leave half
        // of it, so the text ends at 511.
        QTest::newRow("cut never splits a character")
            << QString(u"<d p=\"1\">" + QString(511, u'x') + QString::fromUtf8("\xF0\x9F\x98\x80") + u"y</d>")
            << QList{item(1000, QString(511, u'x'))};
        QTest::newRow("no closing tag at all") << "<d p=\"1\">a<d p=\"2\">b" << QList<DanmakuItem>{};
    }
    void xml()
    {
        QFETCH(QString, document);
        QFETCH(QList<DanmakuItem>, expected);
        QCOMPARE(DanmakuParser::parseBilibiliXml(document), expected);
    }

    void unescape_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        QTest::newRow("named") << "&lt;b&gt; &quot;q&quot; &apos;a&apos; &#39;s&#34;" << "<b> \"q\" 'a' 's\"";
        // The ampersand is replaced first, so "&amp;lt;" turns into "&lt;" and then into "<".
        QTest::newRow("amp first") << "&amp;lt;" << "<";
        QTest::newRow("unknown named stays") << "&nbsp;" << "&nbsp;";
        QTest::newRow("hex either case digits") << "&#x4e2D;" << QString::fromUtf8("中");
        QTest::newRow("astral") << "&#128512;" << QString::fromUtf8("\xF0\x9F\x98\x80");
        // One past U+10FFFF is still a readable number and gives the replacement character; the
        // next row's number overflows and stays as written.
        QTest::newRow("past last code point") << "&#x110000;" << QString(QChar::ReplacementCharacter);
        QTest::newRow("overflow stays") << "&#99999999999999999999;" << "&#99999999999999999999;";
        QTest::newRow("no digits or no semicolon") << "&#; &#12 &#x;" << "&#; &#12 &#x;";
    }
    void unescape()
    {
        QFETCH(QString, input);
        QFETCH(QString, expected);
        QCOMPARE(DanmakuParser::unescapeXmlText(input), expected);
    }

    void apiComments_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<double>("shift");
        QTest::addColumn<QList<DanmakuItem>>("expected");
        const QByteArray two = "[{\"p\":\"2.5,1,16777215,u\",\"m\":\"b\"},{\"p\":\"1.2,1\",\"m\":\"a\"}]";
        // The shift is in seconds: 1.2 - 2 is negative and dropped, 2.5 - 2 leaves 500 ms.
        QTest::newRow("negative shift drops early") << two << -2.0 << QList{item(500, "b")};
        QTest::newRow("positive shift") << two << 0.5 << QList{item(1700, "a"), item(3000, "b")};
        // The text is unescaped and trimmed, so " &amp; " becomes "&".
        QTest::newRow("missing or null m skipped, modes read")
            << QByteArray("[{\"p\":\"1,5\"},{\"p\":\"1,4\",\"m\":null},{\"p\":\"2,5\",\"m\":\" &amp; \"},{\"p\":\"3,4\",\"m\":\"x\"}]")
            << 0.0 << QList{item(2000, "&", DanmakuType::Top), item(3000, "x", DanmakuType::Bottom)};
        QTest::newRow("times that do not fit skipped")
            << QByteArray("[{\"p\":\"1e300,1\",\"m\":\"a\"},{\"p\":\"2,1\",\"m\":\"b\"}]") << 0.0 << QList{item(2000, "b")};
        QTest::newRow("shift that does not fit skips all")
            << QByteArray("[{\"p\":\"2,1\",\"m\":\"b\"}]") << 1e300 << QList<DanmakuItem>{};
        QTest::newRow("unreadable time, blank text") << QByteArray("[{\"p\":\"x,1\",\"m\":\"a\"},{\"p\":\"1\",\"m\":\"  \"}]")
                                                     << 0.0 << QList<DanmakuItem>{};
    }
    void apiComments()
    {
        QFETCH(QByteArray, json);
        QFETCH(double, shift);
        QFETCH(QList<DanmakuItem>, expected);
        QCOMPARE(DanmakuParser::parseDandanplayComments(comments(json), shift), expected);
    }

    // A missing or null field skips one comment, but a number or list where text belongs throws,
    // even though the first list also holds a good comment.
    void apiCommentsWrongTypeFailsTheCall()
    {
        QVERIFY_THROWS_EXCEPTION(FormatError, DanmakuParser::parseDandanplayComments(
                                                  comments("[{\"p\":\"1,1\",\"m\":\"ok\"},{\"p\":1.5,\"m\":\"a\"}]"), 0));
        QVERIFY_THROWS_EXCEPTION(FormatError,
                                 DanmakuParser::parseDandanplayComments(comments("[{\"p\":\"1\",\"m\":[1]}]"), 0));
    }

    void decodeBytesReplacesMalformed()
    {
        // The literals are split because a hex escape takes in all hex digits that follow, and "b"
        // is one. The stray byte becomes U+FFFD and decoding goes on after it.
        QCOMPARE(DanmakuParser::decodeBytes(QByteArray("a\xff" "b\xe4\xb8\xad")), QString::fromUtf8("a\xEF\xBF\xBD" "b中"));
    }

    // The result is the index of the first item at or after the position. The items lie at 1000,
    // 2000, 2000 and 3000 ms, so 2,000,000 µs gives 1, the first of the equal pair.
    void lowerBound_data()
    {
        QTest::addColumn<qint64>("positionUs");
        QTest::addColumn<qsizetype>("expected");
        QTest::newRow("equal time") << qint64(2'000'000) << qsizetype(1);
        QTest::newRow("between") << qint64(2'500'000) << qsizetype(3);
        QTest::newRow("after all") << qint64(3'500'000) << qsizetype(4);
        QTest::newRow("start") << qint64(0) << qsizetype(0);
        // Fails if the position is cut to milliseconds before comparing: 2,000,001 µs would become
        // 2000 ms and give 1.
        QTest::newRow("microsecond past") << qint64(2'000'001) << qsizetype(3);
    }
    void lowerBound()
    {
        QFETCH(qint64, positionUs);
        QFETCH(qsizetype, expected);
        const QList items{item(1000, "a"), item(2000, "b"), item(2000, "c"), item(3000, "d")};
        QCOMPARE(DanmakuParser::lowerBoundByTime(items, std::chrono::microseconds(positionUs)), expected);
        QCOMPARE(DanmakuParser::lowerBoundByTime({}, std::chrono::microseconds(positionUs)), qsizetype(0));
    }

    // Large hostile files must come back, not stall the page that opened them.
    void largeMalformedFiles_data()
    {
        QTest::addColumn<QString>("document");
        QTest::addColumn<int>("expectedCount");
        // 1,048,576 repeats of a ten-character piece make about ten million characters.
        const int repeats = 10 * 1024 * 1024 / 10;
        // The first opening takes everything up to the only close, so one item results.
        QTest::newRow("unclosed openings, one close at the end")
            << QString(QStringLiteral("<d p=\"1\">").repeated(repeats) + QStringLiteral("x</d>")) << 1;
        QTest::newRow("unclosed openings only") << QStringLiteral("<d p=\"1\">x").repeated(repeats) << 0;
        // The quote is never closed, so there is no opening tag and the closing one matches
        // nothing.
        QTest::newRow("unterminated attribute") << QString(QStringLiteral("<d p=\"") + QString(10 * 1024 * 1024, u'1') + QStringLiteral("</d>")) << 0;
        QTest::newRow("many good elements") << QStringLiteral("<d p=\"1.5,1\">hello</d>\n").repeated(repeats / 3) << repeats / 3;
    }
    void largeMalformedFiles()
    {
        QFETCH(QString, document);
        QFETCH(int, expectedCount);
        QCOMPARE(DanmakuParser::parseBilibiliXml(document).size(), expectedCount);
    }
};

QTEST_GUILESS_MAIN(TestDanmakuParser)
#include "tst_danmaku_parser.moc"
