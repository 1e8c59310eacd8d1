/*
 * Has ffmpeg encode a synthetic picture into a DASH manifest and segments in a temporary folder,
 * then reads them into memory before that folder goes away. A failed run or an unreadable file
 * ends the process, so callers need no error handling.
 */
#include "dash_presentation.h"

#include "media_route.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

namespace tavimo::test {

DashPresentation makeDashPresentation()
{
    QTemporaryDir dir;
    QProcess ffmpeg;
    ffmpeg.setProcessChannelMode(QProcess::MergedChannels);
    // A key frame at least every 25 frames, at 25 frames per second, lets each one-second segment
    // start on one.
    ffmpeg.start(u"ffmpeg"_qs, {u"-hide_banner"_qs, u"-loglevel"_qs, u"error"_qs, u"-f"_qs, u"lavfi"_qs, u"-i"_qs,
                                u"testsrc2=size=320x180:rate=25"_qs, u"-t"_qs, u"4"_qs, u"-c:v"_qs, u"libx264"_qs,
                                u"-preset"_qs, u"ultrafast"_qs, u"-g"_qs, u"25"_qs, u"-pix_fmt"_qs, u"yuv420p"_qs,
                                u"-f"_qs, u"dash"_qs, u"-seg_duration"_qs, u"1"_qs, u"-use_template"_qs, u"1"_qs,
                                u"-use_timeline"_qs, u"0"_qs, dir.filePath(u"manifest.mpd"_qs)});
    // Also ends here when ffmpeg cannot be started, since the wait then fails.
    if (!ffmpeg.waitForFinished(120000) || ffmpeg.exitCode() != 0)
        qFatal("ffmpeg could not make a DASH presentation: %s", ffmpeg.readAll().constData());
    DashPresentation out;
    for (const QString &name : QDir(dir.path()).entryList(QDir::Files)) {
        const QByteArray bytes = readFileBytes(dir.filePath(name));
        if (name == u"manifest.mpd")
            out.manifest = bytes;
        else
            out.files.insert(name, bytes);
    }
    return out;
}


} // namespace tavimo::test
