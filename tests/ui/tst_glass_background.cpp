/*
 * Checks the themed backdrop on three levels: the layers chosen from a scheme and a style, the
 * marks each pattern painter draws, and the pixels of the finished widget. layersFor decides the
 * colours, opacities and pattern without painting, so most numeric checks stop there. The pattern
 * tests paint through render in opaque black on a transparent image and then ask which pixels
 * carry ink. The remaining tests compare two ways of painting the same picture, such as bands
 * against a whole image, or the widget against renderLayers.
 */
#include "ui/app_theme.h"
#include "ui/glass_background.h"
#include "ui/pattern_painter.h"
#include "ui/theme_scope.h"

#include <QImage>
#include <QPainter>
#include <QTest>

#include <cmath>

using namespace tavimo;

Q_DECLARE_METATYPE(tavimo::UiTemplate)
Q_DECLARE_METATYPE(tavimo::AppPatternKind)

namespace {

// The tolerance is absolute. The default suits values computed in double; colour alphas are
// checked with 0.003, which leaves room for rounding to 8 bits, at most half of 1/255 or about
// 0.002.
bool near(double a, double b, double eps = 1e-9) { return std::abs(a - b) < eps; }

// The theme is gone once this returns while the callers go on reading the layers, so Layers has to
// own its colours and its pattern.
GlassBackground::Layers layersOf(UiTemplate look, bool dark, double intensity)
{
    const AppTheme t = dark ? AppTheme::dark(false, std::nullopt, look) : AppTheme::light(false, std::nullopt, look);
    return GlassBackground::layersFor(t.scheme, &*t.style, intensity);
}

// Paints a pattern at full opacity in opaque black on a transparent image a little larger
// than the painted size, so marks on the far edges stay visible.
QImage render(AppPatternKind kind, QSizeF size, double opacity = 1.0, QSize image = {})
{
    ColorScheme scheme;
    // The painters ink with different roles, halftone with onSurface and the others with
    // onSurfaceVariant and primary, so the three are black together and one helper serves each
    // kind.
    scheme.onSurfaceVariant = scheme.onSurface = scheme.primary = QColor(Qt::black);
    QImage out(image.isEmpty() ? size.toSize() + QSize(4, 4) : image, QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    QPainter p(&out);
    PatternPainter::forKind(kind, scheme, opacity)->paint(p, size);
    return out;
}

// Any alpha above zero counts, so the soft edge of an antialiased mark is ink too.
bool inked(const QImage &img, int x, int y) { return qAlpha(img.pixel(x, y)) > 0; }

// Both ends of the range are included, and a single gap makes the result false.
bool columnInked(const QImage &img, int x, int yFrom, int yTo)
{
    for (int y = yFrom; y <= yTo; ++y)
        if (!inked(img, x, y))
            return false;
    return true;
}

} // namespace

class TestGlassBackground : public QObject
{
    Q_OBJECT
private slots:
    void layersByTemplate_data()
    {
        QTest::addColumn<UiTemplate>("look");
        QTest::addColumn<bool>("gradient");
        QTest::addColumn<AppPatternKind>("pattern");
        QTest::newRow("candyGlass") << UiTemplate::CandyGlass << true << AppPatternKind::DotsSparkles;
        QTest::newRow("stickerJournal") << UiTemplate::StickerJournal << true << AppPatternKind::DotsSparkles;
        QTest::newRow("neonHud") << UiTemplate::NeonHud << true << AppPatternKind::Grid;
        QTest::newRow("minimalCovers") << UiTemplate::MinimalCovers << false << AppPatternKind::None;
        QTest::newRow("washiWatercolor: wash, no pattern") << UiTemplate::WashiWatercolor << true << AppPatternKind::None;
        QTest::newRow("pixelArcade: pattern on plain surface") << UiTemplate::PixelArcade << false << AppPatternKind::Pixels;
        QTest::newRow("mangaStoryboard") << UiTemplate::MangaStoryboard << false << AppPatternKind::Halftone;
        QTest::newRow("proTool") << UiTemplate::ProTool << false << AppPatternKind::Grid;
    }
    void layersByTemplate()
    {
        QFETCH(UiTemplate, look);
        QFETCH(bool, gradient);
        QFETCH(AppPatternKind, pattern);
        for (bool dark : {false, true}) {
            const AppTheme t = dark ? AppTheme::dark(false, std::nullopt, look) : AppTheme::light(false, std::nullopt, look);
            const auto layers = GlassBackground::layersFor(t.scheme, &*t.style, 1.0);
            QCOMPARE(layers.base, t.scheme.surface);
            QCOMPARE(layers.gradient, gradient);
            // A template without a pattern has a null painter in its layers, which is read here as
            // None.
            QCOMPARE(layers.pattern ? layers.pattern->kind() : AppPatternKind::None, pattern);
            if (layers.pattern)
                QVERIFY(near(layers.pattern->opacity(), t.style->patternOpacity * t.style->backgroundIntensity));
        }
    }

