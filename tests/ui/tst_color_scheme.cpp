/*
 * Compares the HCT conversion, the colour solver and the seeded schemes with golden values from
 * one JSON fixture. Each data function turns a section of the fixture into rows, and the test of
 * the same name parses the ARGB text, computes its result and compares. Hue, chroma and tone must
 * agree within 1e-9, while colours are compared as upper-case ARGB text.
 */
#include "ui/color/color_scheme.h"
#include "ui/color/hct.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace tavimo;

// Golden values come from the reference colour library (see fixtures/make_material_schemes.mjs).
class TestColorScheme : public QObject
{
    Q_OBJECT

    static QJsonObject fixture()
    {
        QFile f(QStringLiteral(TAVIMO_UI_FIXTURES "/material_schemes.json"));
        // Aborts the whole run: an empty object would leave the data functions without rows, and
        // nothing would be compared.
        if (!f.open(QIODevice::ReadOnly))
            qFatal("fixture missing");
        return QJsonDocument::fromJson(f.readAll()).object();
    }

    // Skips the leading # and reads the rest as one hexadecimal number, so "#FF6750A4" becomes
    // 0xFF6750A4. The parse is unsigned because an opaque alpha puts the value above the range of
    // a signed int.
    static QRgb parseArgb(const QString &hex) { return QRgb(hex.mid(1).toUInt(nullptr, 16)); }

private slots:
    void hctOfSeeds_data()
    {
        QTest::addColumn<QString>("argb");
        QTest::addColumn<double>("hue");
        QTest::addColumn<double>("chroma");
        QTest::addColumn<double>("tone");
        for (const QJsonValue v : fixture().value(u"hct").toArray()) {
            const QJsonObject o = v.toObject();
            const QString argb = o.value(u"argb").toString();
            QTest::newRow(qPrintable(argb)) << argb << o.value(u"hue").toDouble() << o.value(u"chroma").toDouble()
                                            << o.value(u"tone").toDouble();
        }
    }
    void hctOfSeeds()
    {
        QFETCH(QString, argb);
        QFETCH(double, hue);
        QFETCH(double, chroma);
        QFETCH(double, tone);
        const Hct h = Hct::fromArgb(parseArgb(argb));
        // Seventeen significant digits identify a double exactly, so the message shows even a
        // difference in the last place.
        QVERIFY2(qAbs(h.hue() - hue) < 1e-9, qPrintable(QString::number(h.hue(), 'g', 17)));
        QVERIFY(qAbs(h.chroma() - chroma) < 1e-9);
        QVERIFY(qAbs(h.tone() - tone) < 1e-9);
    }

    // Requests in and outside the gamut, grey and the clamped tone ends.
    void solve_data()
    {
        QTest::addColumn<double>("hue");
        QTest::addColumn<double>("chroma");
        QTest::addColumn<double>("tone");
        QTest::addColumn<QString>("expected");
        for (const QJsonValue v : fixture().value(u"solve").toArray()) {
            const QJsonObject o = v.toObject();
            const QString name = QStringLiteral("h%1 c%2 t%3")
                                     .arg(o.value(u"hue").toDouble())
                                     .arg(o.value(u"chroma").toDouble())
                                     .arg(o.value(u"tone").toDouble());
            QTest::newRow(qPrintable(name)) << o.value(u"hue").toDouble() << o.value(u"chroma").toDouble()
                                            << o.value(u"tone").toDouble() << o.value(u"argb").toString();
        }
    }
    void solve()
    {
        QFETCH(double, hue);
        QFETCH(double, chroma);
        QFETCH(double, tone);
        QFETCH(QString, expected);
        // fromRgba keeps the alpha of the result. QColor writes its hex digits in lower case,
        // hence toUpper before the comparison with the fixture's text.
        QCOMPARE(QColor::fromRgba(Hct::from(hue, chroma, tone).toArgb()).name(QColor::HexArgb).toUpper(),
                 expected);
    }

    // Every role of the tonal-spot scheme of all sixteen template seeds, light and dark.
    void fromSeed_data()
    {
        QTest::addColumn<QString>("seed");
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QJsonArray>("values");
        for (const QJsonValue v : fixture().value(u"schemes").toArray()) {
            const QJsonObject o = v.toObject();
            const QString seed = o.value(u"seed").toString();
            const bool dark = o.value(u"dark").toBool();
            QTest::newRow(qPrintable(seed + (dark ? u" dark" : u" light")))
                << seed << dark << o.value(u"values").toArray();
        }
    }
    void fromSeed()
    {
        QFETCH(QString, seed);
        QFETCH(bool, dark);
        QFETCH(QJsonArray, values);
        // Names and values are parallel arrays: values[i] is the expected colour of the role
        // names[i].
        const QJsonArray names = fixture().value(u"roles").toArray();
        const ColorScheme scheme = ColorScheme::fromSeed(parseArgb(seed), dark ? Brightness::Dark : Brightness::Light);
        QCOMPARE(scheme.isDark(), dark);
        // Mismatches are gathered rather than failing at the first, so one run reports each role
        // that differs.
        QStringList mismatches;
        for (qsizetype i = 0; i < names.size(); ++i) {
            // One role goes by another name in the fixture than in the scheme's table and is
            // renamed before the lookup.
            QString name = names.at(i).toString();
            if (name == u"inverseOnSurface")
                name = QStringLiteral("onInverseSurface");
            const auto roles = ColorScheme::roles();
            const auto it = std::find_if(roles.begin(), roles.end(), [&](const auto &r) { return r.name == name; });
            // A role the table does not know fails the test here, before the iterator is
            // dereferenced for its member pointer.
            QVERIFY2(it != roles.end(), qPrintable(name));
            const QString got = (scheme.*(it->member)).name(QColor::HexArgb).toUpper();
            if (got != values.at(i).toString())
                mismatches << name + u": " + got + u" != " + values.at(i).toString();
        }
        QVERIFY2(mismatches.isEmpty(), qPrintable(mismatches.join(u"; ")));
    }
};

QTEST_GUILESS_MAIN(TestColorScheme)
#include "tst_color_scheme.moc"
