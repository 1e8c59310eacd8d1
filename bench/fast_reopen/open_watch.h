#pragma once

// What both re-open benchmarks share: one open watched until its picture moves, and the tally.

#include "app/pages/network_playback/play_network_page.h"
#include "player/mpv_player.h"
#include "player/mpv_video_controller.h"
#include "player/player_service.h"
#include "player/video_view.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QList>
#include <QPointer>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <functional>

namespace tavimo {

struct OpenTally
{
    // A moving picture: two frames rendered.
    static constexpr quint64 movingFrames = 2;
    static constexpr qint64 stallMs = 8000;
    static constexpr qint64 giveUpMs = 45000;

    QList<qint64> times;
    int stalls = 0;
    int failures = 0;

    // Where the page's player stands, a line per property, for a stalled open.
    static QString playerState(const QPointer<PlayNetworkPage> &page)
    {
        MpvPlayer *player = page ? page->controller().playerService().player() : nullptr;
        if (!player)
            return QStringLiteral("no player\n");
        QString out;
        for (const QString name : {u"idle-active"_qs, u"core-idle"_qs, u"paused-for-cache"_qs, u"seeking"_qs, u"pause"_qs,
                                   u"time-pos"_qs, u"stream-open-filename"_qs, u"file-format"_qs, u"demuxer-cache-state"_qs,
                                   u"cache-speed"_qs, u"vo-configured"_qs, u"current-vo"_qs, u"current-ao"_qs})
            out += u"  " + name + u": " + player->propertyString(name).value_or(u"(none)"_qs).left(400) + u'\n';
        return out;
    }

    // Runs the event loop until the page's picture moves, it fails or giveUpMs passed since
    // waited started; says a stall (with stallDetail's text after it) and a failure on stderr.
    // False when the page went away.
    bool watch(int open, const QPointer<PlayNetworkPage> &page, const QElapsedTimer &waited,
               const std::function<QString()> &stallDetail = {})
    {
        auto frames = [&]() -> quint64 {
            const MpvVideoController *video = page && page->videoWidget() ? page->videoWidget()->controller() : nullptr;
            return video ? video->renderedFrames() : 0;
        };
        bool stalled = false;
        while (page && frames() < movingFrames && !page->controller().error() && waited.elapsed() < giveUpMs) {
            if (!stalled && waited.elapsed() > stallMs) {
                stalled = true;
                std::fprintf(stderr, "open %d: no moving picture after %lld ms (%llu frames, player ready %d, buffering %d)\n%s%s",
                             open, waited.elapsed(), frames(), int(page->controller().playerReady()),
                             int(page->controller().buffering()), qPrintable(playerState(page)),
                             stallDetail ? qPrintable(stallDetail() + u'\n') : "");
            }
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            QThread::msleep(1);
        }
        const qint64 ms = waited.elapsed();
        if (!page) {
            std::fprintf(stderr, "open %d: the page went away\n", open);
            return false;
        }
        if (page->controller().error()) {
            ++failures;
            std::fprintf(stderr, "open %d: failed after %lld ms: %s\n", open, ms, qPrintable(*page->controller().error()));
        }
        if (stalled) {
            ++stalls;
            std::fprintf(stderr, "open %d: picture moved after %lld ms\n", open, ms);
        }
        times << ms;
        std::printf("open %3d: moving picture after %5lld ms%s\n", open, ms, stalled ? " (stalled)" : "");
        std::fflush(stdout);
        return true;
    }

    // The last lines; the exit status, 2 when any open stalled or failed.
    int report(int opens, qint64 totalMs)
    {
        std::sort(times.begin(), times.end());
        std::printf("opens: %d in %.1f s, failed: %d\n", opens, totalMs / 1000.0, failures);
        std::printf("stalled_opens: %d, median_open_ms: %lld, slowest_open_ms: %lld\n", stalls,
                    times.isEmpty() ? 0 : times.at(times.size() / 2), times.isEmpty() ? 0 : times.last());
        return stalls == 0 && failures == 0 ? 0 : 2;
    }
};

} // namespace tavimo