    // Blur effects off: strength 0.65 times the template's background intensity.
    void candyGlassWithBlurOff()
    {
        const auto layers = layersOf(UiTemplate::CandyGlass, false, 0.65);
        const AppTheme t = AppTheme::light(false, std::nullopt, UiTemplate::CandyGlass);
        QVERIFY(near(layers.strength, 0.65));
        // The pattern's own opacity of 0.075 is scaled by the same strength as the washes, giving
        // 0.04875.
        QVERIFY(near(layers.pattern->opacity(), 0.075 * 0.65));
        QCOMPARE(layers.pattern->color(), t.scheme.onSurfaceVariant);
        QCOMPARE(layers.pattern->accentColor(), t.scheme.primary);
        // Dots-and-sparkles opacities of the wash: primary 0.12, secondary 0.10, tertiary 0.17.
        QVERIFY(near(layers.washFrom.alphaF(), 0.12 * 0.65, 0.003));
        QVERIFY(near(layers.washTo.alphaF(), 0.10 * 0.65, 0.003));
        QVERIFY(near(layers.topLeftBlob.alphaF(), 0.17 * 0.65, 0.003));
        // rgb() leaves the alpha out, so these lines compare the hues alone; the opacities were
        // checked above.
        QCOMPARE(layers.washFrom.rgb(), t.scheme.primary.rgb());
        QCOMPARE(layers.washTo.rgb(), t.scheme.secondary.rgb());
        QCOMPARE(layers.topLeftBlob.rgb(), t.scheme.tertiary.rgb());
        // The two share colour and alpha, so a change to the primary wash has to reach the bottom
        // right blob as well.
        QCOMPARE(layers.bottomRightBlob, layers.washFrom);
    }

    void washOpacitiesByPattern_data()
    {
        QTest::addColumn<UiTemplate>("look");
        QTest::addColumn<bool>("dark");
        QTest::addColumn<double>("e");
        QTest::addColumn<double>("d");
        QTest::addColumn<double>("f");
        QTest::newRow("grid light") << UiTemplate::NeonHud << false << 0.14 << 0.12 << 0.19;
        QTest::newRow("grid dark") << UiTemplate::NeonHud << true << 0.17 << 0.14 << 0.22;
        QTest::newRow("dots dark") << UiTemplate::StickerJournal << true << 0.15 << 0.12 << 0.20;
        QTest::newRow("no pattern light") << UiTemplate::WashiWatercolor << false << 0.10 << 0.08 << 0.14;
        QTest::newRow("no pattern dark") << UiTemplate::WashiWatercolor << true << 0.12 << 0.10 << 0.16;
    }
    void washOpacitiesByPattern()
    {
        QFETCH(UiTemplate, look);
        QFETCH(bool, dark);
        QFETCH(double, e);
        QFETCH(double, d);
        QFETCH(double, f);
        const auto layers = layersOf(look, dark, 1.0);
        // The rows hold opacities at full strength, and the template's own strength scales them:
        // at 0.9 the 0.14 of the light grid is expected as 0.126.
        const double c = layers.strength;
        QVERIFY(near(layers.washFrom.alphaF(), e * c, 0.003));
        QVERIFY(near(layers.washTo.alphaF(), d * c, 0.003));
        QVERIFY(near(layers.topLeftBlob.alphaF(), f * c, 0.003));
    }

