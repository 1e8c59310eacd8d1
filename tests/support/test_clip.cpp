/*
 * Renders synthetic video clips by running the ffmpeg command and keeps them in a folder where the
 * file name encodes the whole spec, so an equal spec finds the finished clip again. A new clip is
 * written under a temporary name and renamed when complete, which means a file under its final
 * name is a whole one.
 */
#include "test_clip.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace tavimo::test {

namespace {
QString clipDir()
{
    const QString fromEnv = qEnvironmentVariable("TAVIMO_TEST_CLIP_DIR");
    if (!fromEnv.isEmpty()) {
        QDir().mkpath(fromEnv);
        return fromEnv;
    }
    // Lives until the process exits and then removes itself, clips included.
    static QTemporaryDir dir;
    return dir.path();
}
} // namespace

QString makeTestClip(const ClipSpec &spec)
{
    // The default spec gives clip-3s-320x240-25fps-a-libx264.mkv. A new field in ClipSpec has to
    // enter this name too, or different clips would share one file.
    const QString name = QStringLiteral("clip-%1s-%2x%3-%4fps-%5-%6.%7")
                             .arg(spec.seconds).arg(spec.width).arg(spec.height).arg(spec.fps)
                             .arg(spec.audio ? u"a" : u"na", spec.videoCodec, spec.container);
    const QString path = clipDir() + u'/' + name;
    if (QFile::exists(path))
        return path;
    // Test processes running side by side may make the same clip at once: each writes a file of
    // its own, and the first whole one takes the name.
    const QString partial = QStringLiteral("%1.part-%2-%3.%4")
                                .arg(path)
                                .arg(QCoreApplication::applicationPid())
                                .arg(QRandomGenerator::global()->generate(), 0, 16)
                                .arg(spec.container);
    QStringList args = {u"-hide_banner"_qs, u"-loglevel"_qs, u"error"_qs, u"-y"_qs, u"-f"_qs, u"lavfi"_qs, u"-i"_qs,
                        QStringLiteral("testsrc2=size=%1x%2:rate=%3:duration=%4")
                            .arg(spec.width).arg(spec.height).arg(spec.fps).arg(spec.seconds)};
    if (spec.audio)
        args << u"-f"_qs << u"lavfi"_qs << u"-i"_qs
             << QStringLiteral("sine=frequency=440:sample_rate=48000:duration=%1").arg(spec.seconds);
    args << u"-c:v"_qs << spec.videoCodec << u"-pix_fmt"_qs << u"yuv420p"_qs;
    // The keyframe interval equals the frame rate, so at 25 fps a keyframe comes at least every 25
    // frames, once a second.
    if (spec.videoCodec == u"libx264")
        args << u"-preset"_qs << u"ultrafast"_qs << u"-g"_qs << QString::number(spec.fps);
    if (spec.audio)
        args << u"-c:a"_qs << u"aac"_qs;
    // The temporary name keeps the container as its extension, from which ffmpeg picks the output
    // format.
    args << u"-shortest"_qs << partial;
    QProcess ffmpeg;
    ffmpeg.setProcessChannelMode(QProcess::MergedChannels);
    ffmpeg.start(u"ffmpeg"_qs, args);
    // Two minutes at most; a missing ffmpeg also ends here, as waitForFinished then returns false.
    if (!ffmpeg.waitForFinished(120000) || ffmpeg.exitCode() != 0)
        qFatal("ffmpeg failed to make %s: %s", qPrintable(name), ffmpeg.readAll().constData());
    // Renaming never replaces a file: a clip another process finished first stays, and ours goes.
    if (!QFile::rename(partial, path))
        QFile::remove(partial);
    return path;
}

} // namespace tavimo::test
