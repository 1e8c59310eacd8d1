// How long the interface thread stalls because of the settings store and the cover cache while a
// network page plays and a grid scrolls. The settings file holds 5,000 entries and takes the
// playback position every second, as the network page writes it; the cover cache starts full
// (8,000 pictures) and takes a row of six new covers every 50 ms from a loopback server on a
// thread of its own, each one past the limit, so every new cover evicts the oldest.
//
// A 1 ms probe timer on the interface thread measures every gap between its ticks. A stall is
// the part of a gap the thread spent outside the event loop's own wait (its poll, timed by a
// wrapper around the main context's poll function), less the time it waited for a core meanwhile
// (its run-queue delay, /proc/thread-self/schedstat): the machine's load and a timer that wakes
// the idle loop late are not this thread's work, while a write waiting for the disk or a lock
// outside the poll stays in. The whole gap less run-queue wait is printed too. Every call into
// the store and the cache is timed as well. Before the run, the synchronous rewrite the store used to make on every change
// is timed on the same file for comparison. The folder is made in the current directory (a real
// disk, where a sync costs what it costs the user), or in DISK_WRITES_DIR.
//
// Last line: max_stall_ms: X, the longest stall (target <= 4).

#include "core/coalescing_file_writer.h"
#include "core/guarded_task.h"
#include "core/settings_store.h"
#include "fake_http_server.h"
#include "image_services/cover_cache_manager.h"

#include "../bench_stats.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <glib.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

using namespace tavimo;

namespace {

constexpr int settingsEntries = 5000;
constexpr int cachedPictures = 8000;
constexpr int coversPerRow = 6;
constexpr int rowIntervalMs = 50;
constexpr int progressIntervalMs = 1000;

// Nanoseconds this thread has waited on a run queue, ready to run but without a core.
qint64 runQueueWaitNs()
{
    const int fd = ::open("/proc/thread-self/schedstat", O_RDONLY);
    if (fd < 0)
        return 0;
    char text[128] = {};
    const ssize_t n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (n <= 0)
        return 0;
    unsigned long long onCpu = 0, waiting = 0;
    std::sscanf(text, "%llu %llu", &onCpu, &waiting);
    return qint64(waiting);
}

qint64 monotonicNs()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return qint64(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// Time the interface thread spent blocked in the event loop's poll, and the run-queue wait that
// fell inside it (a wake-up from the poll that waited for a core), both summed since the start.
struct PollWait
{
    qint64 blockedNs = 0;
    qint64 runQueueNs = 0;
};
PollWait pollWait;
GPollFunc defaultPoll = nullptr;

gint timedPoll(GPollFD *fds, guint count, gint timeoutMs)
{
    if (timeoutMs == 0)
        return defaultPoll(fds, count, timeoutMs);
    // The readings of the run-queue wait fall inside the timed span: they are the probe's cost.
    const qint64 start = monotonicNs();
    const qint64 waitBefore = runQueueWaitNs();
    const gint ready = defaultPoll(fds, count, timeoutMs);
    pollWait.runQueueNs += runQueueWaitNs() - waitBefore;
    pollWait.blockedNs += monotonicNs() - start;
    return ready;
}

// CPU time of this thread: the work a gap held, whatever else the machine runs.
double threadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// A poster-sized picture with some detail, about the size of a real one.
QByteArray posterBytes()
{
    QImage image(300, 450, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgb((x * 7 + y) % 256, (y * 3) % 256, (x ^ y) % 256));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 85);
    return bytes;
}

// The cache as a long session leaves it: a full index and its files.
void fillCoverCache(const CoverCacheManager::Config &config, const QByteArray &body)
{
    QDir().mkpath(config.storeDirectory);
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    QJsonArray entries;
    for (int i = 0; i < cachedPictures; ++i) {
        const QString key = u"http://127.0.0.1:1/old/" + QString::number(i) + u".jpg";
        const QString file =
            QString::fromLatin1(QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha256).toHex()) + u".jpg";
        QFile out(config.storeDirectory + u'/' + file);
        if (!out.open(QIODevice::WriteOnly) || out.write(body) != body.size())
            qFatal("cannot fill the cover cache");
        entries.append(QJsonObject{{u"key"_qs, key},
                                   {u"file"_qs, file},
                                   {u"validTill"_qs, double(now + 86400000LL * 20)},
                                   {u"touched"_qs, double(now - qint64(cachedPictures - i) * 1000)},
                                   {u"length"_qs, double(body.size())},
                                   {u"eTag"_qs, QString()}});
    }
    QFile index(config.indexPath);
    if (!index.open(QIODevice::WriteOnly))
        qFatal("cannot write the cover index");
    index.write(QJsonDocument(QJsonObject{{u"entries"_qs, entries}}).toJson(QJsonDocument::Compact));
}

struct Figures
{
    double medianMs = 0;
    double maxMs = 0;
};

