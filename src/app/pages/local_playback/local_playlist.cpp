// Folders, pickers, the playlist, and the episode and line grouping of the local screen.
#include "app/pages/local_playback/local_playlist.h"

#include "app/pages/local_playback/local_player_state.h"
#include "app/pages/local_playback/local_video_files.h"
#include "core/app_config.h"
#include "core/guarded_task.h"
#include "core/user_failure_text.h"
#include "state/app_state.h"

#include <QFileInfo>
#include <QPointer>

#include <algorithm>
#include <array>

namespace tavimo {

// Keeps the local screen's playlist and folder listing, and turns picked, dropped or chosen files
// into openings. A single path, picked or dropped, goes through openLocalVideoFromPath, which
// replaces the playlist with the videos of that file's folder; several picked files are appended
// instead. Playback itself is left to the `Open` callback, and the current index moves only
// through setCurrent, so an opening has to call it. Seasons, episodes and lines are worked out
// from the file names on each call, so they follow the list without a cache.
LocalPlaylist::LocalPlaylist(LocalPlayerState &state, LocalScreenPickers pickers, Open open, QObject *parent)
    : QObject(parent), m_state(state), m_pickers(std::move(pickers)), m_open(std::move(open))
{
}

// ---- the files

const LocalPlaylistEntry *LocalPlaylist::currentEntry() const
{
    if (m_currentIndex < 0 || m_currentIndex >= m_files.size())
        return nullptr;
    return &m_files.at(m_currentIndex);
}

QString LocalPlaylist::title() const
{
    if (const LocalPlaylistEntry *entry = currentEntry())
        return entry->name;
    return AppConfig::current().displayName();
}

QStringList LocalPlaylist::fileNames() const
{
    QStringList names;
    names.reserve(m_files.size());
    for (const LocalPlaylistEntry &e : m_files)
        names.append(e.name);
    return names;
}

void LocalPlaylist::append(const QList<LocalPlaylistEntry> &entries)
{
    m_files.append(entries);
}

// Takes the index without a range check: one outside the list makes currentEntry() return null and
// gives the panel the season of the unknown episode.
void LocalPlaylist::setCurrent(int index)
{
    m_currentIndex = index;
    m_episodePanelSeason = desktopEpisodeInfoForIndex(index).season;
}

// Callers check the range first, since `at` requires a valid index. The callback takes its entry
// by value, so the playlist may be replaced while the opening still runs. Empty optionals leave
// the position and the play state to the opening.
void LocalPlaylist::open(int index, std::optional<Micros> startPosition, std::optional<bool> autoPlay)
{
    startGuarded(m_open(m_files.at(index), index, startPosition, autoPlay));
}

void LocalPlaylist::playPlaylistEntry(int index)
{
    if (index < 0 || index >= m_files.size())
        return;
    open(index);
}

// ---- folders, pickers and drops

QCoro::Task<> LocalPlaylist::openLocalVideoFromPath(QString path)
{
    path = path.trimmed();
    if (path.isEmpty())
        co_return;
    try {
        const QFileInfo info(path);
        // A folder is only listed: the playlist and the current file stay as they are.
        if (info.isDir()) {
            QCoro::Task<> listing = setLocalFolder(path);
            co_await std::move(listing);
            co_return;
        }
        if (!info.isFile()) {
            m_state.snack(fileMissingText.toString());
            co_return;
        }
        const QString folder = info.absolutePath();
        const QStringList scanned = LocalVideoFiles::scanVideoFilesInFolder(folder);
        // When the scan finds no video, the file itself becomes a playlist of one, while the
        // folder listing stays empty.
        const QStringList listed = scanned.isEmpty() ? QStringList{path} : scanned;
        QList<LocalPlaylistEntry> entries;
        int start = -1;
        for (const QString &p : listed) {
            const QFileInfo file(p);
            entries.append(LocalPlaylistEntry{p, LocalVideoFiles::basename(p), file.exists() ? file.size() : 0, {}});
            // Remembers the first entry that matches the requested file, as given or in absolute
            // form. The entry has just been appended, so its index is size - 1: a match on the
            // second file gives 2 - 1 = 1.
            if (start < 0 && (LocalVideoFiles::samePath(p, path) || LocalVideoFiles::samePath(p, info.absoluteFilePath())))
                start = static_cast<int>(entries.size()) - 1;
        }
        // Without a match the first entry is opened.
        start = std::max(start, 0);
        if (m_state.disposed())
            co_return;
        // Replaced only after the scan and the matching have succeeded, so an exception before
        // this point leaves the old playlist intact.
        m_files = entries;
        m_localFolderPath = folder;
        m_localFolderFiles = scanned;
        m_localFolderError.reset();
        m_state.repaint();
        open(start);
    } catch (const std::exception &e) {
        m_state.snack(openFailedPrefix + shownFailureText(e, FailureLanguage::zh, u"local_playback"));
    }
}

// A failed scan does not reach the caller: it ends as text in m_localFolderError, with the path
// kept and the file list empty. The loading flag is cleared on success and failure alike.
QCoro::Task<> LocalPlaylist::setLocalFolder(QString path)
{
    path = path.trimmed();
    if (path.isEmpty())
        co_return;
    m_localFolderLoading = true;
    m_localFolderPath = path;
    m_localFolderFiles.clear();
    m_localFolderError.reset();
    m_state.repaint();
    try {
        m_localFolderFiles = LocalVideoFiles::scanVideoFilesInFolder(path);
    } catch (const std::exception &e) {
        m_localFolderError = shownFailureText(e, FailureLanguage::zh, u"local_playback");
    }
    m_localFolderLoading = false;
    m_state.repaint();
}

// An unset picker, a cancelled one and a blank path all end quietly. `pick` refers to a member of
// this object, so after the wait neither it nor any other member is touched until `self` is known
// to be alive.
QCoro::Task<> LocalPlaylist::pickPathThen(const PathPicker &pick, QCoro::Task<> (LocalPlaylist::*then)(QString))
{
    if (!pick)
        co_return;
    QPointer<LocalPlaylist> self(this);
    QCoro::Task<std::optional<QString>> picking = pick();
    const std::optional<QString> path = co_await std::move(picking);
    if (!self || !path || path->trimmed().isEmpty())
        co_return;
    QCoro::Task<> following = (this->*then)(*path);
    co_await std::move(following);
}

QCoro::Task<> LocalPlaylist::pickAndOpenLocalVideo()
{
    return pickPathThen(m_pickers.pickVideo, &LocalPlaylist::openLocalVideoFromPath);
}

QCoro::Task<> LocalPlaylist::pickLocalFolder()
{
    return pickPathThen(m_pickers.pickFolder, &LocalPlaylist::setLocalFolder);
}

QCoro::Task<> LocalPlaylist::pickFile()
{
    if (!m_pickers.pickVideos)
        co_return;
    QPointer<LocalPlaylist> self(this);
    QCoro::Task<QList<LocalPlaylistEntry>> picking = m_pickers.pickVideos();
    const QList<LocalPlaylistEntry> picked = co_await std::move(picking);
    if (!self || picked.isEmpty())
        co_return;
    // One file picked into an empty playlist is opened by its path, which brings in the rest of
    // its folder. An entry with a blank path, such as one handed over as a stream, is appended
    // below instead.
    if (m_files.isEmpty() && picked.size() == 1 && !picked.first().path.trimmed().isEmpty()) {
        QCoro::Task<> opening = openLocalVideoFromPath(picked.first().path);
        co_await std::move(opening);
        co_return;
    }
    m_files.append(picked);
    m_state.repaint();
    // Starts only when nothing has been opened yet. Index 0 is the head of the whole list, which
    // may be an entry appended earlier rather than the first one picked.
    if (m_currentIndex == -1 && !m_files.isEmpty())
        open(0);
}

void LocalPlaylist::setLocalDropHovering(bool hovering)
{
    if (m_state.disposed() || m_localDropHovering == hovering)
        return;
    m_localDropHovering = hovering;
    m_state.repaint();
}

void LocalPlaylist::dropPaths(const QStringList &paths)
{
    // Cleared before the checks, so the hover mark goes away even when the drop carries no paths.
    setLocalDropHovering(false);
    if (m_state.disposed() || paths.isEmpty())
        return;
    startGuarded(openLocalVideoFromPath(paths.first()));
}

void LocalPlaylist::cycleOrientationMode()
{
    // Indexed by the enum's value, so the order must match OrientationMode.
    static constexpr std::array<QStringView, 3> labels{u"Orientation: Auto", u"Orientation: Landscape",
                                                       u"Orientation: Portrait"};
    // Wraps round: Portrait is 2, and (2 + 1) % 3 gives 0, Auto.
    m_orientationMode = static_cast<OrientationMode>((static_cast<int>(m_orientationMode) + 1) % 3);
    m_state.repaint();
    m_state.snack(labels.at(static_cast<int>(m_orientationMode)).toString(), orientationSnackDuration);
}

// ---- episodes and lines

DesktopEpisodeInfo LocalPlaylist::desktopEpisodeInfoForIndex(int index) const
{
    if (index < 0 || index >= m_files.size())
        return DesktopEpisodeInfo::unknown();
    return DesktopEpisodeInfo::forFileName(m_files.at(index).name, index + 1);
}

QMap<int, QList<int>> LocalPlaylist::desktopSeasonMap() const
{
    return DesktopEpisodeInfo::seasonMap(fileNames());
}

QList<int> LocalPlaylist::desktopLineIndexesForCurrent() const
{
    return DesktopEpisodeInfo::lineIndexes(fileNames(), m_currentIndex);
}

int LocalPlaylist::shownEpisodePanelSeason() const
{
    const QMap<int, QList<int>> map = desktopSeasonMap();
    if (map.isEmpty())
        return m_episodePanelSeason;
    // With seasons 2 and 3 listed and season 1 chosen, season 2 is shown. The choice itself is
    // kept, so it applies again once the list has that season.
    return map.contains(m_episodePanelSeason) ? m_episodePanelSeason : map.firstKey();
}

void LocalPlaylist::setEpisodePanelSeason(int season)
{
    m_episodePanelSeason = season;
    m_state.repaint();
}

void LocalPlaylist::showCurrentSeason()
{
    if (currentEntry())
        m_episodePanelSeason = desktopEpisodeInfoForIndex(m_currentIndex).season;
}

void LocalPlaylist::toggleDesktopEpisodeGrid()
{
    m_desktopEpisodeGrid = !m_desktopEpisodeGrid;
    m_state.repaint();
}

void LocalPlaylist::playEpisodeFromPanel(int index)
{
    if (index < 0 || index >= m_files.size())
        return;
    open(index, m_state.position(), m_state.isPlaying());
}

QCoro::Task<> LocalPlaylist::switchDesktopLine(int index)
{
    if (index < 0 || index >= m_files.size() || index == m_currentIndex || m_switchingDesktopLine || m_state.disposed())
        co_return;
    QPointer<LocalPlaylist> self(this);
    QPointer<LocalPlayerState> state(&m_state);
    // Refuses a second switch until this one has finished, including the wait for the length and
    // the seek.
    m_switchingDesktopLine = true;
    m_state.repaint();
    struct ClearFlag
    {
        // Clears the flag on every way out of the coroutine, early returns and exceptions
        // included; otherwise one failed switch would block all later ones.
        QPointer<LocalPlaylist> self;
        ~ClearFlag()
        {
            if (self && self->m_switchingDesktopLine) {
                self->m_switchingDesktopLine = false;
                self->m_state.repaint();
            }
        }
    } clearFlag{self};
    PlayerService &service = m_state.playerService();
    // Both are read before the opening, which makes the player report the new file instead.
    const bool wasPlaying = service.isPlaying();
    const Micros remembered = m_state.position();

    QCoro::Task<> opening = m_open(m_files.at(index), index, std::nullopt, wasPlaying);
    co_await std::move(opening);
    const auto usable = [&state] { return state && !state->disposed() && state->ready(); };
    if (!self || !usable() || remembered.count() <= 0)
        co_return;
    // The new file may report its length a little after it opened.
    Clock &clock = m_state.clock();
    // Checks about every 120 ms for up to 2000 ms, and gives up on the seek if no length arrives.
    // Either object may go away during a sleep, hence the check after each one.
    const qint64 deadline = clock.monotonicMs() + lineDurationWait.count();
    while (service.duration().count() <= 0 && clock.monotonicMs() < deadline) {
        QCoro::Task<> sleeping = clock.sleep(lineDurationPoll);
        co_await std::move(sleeping);
        if (!self || !state || state->disposed())
            co_return;
    }
    if (!usable() || service.duration().count() <= 0)
        co_return;
    // Computed from the new file's length, because another line of the same episode may be shorter
    // than the remembered position.
    const Micros target = DesktopEpisodeInfo::safeSeekTarget(remembered, service.duration());
    if (target.count() <= 0)
        co_return;
    QCoro::Task<> seeking = service.seek(target, m_state.settings().flushBufferOnSeek);
    co_await std::move(seeking);
    if (!self || !state || state->disposed())
        co_return;
    // Called only after the seek has completed, so the held position and the comments restart from
    // the target.
    m_state.seeked(target);
    m_state.repaint();
}

} // namespace tavimo
