// The relay's rewrite of a three-hour film's DASH manifest (12 representations of 5,400
// SegmentURLs, 2.9 MB) against a plain QXmlStreamReader read of the same bytes, medians over
// the rounds; then the rewrite as the relay runs it, on a worker thread, with the longest time
// the event loop went without a turn meanwhile. Last line: rewrite / read.
#include "dash_film_manifest.h"

#include "streams/relay/dash_manifest_rewrite.h"

#include "../bench_stats.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QElapsedTimer>
#include <QList>
#include <QTimer>
#include <QXmlStreamReader>

#include <algorithm>
#include <cstdio>

using namespace tavimo;

namespace {

constexpr int rounds = 21;

const QUrl manifestUrl(u"https://media.example/film/film.mpd"_qs);
const QUrl localTree(u"http://127.0.0.1:9/stream/abcdefghijklmnopqrstuv/d"_qs);

qint64 plainRead(const QByteArray &bytes)
{
    QXmlStreamReader reader(bytes);
    qint64 tokens = 0;
    while (!reader.atEnd()) {
        reader.readNext();
        ++tokens;
    }
    return reader.hasError() ? -1 : tokens;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QByteArray film = test::dashFilmManifest();

    QList<double> reads;
    QList<double> rewrites;
    qsizetype outSize = 0;
    for (int round = 0; round < rounds; ++round) {
        QElapsedTimer clock;
        clock.start();
        if (plainRead(film) < 0) {
            std::fprintf(stderr, "the manifest is not well-formed\n");
            return 1;
        }
        reads << clock.nsecsElapsed() / 1e6;
        clock.restart();
        outSize = rewriteDashManifest(film, manifestUrl, localTree).size();
        rewrites << clock.nsecsElapsed() / 1e6;
    }

    // The loop's turns while the relay's form of the rewrite runs.
    QList<double> stalls;
    for (int round = 0; round < rounds; ++round) {
        bool done = false;
        QElapsedTimer sinceTurn;
        double longest = 0;
        QTimer turn;
        QObject::connect(&turn, &QTimer::timeout, &turn, [&] {
            longest = std::max(longest, sinceTurn.nsecsElapsed() / 1e6);
            sinceTurn.restart();
        });
        auto run = [&]() -> QCoro::Task<> {
            co_await rewriteDashManifestOffLoop(film, manifestUrl, localTree);
            done = true;
        };
        sinceTurn.start();
        turn.start(0);
        QCoro::Task<> task = run();
        while (!done)
            app.processEvents(QEventLoop::WaitForMoreEvents);
        longest = std::max(longest, sinceTurn.nsecsElapsed() / 1e6);
        stalls << longest;
    }

    const double read = percentile(reads, 50);
    const double rewrite = percentile(rewrites, 50);
    std::printf("manifest: %lld bytes, rewritten %lld bytes, rounds: %d\n", qlonglong(film.size()), qlonglong(outSize), rounds);
    std::printf("plain_read_ms: median %.1f; rewrite_ms: median %.1f, worst %.1f\n", read, rewrite,
                *std::max_element(rewrites.cbegin(), rewrites.cend()));
    std::printf("longest_loop_stall_ms: median %.2f, worst %.2f (target <= 16)\n", percentile(stalls, 50),
                *std::max_element(stalls.cbegin(), stalls.cend()));
    std::printf("ratio: %.2f\n", rewrite / read);
    std::fflush(stdout);
    return 0;
}
