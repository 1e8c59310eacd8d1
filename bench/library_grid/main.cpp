// The library items page over a library of 10,000 distinct items, each with a cover of its own,
// scrolled from the first item to the last with wheel notches delivered to the window with the
// pointer over the grid, as a mouse does, at a person's pace: the next notch comes once every
// cover in view was decoded and shown, and no sooner than LIBRARY_GRID_NOTCH_MS (30) after the
// last. A frame is one notch: the scroll, the tiles handed on, the repaint and flush of the
// window, and the events already waiting. The demo media server runs in a child process, as a
// real server runs outside the app, so neither its drawing of covers nor its memory is counted.
#include "await.h"
#include "demo_media_server.h"
#include "demo_server_child.h"
#include "window_wheel.h"

#include "app/pages/library/library_items_page.h"
#include "ui/components/media_poster_tile.h"
#include "core/secret_store.h"
#include "core/settings_store.h"
#include "state/active_server_info.h"
#include "state/app_state.h"
#include "ui/components/virtual_tile_grid.h"
#include "ui/kit_style.h"
#include "image_services/cover_cache_manager.h"
#include "ui/theme_scope.h"

#include "../bench_stats.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <ctime>

using namespace tavimo;

namespace {

constexpr int itemCount = 10000;
constexpr int defaultNotchMs = 30;
// A cover still not there after this is counted as missing and the scroll goes on.
constexpr int coverWaitLimitMs = 10000;
const QString libraryId = QStringLiteral("lib-bench");

qint64 statusKb(const char *field)
{
    QFile status(u"/proc/self/status"_qs);
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ').first().toLongLong();
    return 0;
}

double threadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// The child: the demo server with one more library of distinct movies; prints how to reach it.
int serve(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    test::DemoMediaServer server({.makeClips = false});
    server.library().addMoviesLibrary(libraryId, u"Bench"_qs, itemCount, [](int i) {
        test::DemoItem m;
        m.id = u"bench-" + QString::number(i);
        m.name = u"Movie " + QString::number(i);
        m.productionYear = 1900 + i % 120;
        m.communityRating = 1 + i % 9;
        m.addedOrder = 100000 + i;
        m.colour = QColor::fromHsv(i * 37 % 360, 160, 170);
        return m;
    });
    std::printf("%s %s %s %s\n", qPrintable(server.baseUrl().toString()), qPrintable(server.issueToken()),
                qPrintable(server.userId()), qPrintable(server.serverId()));
    std::fflush(stdout);
    return app.exec();
}

// The tiles at least partly inside the viewport whose cover is still on its way; *shown gets
// the indices of those whose cover is on screen.
int coversPending(VirtualTileGrid *grid, QWidget *viewport, QSet<int> *shown)
{
    int pending = 0;
    for (QWidget *widget : grid->tiles()) {
        auto *tile = qobject_cast<MediaPosterTile *>(widget);
        if (!tile || !tile->isVisible()
            || !viewport->rect().intersects(QRect(tile->mapTo(viewport, QPoint(0, 0)), tile->size())))
            continue;
        const CoverPicture::State state = tile->picture().state();
        if (state == CoverPicture::State::Loading)
            ++pending;
        else if (state == CoverPicture::State::Loaded)
            shown->insert(grid->indexOf(tile));
    }
    return pending;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc > 1 && qstrcmp(argv[1], "--serve") == 0)
        return serve(argc, argv);

    QTemporaryDir dirs;
    for (const char *name : {"XDG_CACHE_HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME"})
        qputenv(name, dirs.path().toUtf8());
    QApplication app(argc, argv);
    KitStyle::install(); // the application's own style, as the app sets it at start

    QProcess server;
    const std::optional<QStringList> started = startDemoServerChild(server, 120000);
    if (!started)
        return 1;
    const QStringList &reach = *started;

    SettingsStore store(dirs.path() + u"/settings.json");
    InMemorySecretStore secrets;
    AppState state(store, secrets);
    test::await(state.loadFromStorage());
    state.setActiveServerInfo(
        ActiveServerInfo{reach[3], MediaServerType::Emby, u"Bench"_qs, reach[0], reach[1], reach[2]});

