// The WebDAV browser given an answer whose responses nest 250 deep inside each other's display
// names, with 1 MB and then 4 MB of text at the bottom: the time from the refresh until the page
// has finished with the answer, and the peak memory of the process. Then a real-shaped folder whose
// 2,000 files have display names of 8,000 characters, which the listing sorts.
#include "nested_names_listing.h"

#include "../webdav_browser_bench.h"

#include <QApplication>
#include <QTemporaryDir>

#include <cstdio>

using namespace tavimo;

namespace {

constexpr int levels = 250;
constexpr qint64 limitMs = 3600 * 1000;

QByteArray longNamesListing(int files, qsizetype nameLength)
{
    QByteArray xml = test::nestedNamesListing(0, 0);
    xml.chop(qsizetype(sizeof("</d:multistatus>")) - 1);
    for (int i = 0; i < files; ++i) {
        // Names that differ only at their end, in mixed case, in an order the sort must change.
        const QByteArray number = QByteArray::number((i * 7919) % files).rightJustified(5, '0');
        xml += "<d:response><d:href>/dav/f" + number + ".mkv</d:href><d:propstat><d:prop><d:displayname>"
            + QByteArray("Ab").repeated(nameLength / 2) + number + "</d:displayname></d:prop>"
            + "<d:status>HTTP/1.1 200 OK</d:status></d:propstat></d:response>";
    }
    return xml + "</d:multistatus>";
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir dirs;
    useAppFolders(dirs.path());
    QApplication app(argc, argv);

    WebDavBrowserBench bench(dirs.path(), test::nestedNamesListing(0, 0));
    const auto outcome = [&] { return bench.page().controller().error() ? "refused" : "listed"; };

    double nestedMs = 0;
    for (const qint64 megabytes : {1, 4}) {
        bench.answer = test::nestedNamesListing(levels, megabytes * 1000 * 1000);
        const qint64 before = processStatusKb("VmRSS:");
        nestedMs = bench.refresh(limitMs);
        std::printf("%lld MB answer: %.1f ms, %s, peak memory %.1f MB (%.1f MB before)\n", megabytes, nestedMs,
                    outcome(), processStatusKb("VmHWM:") / 1024.0, before / 1024.0);
        std::fflush(stdout);
    }

    bench.answer = longNamesListing(2000, 8000);
    const double longNamesMs = bench.refresh(limitMs);
    std::printf("2,000 names of 8,000 characters (%.1f MB answer): %.1f ms, %s\n", bench.answer.size() / 1e6,
                longNamesMs, outcome());
    std::printf("nested_names_4mb_ms: %.1f, long_names_ms: %.1f\n", nestedMs, longNamesMs);
    std::fflush(stdout);
    return 0;
}
