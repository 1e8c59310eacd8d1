#pragma once

// A bare libmpv client opening a URL with its headers and nothing else, timed to its first frame:
// what the player alone needs, beside which the app's path is judged.
#include "player/mpv_library.h"
#include "player/mpv_player.h"

#include <mpv/client.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStringList>

inline double bareMpvFirstFrameMs(const QString &url, const tavimo::PlayerHeaders &headers)
{
    const tavimo::MpvLibrary &mpv = tavimo::MpvLibrary::instance();
    QElapsedTimer timer;
    timer.start();
    mpv_handle *h = mpv.create();
    mpv.set_option_string(h, "vo", "null");
    mpv.set_option_string(h, "ao", "null");
    mpv.set_option_string(h, "hwdec", "no");
    QStringList lines;
    for (const auto &[name, value] : headers)
        lines << name + u": " + QString(value).replace(u',', u"\\,"_qs);
    if (!lines.isEmpty())
        mpv.set_option_string(h, "http-header-fields", lines.join(u',').toUtf8().constData());
    if (mpv.initialize(h) < 0)
        qFatal("mpv_initialize failed");
    mpv.observe_property(h, 0, "time-pos", MPV_FORMAT_DOUBLE);
    const QByteArray target = url.toUtf8();
    const char *cmd[] = {"loadfile", target.constData(), nullptr};
    mpv.command(h, cmd);
    double ms = -1;
    while (ms < 0) {
        // A loopback server of this process answers on this thread's event loop, so it keeps turning.
        QCoreApplication::processEvents();
        mpv_event *e = mpv.wait_event(h, 0.001);
        if (e->event_id == MPV_EVENT_NONE) {
            if (timer.elapsed() > 20000)
                qFatal("the bare client showed no frame within 20 s");
            continue;
        }
        if (e->event_id == MPV_EVENT_END_FILE)
            qFatal("the bare client could not open the stream");
        if (e->event_id == MPV_EVENT_PROPERTY_CHANGE) {
            auto *p = static_cast<mpv_event_property *>(e->data);
            if (p->format == MPV_FORMAT_DOUBLE && *static_cast<double *>(p->data) > 0.0)
                ms = timer.nsecsElapsed() / 1e6;
        }
    }
    mpv.terminate_destroy(h);
    return ms;
}