    void intensityIsClamped()
    {
        const auto over = layersOf(UiTemplate::NeonHud, false, 3.0);
        // The request is cut to 1 before the template's factor of 0.9 applies: 3.0 gives 0.9, not
        // 2.7, and a pattern opacity of 0.0675.
        QVERIFY(near(over.strength, 0.9));
        QVERIFY(near(over.pattern->opacity(), 0.075 * 0.9));

        const auto negative = layersOf(UiTemplate::NeonHud, false, -1.0);
        // A negative request ends at exactly zero, and at zero strength both the gradient and the
        // pattern are dropped rather than kept with no opacity.
        QCOMPARE(negative.strength, 0.0);
        QVERIFY(!negative.gradient);
        QVERIFY(!negative.pattern);
    }

    void withoutStyleOnlySurface()
    {
        const ColorScheme scheme = ColorScheme::fromSeed(0xFF6750A4, Brightness::Light);
        const auto layers = GlassBackground::layersFor(scheme, nullptr, 1.0);
        // Without a style no template factor applies, so the strength is the requested intensity
        // itself, even though there is nothing for it to scale.
        QCOMPARE(layers.strength, 1.0);
        QVERIFY(!layers.gradient);
        QVERIFY(!layers.pattern);
    }

    void tertiaryFallsBackToSecondary()
    {
        AppTheme t = AppTheme::light(false, std::nullopt, UiTemplate::CandyGlass);
        // A default-constructed QColor is invalid, which is how a scheme says that it has no
        // tertiary colour.
        t.scheme.tertiary = QColor();
        const auto layers = GlassBackground::layersFor(t.scheme, &*t.style, 1.0);
        QCOMPARE(layers.topLeftBlob.rgb(), t.scheme.secondary.rgb());
    }

    void shouldRepaint()
    {
        const ColorScheme a = ColorScheme::fromSeed(0xFF00E5FF, Brightness::Light);
        ColorScheme otherAccent = a;
        otherAccent.primary = QColor(Qt::red);
        ColorScheme otherOnSurface = a;
        otherOnSurface.onSurface = QColor(Qt::red);

        for (AppPatternKind kind : {AppPatternKind::DotsSparkles, AppPatternKind::Grid, AppPatternKind::Pixels}) {
            // Two painters built separately from equal inputs must count as equal, so the
            // comparison goes by kind, opacity and colours and not by identity.
            const auto base = PatternPainter::forKind(kind, a, 0.05);
            QVERIFY(!PatternPainter::forKind(kind, a, 0.05)->shouldRepaint(*base));
            QVERIFY(PatternPainter::forKind(kind, a, 0.06)->shouldRepaint(*base));
            QVERIFY(PatternPainter::forKind(kind, otherAccent, 0.05)->shouldRepaint(*base));
        }
        const auto halftone = PatternPainter::forKind(AppPatternKind::Halftone, a, 0.05);
        // Halftone draws with onSurface alone, so a new accent must not cost a repaint while a new
        // onSurface must cause one.
        QVERIFY(!PatternPainter::forKind(AppPatternKind::Halftone, otherAccent, 0.05)->shouldRepaint(*halftone));
        QVERIFY(PatternPainter::forKind(AppPatternKind::Halftone, otherOnSurface, 0.05)->shouldRepaint(*halftone));
        QVERIFY(PatternPainter::forKind(AppPatternKind::Halftone, a, 0.04)->shouldRepaint(*halftone));
        QCOMPARE(halftone->color(), a.onSurface);
        // A different kind asks for a repaint even though the scheme and the opacity are the same.
        QVERIFY(PatternPainter::forKind(AppPatternKind::Grid, a, 0.05)->shouldRepaint(*halftone));
    }

