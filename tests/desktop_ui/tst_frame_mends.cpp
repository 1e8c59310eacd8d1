#include "../app/app_fixture.h"

#include "app/desktop_ui/desktop_cinematic_shell.h"
#include "app/desktop_ui/desktop_tab_hosts.h"
#include "app/desktop_ui/panels/desktop_sidebar.h"
#include "ui/components/bottom_sheet.h"
#include "ui/components/box_decoration.h"
#include "ui/components/dithered_image.h"
#include "ui/glass_background.h"
#include "ui/theme_scope.h"
#include "image_difference.h"

#include <QLinearGradient>
#include <QPainter>
#include <QRandomGenerator>
#include <QTest>

#include <algorithm>
#include <functional>

using namespace tavimo;

namespace {
// The worst gap, over 8×8 blocks, between the mean red level of a block and the ramp's exact
// mean there: an 8-bit ramp is off by up to half a level, a dithered one by a small fraction.
double worstBlockError(const QImage &image, const std::function<double(double)> &exact)
{
    double worst = 0;
    for (int bx = 0; bx + 8 <= image.width(); bx += 8) {
        double sum = 0, ideal = 0;
        for (int y = 0; y < 8; ++y)
            for (int x = bx; x < bx + 8; ++x) {
                sum += qRed(image.pixel(x, y));
                ideal += exact(x + 0.5);
            }
        worst = std::max(worst, std::abs(sum - ideal) / 64);
    }
    return worst;
}
} // namespace

// Black and white stripes 4 px apart: the letters of a page, at their harshest.
class StripedPage : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        for (int x = 0; x < width(); x += 4)
            p.fillRect(x, 0, 2, height(), (x / 4) % 2 ? Qt::black : Qt::white);
    }
};

class TestFrameMends : public QObject
{
    Q_OBJECT
private slots:
    void gradientsAreDithered()
    {
        // The workspace's dark diagonal spans nine levels over a window: bands of ~110 px undithered.
        const auto paint = [](QPainter &p) {
            QLinearGradient g(0, 0, 1000, 0);
            g.setColorAt(0, QColor(0x0B, 0x0B, 0x0B));
            g.setColorAt(1, QColor(0x02, 0x02, 0x02));
            p.fillRect(QRect(0, 0, 1000, 8), g);
        };
        const QImage dithered = DitheredImage::render(QSize(1000, 8), 1, true, paint);
        QImage plain(1000, 8, QImage::Format_RGB32);
        {
            QPainter p(&plain);
            paint(p);
        }
        const auto exact = [](double x) { return 11.0 - 9.0 * x / 1000; };
        QVERIFY(worstBlockError(plain, exact) > 0.3); // the bands the grain replaces
        QVERIFY(worstBlockError(dithered, exact) < 0.1);
        QCOMPARE(qRed(dithered.pixel(0, 0)), 0x0B); // the colours stay the painted ones
    }

    // Levels that are exact in 8 bits stay exact whatever the threshold, each in its own channel;
    // widths cover the vector loop and the pixels past its last whole step.
    void roundingKeepsExactLevels_data()
    {
        QTest::addColumn<bool>("opaque");
        QTest::addColumn<int>("width");
        for (const bool opaque : {true, false})
            for (const int width : {1, 4, 7, 13})
                QTest::addRow("%s, %d px", opaque ? "opaque" : "premultiplied", width) << opaque << width;
    }
    void roundingKeepsExactLevels()
    {
        QFETCH(bool, opaque);
        QFETCH(int, width);
        const int alpha = opaque ? 255 : 250;
        QImage wide(width, 8, QImage::Format_RGBA64_Premultiplied);
        // Stored as they are: the image's words are already premultiplied.
        for (int y = 0; y < wide.height(); ++y)
            std::fill_n(reinterpret_cast<QRgba64 *>(wide.scanLine(y)), width,
                        QRgba64::fromRgba64(257 * 10, 257 * 200, 257 * 77, quint16(257 * alpha)));
        const QImage out = DitheredImage::toEightBit(wide, opaque);
        QCOMPARE(out.format(), opaque ? QImage::Format_RGB32 : QImage::Format_ARGB32_Premultiplied);
        for (int y = 0; y < out.height(); ++y)
            for (int x = 0; x < out.width(); ++x)
                QCOMPARE(out.pixel(x, y), qRgba(10, 200, 77, alpha));
    }