Figures figures(const std::vector<double> &ms)
{
    return {percentile(ms, 50), ms.empty() ? 0 : *std::max_element(ms.begin(), ms.end())};
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Qt's event loop on this thread runs on the default main context when it is built with glib.
    GMainContext *context = g_main_context_default();
    defaultPoll = g_main_context_get_poll_func(context);
    g_main_context_set_poll_func(context, timedPoll);
    const QString base = qEnvironmentVariableIsEmpty("DISK_WRITES_DIR") ? QDir::currentPath()
                                                                         : qEnvironmentVariable("DISK_WRITES_DIR");
    QTemporaryDir dir(base + u"/disk_writes-XXXXXX");
    if (!dir.isValid())
        qFatal("cannot make a folder in %s", qPrintable(base));
    const int seconds = qEnvironmentVariableIntValue("DISK_WRITES_SECONDS") > 0
        ? qEnvironmentVariableIntValue("DISK_WRITES_SECONDS")
        : 12;

    // The settings file: 5,000 entries, most of them positions of earlier playback.
    const QString settingsPath = dir.filePath(u"settings.json"_qs);
    {
        SettingsStore seed(settingsPath);
        for (int i = 0; i < settingsEntries; ++i) {
            const QString key = u"networkPlaybackProgress_v1:srv:item" + QString::number(i);
            seed.setInt(key, qint64(i) * 10'000'000);
        }
        seed.setString(u"themeMode_v1"_qs, u"dark"_qs);
        if (!seed.flush())
            qFatal("cannot write the settings file");
    }
    std::printf("settings file: %d entries, %lld bytes\n", settingsEntries + 1, QFileInfo(settingsPath).size());

    // For comparison: the whole-file rewrite with a sync that each change used to make here.
    std::vector<double> syncRewrites;
    {
        QFile in(settingsPath);
        in.open(QIODevice::ReadOnly);
        QJsonObject values = QJsonDocument::fromJson(in.readAll()).object();
        for (int i = 0; i < 15; ++i) {
            values.insert(u"networkPlaybackProgress_v1:srv:playing"_qs, double(i) * 10'000'000);
            QElapsedTimer t;
            t.start();
            QString reason;
            CoalescingFileWriter::writeAtomically(settingsPath, QJsonDocument(values).toJson(QJsonDocument::Indented),
                                                  &reason);
            syncRewrites.push_back(double(t.nsecsElapsed()) / 1e6);
        }
    }
    const Figures before = figures(syncRewrites);
    std::printf("synchronous rewrite as before (on the interface thread): median %.2f ms, max %.2f ms\n",
                before.medianMs, before.maxMs);

    const QByteArray poster = posterBytes();
    CoverCacheManager::Config config;
    config.indexPath = dir.filePath(u"covers.json"_qs);
    config.storeDirectory = dir.filePath(u"covers"_qs);
    fillCoverCache(config, poster.left(2048));
    std::vector<double> syncCovers;
    for (int i = 0; i < 15; ++i) {
        QElapsedTimer t;
        t.start();
        QString reason;
        CoalescingFileWriter::writeAtomically(dir.filePath(u"sync-cover.jpg"_qs), poster, &reason);
        syncCovers.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    const Figures coverBefore = figures(syncCovers);
    std::printf("synchronous cover write as before: median %.2f ms, max %.2f ms (%lld bytes)\n", coverBefore.medianMs,
                coverBefore.maxMs, qint64(poster.size()));

    // Covers come from a server on a thread of its own, as a real one is out of the process.
    QThread serverThread;
    serverThread.start();
    QObject serverContext;
    serverContext.moveToThread(&serverThread);
    test::FakeHttpServer *server = nullptr;
    QMetaObject::invokeMethod(
        &serverContext,
        [&] {
            server = new test::FakeHttpServer();
            test::FakeResponse response;
            response.headers = {{"Content-Type", "image/jpeg"}};
            response.body = poster;
            server->on("GET", u"/*"_qs, response);
        },
        Qt::BlockingQueuedConnection);
    const QUrl serverUrl = server->url(u"/"_qs);

    SettingsStore store(settingsPath);
    CoverCacheManager cache(config);
    QElapsedTimer opening;
    opening.start();
    const int openedWith = cache.entryCount();
    std::printf("cover cache opened with %d entries in %.2f ms (once, at first use)\n", openedWith,
                double(opening.nsecsElapsed()) / 1e6);

    // Warm-up, not measured: the first requests load the HTTP stack and the picture decoder.
    {
        int warmed = 0;
        for (int i = 0; i < 12; ++i)
            startGuarded([&](QUrl url) -> QCoro::Task<> {
                try {
                    co_await cache.loadImage(url, {}, QSize(160, 240));
                } catch (...) {
                }
                ++warmed;
            }(serverUrl.resolved(QUrl(u"warm/" + QString::number(i) + u".jpg"_qs))));
        store.setInt(u"networkPlaybackProgress_v1:srv:playing"_qs, 0);
        while (warmed < 12)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
        store.flush();
        cache.flush();
    }

    std::vector<double> gaps, gapStalls, stalls, busy, settingsCalls, cacheCalls;
    int requested = 0, finished = 0, failed = 0;
    qint64 position = 0;

    QElapsedTimer clock;
    clock.start();
    qint64 lastTick = clock.nsecsElapsed();
    qint64 lastWait = runQueueWaitNs();
    PollWait lastPoll = pollWait;
    double lastCpu = threadCpuMs();
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    probe.setInterval(1);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        const qint64 wait = runQueueWaitNs();
        const double gap = double(now - lastTick) / 1e6;
        gaps.push_back(gap);
        const double waitMs = double(wait - lastWait) / 1e6;
        gapStalls.push_back(std::max(0.0, gap - 1.0 - waitMs));
        const double polledMs = double(pollWait.blockedNs - lastPoll.blockedNs) / 1e6;
        const double waitInPollMs = double(pollWait.runQueueNs - lastPoll.runQueueNs) / 1e6;
        stalls.push_back(std::max(0.0, gap - polledMs - (waitMs - waitInPollMs)));
        lastPoll = pollWait;
        const double cpu = threadCpuMs();
        busy.push_back(cpu - lastCpu);
        lastCpu = cpu;
        lastTick = now;
        lastWait = wait;
    });

    QTimer progress;
    progress.setInterval(progressIntervalMs);
    QObject::connect(&progress, &QTimer::timeout, [&] {
        position += 10'000'000;
        QElapsedTimer t;
        t.start();
        store.setInt(u"networkPlaybackProgress_v1:srv:playing"_qs, position);
        settingsCalls.push_back(double(t.nsecsElapsed()) / 1e6);
    });

    auto show = [&](QUrl url) -> QCoro::Task<> {
        try {
            co_await cache.loadImage(url, {}, QSize(160, 240));
        } catch (...) {
            ++failed;
        }
        ++finished;
    };
    QTimer grid;
    grid.setInterval(rowIntervalMs);
    int row = 0;
    QObject::connect(&grid, &QTimer::timeout, [&] {
        // A new row scrolls in; the row above stays on screen and is painted from memory.
        for (int column = 0; column < coversPerRow * 2; ++column) {
            const int cover = (column < coversPerRow ? row : row - 1) * coversPerRow + column % coversPerRow;
            if (cover < 0)
                continue;
            const QUrl url = serverUrl.resolved(QUrl(u"covers/" + QString::number(cover) + u".jpg?api_key=secret"));
            QElapsedTimer t;
            t.start();
            startGuarded(show(url));
            cacheCalls.push_back(double(t.nsecsElapsed()) / 1e6);
            ++requested;
        }
        ++row;
    });

    probe.start();
    progress.start();
    grid.start();
    QTimer::singleShot(seconds * 1000, &app, [&] {
        grid.stop();
        progress.stop();
        probe.stop();
        app.quit();
    });
    app.exec();

    // What the grid asked for lands, then the quit-time flush writes what is pending.
    while (finished < requested)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    QElapsedTimer flushing;
    flushing.start();
    const bool settingsWritten = store.flush();
    cache.flush();
    const double flushMs = double(flushing.nsecsElapsed()) / 1e6;

    SettingsStore reread(settingsPath);
    const bool positionOnDisk =
        settingsWritten && reread.getInt(u"networkPlaybackProgress_v1:srv:playing"_qs) == position;
    const int entriesAfter = cache.entryCount();
    QMetaObject::invokeMethod(&serverContext, [&] { delete server; }, Qt::BlockingQueuedConnection);
    serverThread.quit();
    serverThread.wait();

    const Figures settingsFigures = figures(settingsCalls);
    const Figures cacheFigures = figures(cacheCalls);
    std::printf("run: %d s, %zu progress writes, %d covers shown (%d new, %d failed), cache holds %d (limit %d)\n",
                seconds, settingsCalls.size(), requested, row * coversPerRow, failed, entriesAfter,
                config.maxNrOfCacheObjects);
    std::printf("calls on the interface thread: settings store max %.3f ms, cover cache max %.3f ms\n",
                settingsFigures.maxMs, cacheFigures.maxMs);
    std::printf("probe: %zu ticks, gap p50 %.2f / p99 %.2f / max %.2f ms; less run-queue wait: p99 %.2f, max %.2f ms\n",
                gaps.size(), percentile(gaps, 50), percentile(gaps, 99), figures(gaps).maxMs, percentile(gapStalls, 99),
                figures(gapStalls).maxMs);
    std::printf("stalls (a gap outside the event loop's wait, less run-queue wait): p99 %.2f, max %.2f ms\n",
                percentile(stalls, 99), figures(stalls).maxMs);
    const auto over = std::count_if(stalls.begin(), stalls.end(), [](double ms) { return ms > 4.0; });
    std::printf("stalls over 4 ms: %lld of %zu; the thread's own CPU time per gap: p99 %.2f, max %.2f ms\n",
                qint64(over), stalls.size(), percentile(busy, 99), figures(busy).maxMs);
    if (pollWait.blockedNs == 0)
        std::printf("the event loop never polled through the main context: stalls are whole gaps\n");
    std::printf("flush before quit: %.2f ms, last position on disk: %s\n", flushMs, positionOnDisk ? "yes" : "NO");
    std::printf("max_stall_ms: %.2f\n", figures(stalls).maxMs);
    return positionOnDisk && entriesAfter == config.maxNrOfCacheObjects ? 0 : 1;
}
