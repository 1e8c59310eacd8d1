#include "../app/app_fixture.h"
#include "../support/await.h"

#include "app/desktop_ui/desktop_cinematic_shell.h"
#include "app/desktop_ui/desktop_tab_hosts.h"
#include "ui/components/bottom_sheet.h"
#include "ui/components/dithered_image.h"
#include "ui/glass_background.h"
#include "ui/theme_scope.h"

#include <QLinearGradient>
#include <QPainter>
#include <QTest>
#include <QTimer>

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

    // A page that goes away with its sheet open must not leave the code awaiting the sheet
    // suspended for ever.
    void sheetWaitEndsWhenItsWindowIsDestroyed()
    {
        auto *window = new QWidget;
        new ThemeScope(window, AppTheme::light(false, std::nullopt, UiTemplate::WashiWatercolor));
        window->resize(800, 600);
        window->show();
        auto *sheet = new BottomSheet(window);
        QTimer::singleShot(0, window, [window] { delete window; });
        QCOMPARE(test::await(sheet->showAndWait(), 5000), int(QDialog::Rejected));
    }

    void sheetWaitReturnsTheCloseResult()
    {
        QWidget window;
        new ThemeScope(&window, AppTheme::light(false, std::nullopt, UiTemplate::WashiWatercolor));
        window.resize(800, 600);
        window.show();
        BottomSheet sheet(&window);
        QTimer::singleShot(0, &sheet, &QDialog::accept);
        QCOMPARE(test::await(sheet.showAndWait(), 5000), int(QDialog::Accepted));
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