    void nothingDrawnWithoutOpacity_data()
    {
        QTest::addColumn<AppPatternKind>("kind");
        QTest::addColumn<double>("opacity");
        for (AppPatternKind kind : {AppPatternKind::None, AppPatternKind::DotsSparkles, AppPatternKind::Grid,
                                    AppPatternKind::Halftone, AppPatternKind::Pixels}) {
            QTest::newRow(qPrintable(toEnumString(kind) + u" at 0")) << kind << 0.0;
            QTest::newRow(qPrintable(toEnumString(kind) + u" below 0")) << kind << -0.5;
        }
        // forKind returns a painter for None too, since render calls paint on the result without a
        // check; it draws nothing even at full opacity.
        QTest::newRow("null painter at 1") << AppPatternKind::None << 1.0;
    }
    void nothingDrawnWithoutOpacity()
    {
        QFETCH(AppPatternKind, kind);
        QFETCH(double, opacity);
        const QImage img = render(kind, QSizeF(120, 90), opacity);
        // Size and format are taken from the rendered image because QImage equality looks at more
        // than the pixels.
        QImage blank(img.size(), img.format());
        blank.fill(Qt::transparent);
        QCOMPARE(img, blank);
    }

    void pixelNoiseFirstCellAndStability()
    {
        const QImage img = render(AppPatternKind::Pixels, QSizeF(90, 72));
        // Cell (0, 0) hashes to 0: a 7 x 7 square with its corner at (3, 4).
        for (int y = 4; y < 11; ++y)
            for (int x = 3; x < 10; ++x)
                QVERIFY(inked(img, x, y));
        // The square covers x from 3 to 9 and y from 4 to 10, so these four probes lie just
        // outside its left, right, top and bottom edges.
        QVERIFY(!inked(img, 2, 6));
        QVERIFY(!inked(img, 10, 6));
        QVERIFY(!inked(img, 6, 3));
        QVERIFY(!inked(img, 6, 11));
        // The noise has to depend on the cell position alone; a random source would make the marks
        // jump with each repaint.
        QCOMPARE(render(AppPatternKind::Pixels, QSizeF(90, 72)), img);
    }

    void gridLineOnTheFarEdge()
    {
        // 68 is a multiple of 34: lines at 0, 34 and 68.
        const QImage edge = render(AppPatternKind::Grid, QSizeF(68, 40), 1.0, QSize(80, 40));
        // A line centred on x = 68 can land in the column on either side of that coordinate, so
        // ink in 67 or 68 is accepted. The image is 80 wide to leave room for it.
        QVERIFY(columnInked(edge, 68, 0, 39) || columnInked(edge, 67, 0, 39));
        QVERIFY(columnInked(edge, 34, 0, 39) || columnInked(edge, 33, 0, 39));
        QVERIFY(!inked(edge, 75, 20));

        // One unit narrower, the line at 68 falls beyond the painted size and must be missing,
        // although the image would have room for it.
        const QImage inside = render(AppPatternKind::Grid, QSizeF(67, 40), 1.0, QSize(80, 40));
        QVERIFY(!inked(inside, 68, 20));
        QVERIFY(!inked(inside, 69, 20));
    }

    void dotsAreStaggered()
    {
        const QImage img = render(AppPatternKind::DotsSparkles, QSizeF(56, 56), 1.0, QSize(60, 60));
        // Even rows at x = 0, 28, ...; odd rows shifted by 14.
        QVERIFY(inked(img, 28, 0));
        QVERIFY(inked(img, 14, 28));
        QVERIFY(inked(img, 42, 28));
        // Without the shift a dot would sit here and another at x = 0, which the next probe at (1,
        // 28) would catch.
        QVERIFY(!inked(img, 28, 28));
        QVERIFY(!inked(img, 1, 28));
        // Row 56 is even again, so its dots are back at multiples of 28; it also lies on the far
        // edge of the painted size.
        QVERIFY(inked(img, 28, 56));
    }