    // A pixel rounds the same whether the vector loop or the loop for the last pixels of a row
    // takes it, and premultiplied colour never exceeds its alpha.
    void roundingDoesNotDependOnTheRowLength()
    {
        QRandomGenerator random(7);
        QImage wide(24, 16, QImage::Format_RGBA64_Premultiplied);
        for (int y = 0; y < wide.height(); ++y) {
            auto *line = reinterpret_cast<QRgba64 *>(wide.scanLine(y));
            for (int x = 0; x < wide.width(); ++x) {
                const quint16 a = quint16(random.bounded(65536));
                line[x] = QRgba64::fromRgba64(quint16(random.bounded(a + 1)), quint16(random.bounded(a + 1)),
                                              quint16(random.bounded(a + 1)), a);
            }
        }
        for (const bool opaque : {true, false}) {
            const QImage full = DitheredImage::toEightBit(wide, opaque);
            const QImage cut = DitheredImage::toEightBit(wide.copy(0, 0, 19, 16), opaque);
            for (int y = 0; y < cut.height(); ++y)
                for (int x = 0; x < cut.width(); ++x) {
                    QCOMPARE(cut.pixel(x, y), full.pixel(x, y));
                    const QRgb p = full.pixel(x, y);
                    if (!opaque)
                        QVERIFY(qRed(p) <= qAlpha(p) && qGreen(p) <= qAlpha(p) && qBlue(p) <= qAlpha(p));
                }
        }
    }

    // Painting in bands on several threads gives the picture painted whole: each band sees the
    // whole scene shifted to its rows, and its dither rows are the picture's.
    void bandsPaintTheWholePicture_data()
    {
        QTest::addColumn<qreal>("dpr");
        QTest::addColumn<bool>("opaque");
        QTest::newRow("1x, opaque") << qreal(1) << true;
        QTest::newRow("1x, translucent") << qreal(1) << false;
        QTest::newRow("1.5x, translucent") << qreal(1.5) << false;
    }
    void bandsPaintTheWholePicture()
    {
        QFETCH(qreal, dpr);
        QFETCH(bool, opaque);
        const QSize size(1000, 700);
        const auto paint = [&](QPainter &p) {
            p.setRenderHint(QPainter::Antialiasing);
            if (opaque)
                p.fillRect(QRect(QPoint(0, 0), size), QColor(0x10, 0x12, 0x18));
            QLinearGradient wash(QPointF(0, 0), QPointF(size.width(), size.height()));
            wash.setColorAt(0, QColor(90, 40, 200, 60));
            wash.setColorAt(1, QColor(20, 160, 120, 30));
            p.fillRect(QRect(QPoint(0, 0), size), wash);
            QRadialGradient glow(QPointF(size.width(), size.height()), 600);
            glow.setColorAt(0, QColor(250, 120, 60, 90));
            glow.setColorAt(1, QColor(250, 120, 60, 0));
            p.fillRect(QRect(QPoint(0, 0), size), glow);
            BoxDecoration panel;
            panel.radius = 30;
            panel.fill = QColor(255, 255, 255, 40);
            panel.outline = BorderSide{QColor(255, 255, 255, 90), 1};
            panel.shadows = {BoxShadow{QColor(0, 0, 0, 120), QPointF(0, 12), 40, 0}};
            panel.paint(p, QRectF(20.5, 86.25, 959, 594));
        };
        const QImage whole = DitheredImage::render(size, dpr, opaque, paint);
        const QImage banded = DitheredImage::render(size, dpr, opaque, paint, DitheredImage::Painting::ConcurrentBands);
        QCOMPARE(banded.size(), (QSizeF(size) * dpr).toSize());
        QCOMPARE(banded.devicePixelRatio(), dpr);
        QCOMPARE(banded.format(), whole.format());
        const int worst = test::maxChannelDifference(whole, banded);
        // At a whole scale the bands are exact; at 1.5 a band's offset is not a whole logical
        // pixel, so a sample may round to the next threshold.
        QVERIFY2(worst <= (dpr == 1 ? 0 : 1), qPrintable(QString::number(worst)));
    }

