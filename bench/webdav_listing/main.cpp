// The WebDAV browser showing a folder of 2,000 files: from the refresh to the first painted
// frame of the list, and what the process holds more once the list is shown. The folder comes
// from a loopback server in the same process whose answer is made once, so the time is the
// request, the reading of the listing, the page's list and its paint. Each round lists the
// empty folder first, so every round builds the whole list anew.
#include "../bench_stats.h"
#include "../webdav_browser_bench.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QListWidget>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

using namespace tavimo;

namespace {

constexpr int entryCount = 2000;
constexpr int rounds = 7;

QByteArray listing(int files)
{
    QByteArray xml = R"(<?xml version="1.0" encoding="utf-8"?><d:multistatus xmlns:d="DAV:">
<d:response><d:href>/dav/</d:href><d:propstat><d:prop><d:resourcetype><d:collection/></d:resourcetype></d:prop><d:status>HTTP/1.1 200 OK</d:status></d:propstat></d:response>
)";
    for (int i = 0; i < files; ++i) {
        const QByteArray name = QByteArray("clip%20") + QByteArray::number(i).rightJustified(4, '0') + ".mkv";
        xml += "<d:response><d:href>/dav/" + name + "</d:href><d:propstat><d:prop><d:resourcetype/>"
               "<d:getcontentlength>" + QByteArray::number(1048576LL * (i + 1)) + "</d:getcontentlength>"
               "<d:getlastmodified>Mon, 01 Jan 2024 10:00:00 GMT</d:getlastmodified>"
               "<d:getcontenttype>video/x-matroska</d:getcontenttype></d:prop>"
               "<d:status>HTTP/1.1 200 OK</d:status></d:propstat></d:response>\n";
    }
    return xml + "</d:multistatus>";
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir dirs;
    useAppFolders(dirs.path());
    QApplication app(argc, argv);

    const QByteArray empty = listing(0);
    const QByteArray full = listing(entryCount);
    WebDavBrowserBench bench(dirs.path(), empty);
    WebDavBrowserPage &page = bench.page();

    QList<double> times;
    double firstGrowthMb = 0;
    for (int round = 0; round < rounds; ++round) {
        bench.answer = empty;
        page.refreshButton()->click();
        bench.settle();
        const qint64 before = processStatusKb("VmRSS:");
        bench.answer = full;
        const double ms = bench.refresh([&] { return !page.controller().loading() && page.list()->count() == entryCount; }, 120000);
        if (ms < 0) {
            std::fprintf(stderr, "the listing did not arrive\n");
            return 1;
        }
        bench.window().repaint();
        times << ms;
        if (round == 0)
            firstGrowthMb = (processStatusKb("VmRSS:") - before) / 1024.0;
    }
    std::printf("entries: %d, rounds: %d\n", entryCount, rounds);
    std::printf("shown_ms: median %.1f, worst %.1f\n", percentile(times, 50), *std::max_element(times.cbegin(), times.cend()));
    std::printf("memory_growth_mb: %.1f\n", firstGrowthMb);
    std::printf("shown_ms: %.1f, memory_growth_mb: %.1f\n", percentile(times, 50), firstGrowthMb);
    std::fflush(stdout);
    return 0;
}