    void halftoneGrowsTowardsItsCentres()
    {
        const QImage img = render(AppPatternKind::Halftone, QSizeF(220, 220));
        // Near P1 (26.4, 35.2) the dot at (22, 44) is large; far from both centres nothing.
        const auto inkAround = [&](int cx, int cy) {
            // Counts ink in a 9 x 9 box, at most 81 pixels. More than 20 therefore means that a
            // mark fills about a quarter of the box, which a faint speck cannot do.
            int n = 0;
            for (int y = cy - 4; y <= cy + 4; ++y)
                for (int x = cx - 4; x <= cx + 4; ++x)
                    n += inked(img, x, y) ? 1 : 0;
            return n;
        };
        QVERIFY(inkAround(22, 44) > 20);
        QCOMPARE(inkAround(198, 22), 0);
    }

    void widgetPaintsFromItsTheme()
    {
        QWidget host;
        host.resize(200, 120);
        auto *scope = new ThemeScope(&host, AppTheme::light(false, std::nullopt, UiTemplate::MinimalCovers));
        auto *glass = new GlassBackground(1.0, &host);
        glass->resize(host.size());
        // The backdrop lies behind other content, and with this attribute mouse events pass it by
        // as if it were not there.
        QVERIFY(glass->testAttribute(Qt::WA_TransparentForMouseEvents));

        const QColor surface = scope->theme().scheme.surface;
        // This template has neither gradient nor pattern, so the centre pixel must equal the
        // surface colour exactly.
        QCOMPARE(glass->grab().toImage().pixelColor(100, 60), surface);

        scope->setTheme(AppTheme::light(false, std::nullopt, UiTemplate::CandyGlass));
        const QImage candy = glass->grab().toImage();
        // The surface is read from the scope again because the new theme brings its own; the copy
        // taken above belongs to the old one.
        QVERIFY(candy.pixelColor(100, 60) != scope->theme().scheme.surface);

        // A negative intensity switches off the washes and the pattern, so even a template that
        // has both shows the bare surface.
        glass->setIntensity(-1);
        QCOMPARE(glass->grab().toImage().pixelColor(100, 60), scope->theme().scheme.surface);
    }

    // A layer painted in bands paints only the marks near each band; stitched, the bands must
    // show every mark that painting the whole image shows.
    void bandsShowEveryMark_data()
    {
        QTest::addColumn<AppPatternKind>("kind");
        QTest::newRow("dots") << AppPatternKind::DotsSparkles;
        QTest::newRow("halftone") << AppPatternKind::Halftone;
        QTest::newRow("pixels") << AppPatternKind::Pixels;
        QTest::newRow("grid") << AppPatternKind::Grid;
    }
    void bandsShowEveryMark()
    {
        QFETCH(AppPatternKind, kind);
        const QSizeF size(300, 200);
        const QImage whole = render(kind, size, 1.0, size.toSize());
        QImage stitched(size.toSize(), QImage::Format_ARGB32_Premultiplied);
        stitched.fill(Qt::transparent);
        ColorScheme scheme;
        scheme.onSurfaceVariant = scheme.onSurface = scheme.primary = QColor(Qt::black);
        const auto pattern = PatternPainter::forKind(kind, scheme, 1.0);
        for (int top : {0, 70, 133}) {
            // The heights 70, 63 and 67 add up to 200, so the bands meet without gap or overlap.
            // They are uneven so that the cuts do not follow the spacing of the marks.
            const int rows = std::min(top == 0 ? 70 : top == 70 ? 63 : 67, 200 - top);
            QImage band(QSize(300, rows), QImage::Format_ARGB32_Premultiplied);
            band.fill(Qt::transparent);
            {
                // The inner block ends the painter before the band image is read by the drawImage
                // below.
                QPainter p(&band);
                // Moves row top of the layer to row 0 of the band. paint still receives the full
                // size, so the marks keep the positions they have in the whole image.
                p.translate(0, -top);
                pattern->paint(p, size);
            }
            QPainter(&stitched).drawImage(0, top, band);
        }
        QCOMPARE(stitched, whole);
    }

