// Time to capture and blur the backdrop of a full-width glass app bar over a 1920 x 1080
// window with the glass background, as a repaint of the bar costs it. Prints the median
// milliseconds per repaint as its last line.
#include "ui/app_theme.h"
#include "ui/components/app_bar.h"
#include "ui/components/glass_app_bar.h"
#include "ui/glass_background.h"
#include "ui/theme_scope.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPainter>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace tavimo;

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QWidget window;
    new ThemeScope(&window, AppTheme::light(false, std::nullopt, UiTemplate::CandyGlass));
    window.resize(1920, 1080);
    auto *background = new GlassBackground(1.0, &window);
    background->setGeometry(window.rect());
    auto *bar = new GlassAppBar(new AppBar(QStringLiteral("Library")), true, 18, &window);
    bar->setGeometry(0, 0, 1920, 56);
    window.show();
    app.processEvents();

    QImage target(bar->size(), QImage::Format_ARGB32_Premultiplied);
    std::vector<double> samples;
    for (int i = 0; i < 60; ++i) {
        QElapsedTimer timer;
        timer.start();
        target.fill(Qt::transparent);
        QPainter p(&target);
        bar->render(&p);
        p.end();
        samples.push_back(timer.nsecsElapsed() / 1e6);
    }
    std::sort(samples.begin(), samples.end());
    std::printf("app bar 1920x56 over glass background, %zu repaints\n", samples.size());
    std::printf("median backdrop blur repaint: %.2f ms\n", samples[samples.size() / 2]);
    return 0;
}
