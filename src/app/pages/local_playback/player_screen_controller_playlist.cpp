// Folders, pickers, the playlist, and the episode and line grouping of the local screen.
#include "app/pages/local_playback/player_screen_controller.h"

#include "app/pages/local_playback/local_video_files.h"
#include "core/failure_message.h"
#include "core/guarded_task.h"
#include "state/app_state.h"

#include <QFileInfo>

#include <algorithm>

namespace tavimo {

namespace {
using Micros = std::chrono::microseconds;
} // namespace

// ---- folders, pickers and the playlist

QCoro::Task<> PlayerScreenController::openLocalVideoFromPath(QString path)
{
    path = path.trimmed();
    if (path.isEmpty())
        co_return;
    try {
        const QFileInfo info(path);
        // A folder is only listed. The playlist and the current playback stay as they are.
        if (info.isDir()) {
            QCoro::Task<> listing = setLocalFolder(path);
            co_await std::move(listing);
            co_return;
        }
        if (!info.isFile()) {
            emit snackBar(fileMissingText.toString(), snackDuration);
            co_return;
        }
        const QString folder = info.absolutePath();
        const QStringList scanned = LocalVideoFiles::scanVideoFilesInFolder(folder);
        // If the scan finds nothing, the file itself forms the list. There is therefore at least
        // one entry, which entries.at(start) below relies on.
        const QStringList listed = scanned.isEmpty() ? QStringList{path} : scanned;
        QList<LocalPlaylistEntry> entries;
        int start = -1;
        for (const QString &p : listed) {
            const QFileInfo file(p);
            entries.append(LocalPlaylistEntry{p, LocalVideoFiles::basename(p), file.exists() ? file.size() : 0, {}});
            // The path may be relative while the scan returns full paths, so both forms are
            // compared. The test on start keeps the first match.
            if (start < 0 && (LocalVideoFiles::samePath(p, path) || LocalVideoFiles::samePath(p, info.absoluteFilePath())))
                start = static_cast<int>(entries.size()) - 1;
        }
        // Without a match start is still -1, which is not a valid index, so the first entry is
        // used.
        start = std::max(start, 0);
        if (m_disposed)
            co_return;
        // The playlist and folder fields are replaced together, after the work that can fail, so
        // an error during the scan leaves the earlier playlist in place. m_localFolderFiles holds
        // the bare scan result and can be empty while m_files has one entry.
        m_files = entries;
        m_localFolderPath = folder;
        m_localFolderFiles = scanned;
        m_localFolderError.reset();
        repaint();
        // Started without being awaited, so this coroutine ends while the file may still be
        // opening.
        startGuarded(playFile(entries.at(start), start));
    } catch (const std::exception &e) {
        emit snackBar(openFailedPrefix + failureText(e), snackDuration);
    }
}

// Handles a failed scan itself: the error text goes into m_localFolderError for the screen to
// show, and callers need no handling of their own for it.
QCoro::Task<> PlayerScreenController::setLocalFolder(QString path)
{
    path = path.trimmed();
    if (path.isEmpty())
        co_return;
    m_localFolderLoading = true;
    m_localFolderPath = path;
    // The old list and error are dropped before the scan, so a failed scan does not leave the
    // previous folder's files under the new path.
    m_localFolderFiles.clear();
    m_localFolderError.reset();
    repaint();
    try {
        m_localFolderFiles = LocalVideoFiles::scanVideoFilesInFolder(path);
    } catch (const std::exception &e) {
        m_localFolderError = failureText(e);
    }
    // Reached after success and after a caught error alike, so the loading state does not stick.
    m_localFolderLoading = false;
    repaint();
}

QCoro::Task<> PlayerScreenController::pickAndOpenLocalVideo()
{
    if (!m_options.pickers.pickVideo)
        co_return;
    QPointer<PlayerScreenController> self(this);
    QCoro::Task<std::optional<QString>> picking = m_options.pickers.pickVideo();
    const std::optional<QString> path = co_await std::move(picking);
    // The guard comes first because the controller may be gone after the await; an empty result
    // means that nothing was picked.
    if (!self || !path || path->trimmed().isEmpty())
        co_return;
    QCoro::Task<> opening = openLocalVideoFromPath(*path);
    co_await std::move(opening);
}

QCoro::Task<> PlayerScreenController::pickLocalFolder()
{
    if (!m_options.pickers.pickFolder)
        co_return;
    QPointer<PlayerScreenController> self(this);
    QCoro::Task<std::optional<QString>> picking = m_options.pickers.pickFolder();
    const std::optional<QString> path = co_await std::move(picking);
    if (!self || !path || path->trimmed().isEmpty())
        co_return;
    QCoro::Task<> listing = setLocalFolder(*path);
    co_await std::move(listing);
}

QCoro::Task<> PlayerScreenController::pickFile()
{
    if (!m_options.pickers.pickVideos)
        co_return;
    QPointer<PlayerScreenController> self(this);
    QCoro::Task<QList<LocalPlaylistEntry>> picking = m_options.pickers.pickVideos();
    const QList<LocalPlaylistEntry> picked = co_await std::move(picking);
    if (!self || picked.isEmpty())
        co_return;
    // A single file picked into an empty playlist is opened like a local path, which also brings
    // in the other videos of its folder. In other cases the picked entries are added as they are.
    if (m_files.isEmpty() && picked.size() == 1 && !picked.first().path.trimmed().isEmpty()) {
        QCoro::Task<> opening = openLocalVideoFromPath(picked.first().path);
        co_await std::move(opening);
        co_return;
    }
    m_files.append(picked);
    repaint();
    // -1 means no entry is current, so playback starts at the top of the list. If something is
    // current, the new entries just wait in the list.
    if (m_currentIndex == -1 && !m_files.isEmpty())
        startGuarded(playFile(m_files.first(), 0));
}

void PlayerScreenController::setLocalDropHovering(bool hovering)
{
    // Repeated reports of the same state are ignored to spare the repaints.
    if (m_disposed || m_localDropHovering == hovering)
        return;
    m_localDropHovering = hovering;
    repaint();
}

void PlayerScreenController::dropPaths(const QStringList &paths)
{
    // Cleared before the checks, so the hover state also ends when a drop brings no paths. Of
    // several dropped paths only the first is opened.
    setLocalDropHovering(false);
    if (m_disposed || paths.isEmpty())
        return;
    startGuarded(openLocalVideoFromPath(paths.first()));
}

void PlayerScreenController::playPlaylistEntry(int index)
{
    if (index < 0 || index >= m_files.size())
        return;
    startGuarded(playFile(m_files.at(index), index));
}

void PlayerScreenController::cycleOrientationMode()
{
    // The labels are looked up by the enum's numeric value, so their order must follow
    // OrientationMode, and the 3 below must match their number.
    static constexpr std::array<QStringView, 3> labels{u"Orientation: Auto", u"Orientation: Landscape",
                                                       u"Orientation: Portrait"};
    m_orientationMode = static_cast<OrientationMode>((static_cast<int>(m_orientationMode) + 1) % 3);
    repaint();
    emit snackBar(labels.at(static_cast<int>(m_orientationMode)).toString(), orientationSnackDuration);
}

// ---- episodes and lines

QStringList PlayerScreenController::fileNames() const
{
    // The names keep the order of m_files, so the indexes that seasonMap and lineIndexes work with
    // are also playlist indexes.
    QStringList names;
    names.reserve(m_files.size());
    for (const LocalPlaylistEntry &e : m_files)
        names.append(e.name);
    return names;
}

DesktopEpisodeInfo PlayerScreenController::desktopEpisodeInfoForIndex(int index) const
{
    if (index < 0 || index >= m_files.size())
        return DesktopEpisodeInfo::unknown();
    // The second argument is the position counted from one, so entry 0 passes 1.
    return DesktopEpisodeInfo::forFileName(m_files.at(index).name, index + 1);
}

QMap<int, QList<int>> PlayerScreenController::desktopSeasonMap() const
{
    return DesktopEpisodeInfo::seasonMap(fileNames());
}

QList<int> PlayerScreenController::desktopLineIndexesForCurrent() const
{
    return DesktopEpisodeInfo::lineIndexes(fileNames(), m_currentIndex);
}

// The stored season may be missing from the current playlist. The lowest one present is then
// returned, without changing the stored value: with seasons 1 and 3 in the list and 2 stored, the
// result is 1.
int PlayerScreenController::shownEpisodePanelSeason() const
{
    const QMap<int, QList<int>> map = desktopSeasonMap();
    if (map.isEmpty())
        return m_episodePanelSeason;
    return map.contains(m_episodePanelSeason) ? m_episodePanelSeason : map.firstKey();
}

void PlayerScreenController::setEpisodePanelSeason(int season)
{
    m_episodePanelSeason = season;
    repaint();
}

void PlayerScreenController::toggleDesktopEpisodeGrid()
{
    m_desktopEpisodeGrid = !m_desktopEpisodeGrid;
    repaint();
}

// Unlike playPlaylistEntry, this also hands playFile the current position and whether playback is
// running.
void PlayerScreenController::playEpisodeFromPanel(int index)
{
    if (index < 0 || index >= m_files.size())
        return;
    startGuarded(playFile(m_files.at(index), index, m_position, m_service->isPlaying()));
}

// Moves to another file of the playlist and carries the position over. A request for the current
// index, or one made while a switch is still under way, is ignored.
QCoro::Task<> PlayerScreenController::switchDesktopLine(int index)
{
    if (index < 0 || index >= m_files.size() || index == m_currentIndex || m_switchingDesktopLine || m_disposed)
        co_return;
    QPointer<PlayerScreenController> self(this);
    m_switchingDesktopLine = true;
    repaint();
    // The destructor clears the flag on every way out, early returns and exceptions included; a
    // flag left set would block all later switches. The guarded pointer covers a controller
    // destroyed during an await.
    struct ClearFlag
    {
        QPointer<PlayerScreenController> self;
        ~ClearFlag()
        {
            if (self && self->m_switchingDesktopLine) {
                self->m_switchingDesktopLine = false;
                self->repaint();
            }
        }
    } clearFlag{self};
    // Both values are taken before playFile, because opening another file can change them.
    const bool wasPlaying = m_service->isPlaying();
    const Micros remembered = m_position;

    QCoro::Task<> opening = playFile(m_files.at(index), index, std::nullopt, wasPlaying);
    co_await std::move(opening);
    // The guard is tested first: the other conditions read members and must not be evaluated once
    // the controller is gone.
    const auto usable = [this, &self] { return self && !m_disposed && playerOpen() && !m_error; };
    if (!usable() || remembered.count() <= 0)
        co_return;
    // The new file may report its length a little after it opened.
    const qint64 deadline = m_clock.monotonicMs() + lineDurationWait.count();
    // The wait ends when a length is known or the deadline passes. The controller is checked after
    // each sleep, before the loop condition uses its members again.
    while (m_service->duration().count() <= 0 && m_clock.monotonicMs() < deadline) {
        QCoro::Task<> sleeping = m_clock.sleep(lineDurationPoll);
        co_await std::move(sleeping);
        if (!self || m_disposed)
            co_return;
    }
    if (!usable() || m_service->duration().count() <= 0)
        co_return;
    // The two files may differ in length, so the remembered position is fitted to the new
    // duration. A result of zero or less means there is nothing to seek to.
    const Micros target = DesktopEpisodeInfo::safeSeekTarget(remembered, m_service->duration());
    if (target.count() <= 0)
        co_return;
    QCoro::Task<> seeking = m_service->seek(target, m_appState.settings().flushBufferOnSeek);
    co_await std::move(seeking);
    if (!self || m_disposed)
        co_return;
    m_position = target;
    onSeeked(target);
    repaint();
}

} // namespace tavimo