    // Shadow layers are shared between paints: boxes alike but for the shadow's colour or blur
    // each get their own.
    void sharedShadowsKeepTheirLook()
    {
        const auto shadowAt = [](const BoxShadow &shadow) {
            QImage image(200, 200, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            BoxDecoration box;
            box.radius = 12;
            box.shadows = {shadow};
            {
                QPainter p(&image);
                box.paintShadows(p, QRectF(50, 50, 100, 100));
            }
            return image.pixelColor(100, 156); // under the box's bottom edge
        };
        const QColor black = shadowAt(BoxShadow{QColor(0, 0, 0, 200), QPointF(0, 0), 16, 0});
        const QColor red = shadowAt(BoxShadow{QColor(255, 0, 0, 200), QPointF(0, 0), 16, 0});
        const QColor sharp = shadowAt(BoxShadow{QColor(255, 0, 0, 200), QPointF(0, 0), 2, 0});
        QVERIFY(black.alpha() > 0);
        QCOMPARE(black.red(), 0);
        QVERIFY(red.red() > 0);
        QCOMPARE(red.alpha(), black.alpha());
        QVERIFY(sharp.alpha() < red.alpha()); // a small blur reaches less far past the edge
        QCOMPARE(shadowAt(BoxShadow{QColor(0, 0, 0, 200), QPointF(0, 0), 16, 0}), black);
    }

    void tabSelectionAnimates()
    {
        test::StateFixture f;
        QWidget host;
        new ThemeScope(&host, AppTheme::dark(false, std::nullopt, UiTemplate::CandyGlass));
        auto *shell = new DesktopCinematicShell(f.state, desktopServerPageTabs(), 0, {}, new QWidget,
                                                desktopTabHostTitle.toString(), u"No active server"_qs,
                                                DesktopIcon::ServerRack, &host);
        host.resize(1000, 700);
        shell->resize(host.size());
        host.show();
        QCOMPARE(shell->tabSelectionAmount(0), 1.0); // the first selection shows at once
        shell->setSelectedIndex(2);
        QVERIFY(shell->tabSelectionAmount(2) < 1.0);
        QVERIFY(shell->tabSelectionAmount(0) > 0.0);
        QTRY_COMPARE(shell->tabSelectionAmount(2), 1.0);
        QTRY_COMPARE(shell->tabSelectionAmount(0), 0.0);
    }

    // The sidebar's slightly translucent fill lies over a blur of the page: black and white
    // stripes under it leave no visible trace in either brightness.
    void sidebarHidesThePageLettersUnderIt_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("dark") << true;
        QTest::newRow("light") << false;
    }

    void sidebarHidesThePageLettersUnderIt()
    {
        QFETCH(bool, dark);
        QWidget host;
        new ThemeScope(&host, dark ? AppTheme::dark(false, std::nullopt, UiTemplate::MinimalCovers)
                                   : AppTheme::light(false, std::nullopt, UiTemplate::MinimalCovers));
        host.resize(400, 600);
        auto *page = new QWidget(&host);
        page->setGeometry(host.rect());
        auto *stripes = new StripedPage(page);
        stripes->setGeometry(page->rect());
        auto *sidebar = new DesktopSidebar({}, {}, &host);
        sidebar->setServers({}, std::nullopt);
        sidebar->setGeometry(16, 72, 264, 500);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        const QImage image = host.grab().toImage();
        // A row of the panel below its heading and empty text, away from its edges.
        int lo = 255, hi = 0;
        for (int x = 40; x < 260; ++x) {
            const int g = qGray(image.pixel(x, 72 + 420));
            lo = std::min(lo, g);
            hi = std::max(hi, g);
        }
        QVERIFY2(hi - lo <= 4, qPrintable(QString::number(hi - lo)));
    }

    void sheetsTakeTheWindowsTheme_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("dark") << true;
        QTest::newRow("light") << false;
    }
    void sheetsTakeTheWindowsTheme()
    {
        QFETCH(bool, dark);
        const AppTheme theme = dark ? AppTheme::dark(false, std::nullopt, UiTemplate::WashiWatercolor)
                                    : AppTheme::light(false, std::nullopt, UiTemplate::WashiWatercolor);
        QWidget window;
        new ThemeScope(&window, theme);
        window.resize(800, 600);
        window.show();
        BottomSheet sheet(&window);
        sheet.show();
        QCOMPARE(sheet.palette().color(QPalette::WindowText), theme.scheme.onSurface);
        QCOMPARE(sheet.palette().color(QPalette::Window), theme.scheme.surface);
        QCOMPARE(sheet.font().family(), theme.font(theme.text.bodyMedium).family());
        sheet.close();
    }

    // Without a compositor the corners outside the rounded outline would show black.
    void sheetCornersAreOutsideItsMask()
    {
        QWidget window;
        new ThemeScope(&window, AppTheme::light(false, std::nullopt, UiTemplate::WashiWatercolor));
        window.resize(800, 600);
        window.show();
        BottomSheet sheet(&window);
        sheet.show();
        const QRegion mask = sheet.mask();
        QVERIFY(!mask.contains(QPoint(1, 1)));
        QVERIFY(!mask.contains(QPoint(sheet.width() - 2, 1)));
        QVERIFY(mask.contains(QPoint(sheet.width() / 2, 2)));
        QVERIFY(mask.contains(QPoint(1, sheet.height() - 2)));
        sheet.close();
    }
};

QTEST_MAIN(TestFrameMends)
#include "tst_frame_mends.moc"
