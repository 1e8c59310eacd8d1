/*
 * Checks how jsonInteger turns a JSON value into an optional 64-bit integer, in its default mode
 * and in the mode that also takes hex text. One table drives both: a row holds an input and the
 * result expected of either mode, an empty optional standing for refused input.
 */
#include "core/json_integer.h"

#include <QTest>

#include <limits>

using namespace tavimo;

Q_DECLARE_METATYPE(std::optional<qint64>)

class TestJsonInteger : public QObject
{
    Q_OBJECT

private slots:
    // Each row reads one value under both spellings a text may take.
    void reads_data()
    {
        using I = std::optional<qint64>;
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<I>("decimal");
        QTest::addColumn<I>("hex");
        QTest::newRow("integer") << QJsonValue(42) << I(42) << I(42);
        QTest::newRow("fraction cut toward zero") << QJsonValue(-7.9) << I(-7) << I(-7);
        QTest::newRow("padded text") << QJsonValue(u" 12 "_qs) << I(12) << I(12);
        QTest::newRow("plus sign") << QJsonValue(u"+5"_qs) << I(5) << I(5);
        // Only this row and the next differ between the modes: with hex allowed 0x1f is 1 * 16 +
        // 15 = 31, and a minus goes before the prefix.
        QTest::newRow("hex text") << QJsonValue(u"0x1f"_qs) << I() << I(31);
        QTest::newRow("negative hex text") << QJsonValue(u"-0x10"_qs) << I() << I(-16);
        QTest::newRow("doubled sign") << QJsonValue(u"--5"_qs) << I() << I();
        QTest::newRow("sign then other sign") << QJsonValue(u"-+5"_qs) << I() << I();
        QTest::newRow("fraction text") << QJsonValue(u"1.5"_qs) << I() << I();
        QTest::newRow("empty text") << QJsonValue(u""_qs) << I() << I();
        QTest::newRow("bool") << QJsonValue(true) << I() << I();
        QTest::newRow("null") << QJsonValue(QJsonValue::Null) << I() << I();
        QTest::newRow("undefined") << QJsonValue(QJsonValue::Undefined) << I() << I();
        // 1e19 is above the qint64 maximum of about 9.22e18; the answer is none, not a clamped
        // number.
        QTest::newRow("past the range") << QJsonValue(1e19) << I() << I();
        QTest::newRow("infinite") << QJsonValue(std::numeric_limits<double>::infinity()) << I() << I();
    }
    void reads()
    {
        QFETCH(QJsonValue, value);
        QTEST(jsonInteger(value), "decimal");
        QTEST(jsonInteger(value, IntegerText::SignedDecimalOrHex), "hex");
    }
};

QTEST_GUILESS_MAIN(TestJsonInteger)
#include "tst_json_integer.moc"
