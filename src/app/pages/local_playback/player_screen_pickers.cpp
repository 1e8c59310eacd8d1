// The local screen's file and folder dialogs.
#include "app/pages/local_playback/player_screen.h"

#include "app/pages/local_playback/local_video_files.h"

#include <QFileDialog>
#include <QFileInfo>

namespace tavimo {

namespace {

QString videoNameFilter()
{
    QStringList patterns;
    for (const QString &ext : LocalVideoFiles::videoExtensions())
        patterns.append(u"*."_qs + ext);
    return u"Videos ("_qs + patterns.join(u' ') + u')';
}

// A coroutine only in form: the static QFileDialog calls run their own event loop and return once
// the dialog closes. A cancelled dialog gives an empty path, which becomes nullopt.
QCoro::Task<std::optional<QString>> pickOne(QPointer<QWidget> context, bool folder)
{
    const QString path = folder ? QFileDialog::getExistingDirectory(context, u"选择文件夹"_qs)
                                : QFileDialog::getOpenFileName(context, u"选择视频"_qs, QString(), videoNameFilter());
    if (path.trimmed().isEmpty())
        co_return std::nullopt;
    co_return path;
}

QCoro::Task<std::optional<QString>> pickWithFilter(QPointer<QWidget> context, QString title, QString filter)
{
    const QString path = QFileDialog::getOpenFileName(context, title, QString(), filter);
    if (path.isEmpty())
        co_return std::nullopt;
    co_return path;
}

// Cancelling gives an empty list, not nullopt. The sizes are read from disk here, and QFileInfo
// reports 0 for a file it cannot find.
QCoro::Task<QList<LocalPlaylistEntry>> pickMany(QPointer<QWidget> context)
{
    QList<LocalPlaylistEntry> entries;
    for (const QString &path : QFileDialog::getOpenFileNames(context, u"选择视频"_qs, QString(), videoNameFilter()))
        entries.append(LocalPlaylistEntry{path, LocalVideoFiles::basename(path), QFileInfo(path).size(), {}});
    co_return entries;
}

} // namespace

// The pickers hold the context weakly, so one called after the widget is gone opens its dialog
// without a parent. Each lambda passes its pointer by value into the coroutine, which then needs
// nothing from the lambda itself.
PlayerScreenController::Pickers PlayerScreen::dialogPickers(QWidget *context)
{
    QPointer<QWidget> c(context);
    PlayerScreenController::Pickers pickers;
    pickers.pickVideo = [c] { return pickOne(c, false); };
    pickers.pickFolder = [c] { return pickOne(c, true); };
    pickers.pickVideos = [c] { return pickMany(c); };
    pickers.pickDanmakuXml = [c] { return pickWithFilter(c, u"选择弹幕文件"_qs, u"Danmaku (*.xml)"_qs); };
    pickers.pickSubtitle = [c] {
        return pickWithFilter(c, u"选择字幕"_qs, u"Subtitles (*.srt *.ass *.ssa *.vtt *.sub *.sup *.pgs)"_qs);
    };
    return pickers;
}

} // namespace tavimo
