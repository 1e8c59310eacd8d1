// Scrolls the favourites grid over 10,000 items of the demo server from top to bottom and
// measures each frame as the GUI thread lives it: the scroll step, the cards handed on, the
// synchronous repaint and the events handled before the next step (picture answers). The demo
// server runs on a thread of its own, as a real server would be out of the process, so its
// drawing and encoding of pictures is not counted.
#include "demo_media_server.h"

#include "app/desktop_ui/pages/desktop_favorites_items_page.h"
#include "app/desktop_ui/panels/desktop_card_grid.h"
#include "server_adapters/tavimo_emby_adapter.h"
#include "ui/services/cover_cache_manager.h"
#include "ui/theme_scope.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <ctime>

using namespace tavimo;

namespace {

constexpr int itemCount = 10000;
// One notch of a mouse wheel.
constexpr int stepPx = 120;

qint64 peakRssKb()
{
    QFile status(u"/proc/self/status"_qs);
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    return 0;
}

// CPU time of the GUI thread: what the frame costs whatever else the machine runs.
double threadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

double percentile(QList<double> values, int p)
{
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    return values.at(std::min<qsizetype>(values.size() - 1, values.size() * p / 100));
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir dirs;
    qputenv("XDG_CACHE_HOME", dirs.path().toUtf8());
    QApplication app(argc, argv);
    QThread serverThread;
    serverThread.start();
    QObject serverContext;
    serverContext.moveToThread(&serverThread);
    test::DemoMediaServer *served = nullptr;
    QString token;
    QMetaObject::invokeMethod(
        &serverContext,
        [&] {
            served = new test::DemoMediaServer({.makeClips = false});
            token = served->issueToken();
        },
        Qt::BlockingQueuedConnection);
    // Only read from here on while its thread serves.
    const test::DemoMediaServer &server = *served;

    ServerAccess access;
    access.adapter = std::make_shared<TavimoEmbyAdapter>(MediaServerType::Emby, u"bench"_qs);
    access.session.baseUrl = server.baseUrl().toString(QUrl::StripTrailingSlash);
    access.session.apiPrefix = server.apiPrefix();
    access.session.token = token;
    access.session.userId = server.userId();

    // The library's playable and browsable items, repeated up to the count.
    QList<MediaItem> library;
    for (const test::DemoItem &d : server.library().items()) {
        if (d.type == u"CollectionFolder")
            continue;
        MediaItem m;
        m.id = d.id;
        m.name = d.name;
        m.type = d.type;
        m.premiereDate = d.premiereDate;
        m.parentId = d.parentId;
        if (!d.seriesId.isEmpty())
            m.seriesId = d.seriesId;
        m.indexNumber = d.indexNumber;
        library << m;
    }
    QList<MediaItem> items;
    items.reserve(itemCount);
    for (int i = 0; i < itemCount; ++i)
        items << library.at(i % library.size());

    QWidget window;
    new ThemeScope(&window, AppTheme::dark(false, std::nullopt, UiTemplate::MinimalCovers));
    auto *grid = new DesktopCardGrid(DesktopFavoritesItemsPage::gridLayout, &window);
    window.resize(1280, 800);
    grid->resize(window.size());
    grid->setCards(itemCount, [&](int i) {
        DesktopMediaCardInputs in;
        in.item = items.at(i);
        in.access = access;
        in.onTap = [] {};
        in.onToggleFavorite = [] {};
        in.isFavorite = true;
        in.width = 160;
        in.showBadge = true;
        return in;
    });
    window.show();
    for (int i = 0; i < 20; ++i) {
        app.processEvents();
        QThread::msleep(10);
    }

    QScrollBar *bar = grid->verticalScrollBar();
    QList<double> frames;
    QList<double> cpuFrames;
    qint64 peakCacheKb = 0;
    QElapsedTimer clock;
    for (int y = 0; y <= bar->maximum(); y += stepPx) {
        clock.start();
        const double cpuStart = threadCpuMs();
        bar->setValue(y);
        grid->viewport()->repaint();
        // Answers of the picture requests arrive between frames, as they would on screen.
        app.processEvents();
        frames << clock.nsecsElapsed() / 1e6;
        cpuFrames << threadCpuMs() - cpuStart;
        peakCacheKb = std::max(peakCacheKb, CoverCacheManager::instance().memoryKb());
    }
    const double p99 = percentile(frames, 99);
    std::printf("frames: %lld\n", static_cast<long long>(frames.size()));
    std::printf("median_frame_ms: %.2f\n", percentile(frames, 50));
    std::printf("gui_thread_cpu_ms: median %.2f, p99 %.2f\n", percentile(cpuFrames, 50), percentile(cpuFrames, 99));
    std::printf("cover_cache_peak_kb: %lld (limit %lld)\n", static_cast<long long>(peakCacheKb),
                static_cast<long long>(CoverCacheManager::instance().memoryLimitKb()));
    std::printf("peak_rss_kb: %lld\n", static_cast<long long>(peakRssKb()));
    std::printf("p99_frame_ms: %.2f\n", p99);
    delete grid;
    QMetaObject::invokeMethod(&serverContext, [&] { delete served; }, Qt::BlockingQueuedConnection);
    serverThread.quit();
    serverThread.wait();
    return 0;
}