    QWidget window;
    new ThemeScope(&window, AppTheme::dark(false, std::nullopt, UiTemplate::MinimalCovers));
    auto *page = new LibraryItemsPage(state, libraryId, u"Bench"_qs, {}, {}, &window);
    window.resize(1920, 1080);
    page->resize(window.size());
    window.show();
    LibraryItemsController &c = page->controller();
    const LibraryFilterLists &lists = c.filterLists();
    QElapsedTimer settle;
    settle.start();
    while ((state.content().getItems(libraryId).isEmpty() || c.loading() || lists.genresLoading() || lists.yearsScanning()
            || lists.libraryCheckRunning() || settle.elapsed() < 1000)
           && settle.elapsed() < 60000) {
        app.processEvents();
        QThread::msleep(5);
    }
    const qint64 idleKb = statusKb("VmRSS:");
    const int notchMs = qEnvironmentVariableIsSet("LIBRARY_GRID_NOTCH_MS")
        ? qEnvironmentVariableIntValue("LIBRARY_GRID_NOTCH_MS")
        : defaultNotchMs;

    QScrollArea *scroll = page->gridScroll();
    QWidget *viewport = scroll->viewport();
    QScrollBar *bar = scroll->verticalScrollBar();
    const QPoint at = viewport->rect().center();
    QList<double> frames, cpuFrames, arrivals, arrivalCpu;
    int stillFrames = 0;
    QSet<int> coversShown;
    int coverWaitsOverLimit = 0;
    double longestWaitSliceMs = 0; // the longest single pass of event handling between notches
    qint64 peakKb = idleKb;
    qint64 peakCacheKb = 0;
    int mostTiles = 0;
    std::pair<qsizetype, qsizetype> worstArrivalAt{0, 0}; // items before and after that page
    QElapsedTimer clock, whole;
    whole.start();
    for (int notch = 0; notch < 400000; ++notch) {
        const qsizetype before = state.content().getItems(libraryId).size();
        const int valueBefore = bar->value();
        if (before >= itemCount && !c.loading() && bar->value() == bar->maximum())
            break;
        clock.start();
        const double cpuStart = threadCpuMs();
        test::turnWheel(viewport, at);
        app.processEvents();
        const double ms = clock.nsecsElapsed() / 1e6;
        const double cpu = threadCpuMs() - cpuStart;
        const bool arrived = state.content().getItems(libraryId).size() != before;
        // A notch at the end of what has loaded moves nothing: not a frame the user sees, and
        // counting the many of them while a page is on its way would flatter the percentiles.
        if (!arrived && bar->value() == valueBefore) {
            ++stillFrames;
        } else {
            frames << ms;
            cpuFrames << cpu;
        }
        if (arrived) {
            if (arrivals.isEmpty() || ms > *std::max_element(arrivals.cbegin(), arrivals.cend()))
                worstArrivalAt = {before, state.content().getItems(libraryId).size()};
            arrivals << ms;
            arrivalCpu << cpu;
        }
        peakKb = std::max(peakKb, statusKb("VmRSS:"));
        peakCacheKb = std::max(peakCacheKb, CoverCacheManager::instance().memoryKb());
        mostTiles = std::max(mostTiles, int(page->grid()->findChildren<QWidget *>(Qt::FindDirectChildrenOnly).size()));
        // At the end of what has loaded the wheel has nothing to move: wait for the page rather
        // than count empty frames.
        if (bar->value() == bar->maximum() && c.loading())
            QThread::msleep(1);
        // A person's pace: the covers in view decoded and shown before the next notch.
        QElapsedTimer wait;
        wait.start();
        while (true) {
            const bool pending = coversPending(page->grid(), viewport, &coversShown) > 0;
            if (!pending && clock.elapsed() >= notchMs)
                break;
            if (wait.elapsed() > coverWaitLimitMs) {
                ++coverWaitsOverLimit;
                break;
            }
            const qsizetype itemsBefore = state.content().getItems(libraryId).size();
            QElapsedTimer slice;
            slice.start();
            const double sliceCpuStart = threadCpuMs();
            app.processEvents();
            const double sliceMs = slice.nsecsElapsed() / 1e6;
            longestWaitSliceMs = std::max(longestWaitSliceMs, sliceMs);
            // At this pace pages mostly arrive between notches: the pass that took one in counts
            // as its arrival frame.
            if (state.content().getItems(libraryId).size() != itemsBefore) {
                if (arrivals.isEmpty() || sliceMs > *std::max_element(arrivals.cbegin(), arrivals.cend()))
                    worstArrivalAt = {itemsBefore, state.content().getItems(libraryId).size()};
                arrivals << sliceMs;
                arrivalCpu << threadCpuMs() - sliceCpuStart;
            }
            if (sliceMs < 1)
                QThread::msleep(1);
            peakKb = std::max(peakKb, statusKb("VmRSS:"));
            peakCacheKb = std::max(peakCacheKb, CoverCacheManager::instance().memoryKb());
        }
    }
    const qsizetype reached = state.content().getItems(libraryId).size();
    const QWidget *last = page->grid()->tileAt(int(reached) - 1);
    const bool lastInView = last && last->isVisible()
                            && viewport->rect().intersects(QRect(last->mapTo(viewport, QPoint(0, 0)), last->size()));
    const double p99 = percentile(frames, 99);
    const double worstArrival = arrivals.isEmpty() ? 0 : *std::max_element(arrivals.cbegin(), arrivals.cend());
    const double growthMb = (peakKb - idleKb) / 1024.0;
    std::printf("items_reached: %lld of %d, last item in view: %s\n", static_cast<long long>(reached), itemCount,
                lastInView ? "yes" : "no");
    std::printf("frames: %lld (and %d notches that moved nothing while a page loaded), pages arrived: %lld, "
                "seconds: %.1f\n",
                static_cast<long long>(frames.size()), stillFrames, static_cast<long long>(arrivals.size()),
                whole.elapsed() / 1e3);
    std::printf("median_frame_ms: %.2f\n", percentile(frames, 50));
    std::printf("gui_thread_cpu_ms: median %.2f, p99 %.2f\n", percentile(cpuFrames, 50), percentile(cpuFrames, 99));
    std::printf("page_arrival_frame_ms: median %.2f, worst %.2f; GUI thread CPU median %.2f, worst %.2f\n",
                percentile(arrivals, 50), worstArrival, percentile(arrivalCpu, 50),
                arrivalCpu.isEmpty() ? 0 : *std::max_element(arrivalCpu.cbegin(), arrivalCpu.cend()));
    std::printf("worst page arrival: items %lld to %lld\n", static_cast<long long>(worstArrivalAt.first),
                static_cast<long long>(worstArrivalAt.second));
    std::printf("widgets_in_grid_at_most: %d\n", mostTiles);
    std::printf("cover_cache_peak_kb: %lld (limit %lld)\n", static_cast<long long>(peakCacheKb),
                static_cast<long long>(CoverCacheManager::instance().memoryLimitKb()));
    std::printf("pace: a notch every %d ms at the least, after the covers in view were shown; covers shown: %lld, "
                "waits for covers over %d ms: %d\n",
                notchMs, static_cast<long long>(coversShown.size()), coverWaitLimitMs, coverWaitsOverLimit);
    std::printf("longest_event_pass_between_notches_ms: %.2f\n", longestWaitSliceMs);
    std::printf("rss_kb: idle %lld, peak %lld\n", static_cast<long long>(idleKb), static_cast<long long>(peakKb));
    std::printf("p99_frame_ms: %.2f, worst_page_arrival_ms: %.2f, memory_growth_mb: %.1f\n", p99, worstArrival,
                growthMb);
    std::fflush(stdout);
    delete page;
    server.kill();
    server.waitForFinished();
    return reached >= itemCount && lastInView ? 0 : 1;
}