    // The washes are computed per pixel on the 16-bit layers; they must stay the raster engine's
    // gradients (a clip sends the painter down the engine's own path), within one 8-bit level.
    void directWashesMatchTheEngine_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<double>("dpr");
        QTest::addColumn<int>("bandTop");
        QTest::newRow("light, whole") << false << 1.0 << 0;
        QTest::newRow("dark, a lower band at 1.5x") << true << 1.5 << 90;
    }
    void directWashesMatchTheEngine()
    {
        QFETCH(bool, dark);
        QFETCH(double, dpr);
        QFETCH(int, bandTop);
        GlassBackground::Layers layers = layersOf(UiTemplate::CandyGlass, dark, 1.0);
        QVERIFY(layers.gradient);
        // Only the base and the washes are left, so a difference between the two images can come
        // from the gradients alone.
        layers.pattern.reset();
        const QSizeF size(321, 200); // an odd width: the last pixels of a row go one by one
        const auto paint = [&](bool clipped) {
            // bandTop is in device pixels. At 1.5x the 321 x 200 layer becomes 482 x 300, and
            // without the top 90 rows the image is 482 x 210.
            QImage image((size * dpr).toSize() - QSize(0, bandTop), QImage::Format_RGBA64_Premultiplied);
            image.fill(Qt::transparent);
            image.setDevicePixelRatio(dpr);
            QPainter p(&image);
            // The painter works in logical units once the ratio is set, so 90 device rows are a
            // shift of 60.
            p.translate(0, -bandTop / dpr);
            if (clipped)
                p.setClipRect(QRectF(QPointF(0, 0), size));
            GlassBackground::paintLayers(p, size, layers);
            p.end();
            // Eight bits per channel and four bytes per pixel, so the loop below can compare byte
            // by byte and a difference of 1 is one level.
            return image.convertToFormat(QImage::Format_RGBA8888);
        };
        const QImage direct = paint(false);
        const QImage engine = paint(true);
        int worst = 0;
        for (int y = 0; y < direct.height(); ++y) {
            const uchar *a = direct.constScanLine(y);
            const uchar *b = engine.constScanLine(y);
            // Rows of four-byte pixels need no padding, so width times four covers exactly one
            // line.
            for (int i = 0; i < direct.width() * 4; ++i)
                worst = std::max(worst, std::abs(int(a[i]) - int(b[i])));
        }
        QVERIFY2(worst <= 1, qPrintable(QString::number(worst)));
        // Not a flat fill: the corners differ.
        QVERIFY(direct.pixel(2, 2) != direct.pixel(direct.width() - 3, direct.height() - 3));
    }

    // Before its first show the backdrop is painted on a worker; the first paint must show the
    // same pixels as painting in place.
    void firstPaintMatchesPaintingInPlace()
    {
        QWidget host;
        auto *scope = new ThemeScope(&host, AppTheme::dark(false, std::nullopt, UiTemplate::CandyGlass));
        auto *glass = new GlassBackground(1.0, &host);
        host.resize(240, 160);
        // The host has no layout and is never shown, so the backdrop must be given its size by
        // hand before the grab.
        glass->resize(host.size());

        const AppTheme &t = scope->theme();
        const QImage expected = GlassBackground::renderLayers(QSizeF(glass->size()), 1.0,
                                                              GlassBackground::layersFor(t.scheme, &*t.style, 1.0))
                                    .convertToFormat(QImage::Format_RGB32);
        // Both images are brought to one format first, as the grabbed pixmap may be stored
        // differently from the rendered layers and the comparison would then fail on equal
        // colours.
        QCOMPARE(glass->grab().toImage().convertToFormat(QImage::Format_RGB32), expected);
    }
};

// Widgets and grab() need a full application object, which the guiless variant of this macro does
// not create.
QTEST_MAIN(TestGlassBackground)
#include "tst_glass_background.moc"
