// Seek-bar previews of a 1080p H.264 clip: time from a request to its JPEG for buckets spread
// over the clip, and the memory a full cache of 120 pictures holds. Last line:
// "median capture ms: X, full cache KiB: Y".
#include "core/guarded_task.h"
#include "player/mpv_player.h"
#include "player/mpv_reaper.h"
#include "player/mpv_thumbnail_generator.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>

using namespace tavimo;

namespace {

constexpr int clipSeconds = 120;
constexpr int captures = 40;

QString makeClip(const QString &dir)
{
    const QString path = dir + u"/seek_thumbnails_1080p.mkv";
    QProcess ffmpeg;
    ffmpeg.setProcessChannelMode(QProcess::MergedChannels);
    ffmpeg.start(u"ffmpeg"_qs, {u"-hide_banner"_qs, u"-loglevel"_qs, u"error"_qs, u"-y"_qs, u"-f"_qs, u"lavfi"_qs, u"-i"_qs,
                                u"testsrc2=size=1920x1080:rate=30:duration="_qs + QString::number(clipSeconds),
                                u"-c:v"_qs, u"libx264"_qs, u"-preset"_qs, u"veryfast"_qs, u"-pix_fmt"_qs, u"yuv420p"_qs,
                                u"-g"_qs, u"60"_qs, path});
    if (!ffmpeg.waitForFinished(600000) || ffmpeg.exitCode() != 0)
        qFatal("ffmpeg failed: %s", ffmpeg.readAll().constData());
    return path;
}

QCoro::Task<> run(QString clip)
{
    MpvThumbnailGenerator generator(std::nullopt, {clip, {}});
    QList<double> times;
    qint64 bytes = 0;
    int pictures = 0;
    for (int i = 0; i < captures; ++i) {
        // Buckets in a scattered order, as a user drags back and forth.
        const qint64 second = (i * 37 % (clipSeconds / 2)) * 2 + 1;
        QElapsedTimer timer;
        timer.start();
        const std::optional<QByteArray> jpeg = co_await generator.getThumbnail(std::chrono::seconds(second));
        times.append(double(timer.nsecsElapsed()) / 1e6);
        if (jpeg) {
            bytes += jpeg->size();
            ++pictures;
        }
    }
    co_await generator.dispose();
    std::sort(times.begin(), times.end());
    const double median = times.at(times.size() / 2);
    const double fullCacheKiB = pictures ? double(bytes) / pictures * MpvThumbnailGenerator::maxEntries / 1024 : 0;
    std::printf("pictures: %d of %d\n", pictures, captures);
    std::printf("median capture ms: %.1f, full cache KiB: %.0f\n", median, fullCacheKiB);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    MpvPlayer::ensureInitialized();
    QTemporaryDir dir;
    const QString clip = makeClip(dir.path());
    QTimer::singleShot(0, &app, [clip] {
        startGuarded([](QString c) -> QCoro::Task<> {
            co_await run(c);
            QCoreApplication::quit();
        }(clip));
    });
    const int rc = app.exec();
    MpvReaper::waitForAll();
    return rc;
}
