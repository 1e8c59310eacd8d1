#pragma once

#include "app/pages/local_playback/desktop_episode_info.h"
#include "app/pages/local_playback/local_playlist_entry.h"
#include "app/pages/local_playback/local_screen_pickers.h"

#include <QCoroTask>
#include <QList>
#include <QMap>
#include <QObject>
#include <QStringList>

#include <chrono>
#include <functional>
#include <optional>

namespace tavimo {

class LocalPlayerState;

// The local screen's playlist: the files it holds and the one playing, the folder listing and
// the drops of the desktop picker, the pickers, and the grouping of the files into seasons,
// episodes and lines. Opening a file is handed to the opening the screen gives it.
class LocalPlaylist : public QObject
{
    Q_OBJECT
public:
    using Micros = std::chrono::microseconds;
    // Opens playlist entry `index`, at a position and playing or paused when given.
    using Open = std::function<QCoro::Task<>(LocalPlaylistEntry entry, int index, std::optional<Micros> startPosition,
                                             std::optional<bool> autoPlay)>;
    enum class OrientationMode { Auto, Landscape, Portrait };

    static constexpr QStringView fileMissingText = u"无法打开：文件不存在";
    static constexpr QStringView openFailedPrefix = u"打开失败：";
    static constexpr std::chrono::milliseconds orientationSnackDuration{800};
    static constexpr std::chrono::milliseconds lineDurationPoll{120};
    static constexpr std::chrono::milliseconds lineDurationWait{2000};

    LocalPlaylist(LocalPlayerState &state, LocalScreenPickers pickers, Open open, QObject *parent = nullptr);

    // ---- the files
    const QList<LocalPlaylistEntry> &files() const { return m_files; }
    int currentIndex() const { return m_currentIndex; }
    // The current entry, or none when the index lies outside the playlist.
    const LocalPlaylistEntry *currentEntry() const;
    // The current file's name, else the application's.
    QString title() const;
    QStringList fileNames() const;
    // Entries handed over without opening any.
    void append(const QList<LocalPlaylistEntry> &entries);
    // An opening has started on entry `index`: it is the current one and the episode panel shows its season.
    void setCurrent(int index);
    void playPlaylistEntry(int index);

    // ---- folders, pickers and drops
    QCoro::Task<> openLocalVideoFromPath(QString path);
    QCoro::Task<> setLocalFolder(QString path);
    QCoro::Task<> pickAndOpenLocalVideo();
    QCoro::Task<> pickLocalFolder();
    QCoro::Task<> pickFile();
    void setLocalDropHovering(bool hovering);
    // The first dropped path is opened; the others are ignored.
    void dropPaths(const QStringList &paths);
    bool localDropHovering() const { return m_localDropHovering; }
    bool localFolderLoading() const { return m_localFolderLoading; }
    const std::optional<QString> &localFolderPath() const { return m_localFolderPath; }
    const QStringList &localFolderFiles() const { return m_localFolderFiles; }
    const std::optional<QString> &localFolderError() const { return m_localFolderError; }
    void cycleOrientationMode();
    OrientationMode orientationMode() const { return m_orientationMode; }

    // ---- episodes and lines
    DesktopEpisodeInfo desktopEpisodeInfoForIndex(int index) const;
    QMap<int, QList<int>> desktopSeasonMap() const;
    QList<int> desktopLineIndexesForCurrent() const;
    // The season the episode panel shows: the chosen one while it has entries, else the lowest.
    int shownEpisodePanelSeason() const;
    void setEpisodePanelSeason(int season);
    // The episode panel opens on the current file's season.
    void showCurrentSeason();
    void toggleDesktopEpisodeGrid();
    bool desktopEpisodeGrid() const { return m_desktopEpisodeGrid; }
    bool switchingDesktopLine() const { return m_switchingDesktopLine; }
    // An episode tile: opens at the current position, keeping play or pause.
    void playEpisodeFromPanel(int index);
    // Opens another line of the current episode and seeks it to where the previous one was.
    QCoro::Task<> switchDesktopLine(int index);

private:
    using PathPicker = std::function<QCoro::Task<std::optional<QString>>()>;
    // Asks `pick` for a path and hands a non-blank one to `then`.
    QCoro::Task<> pickPathThen(const PathPicker &pick, QCoro::Task<> (LocalPlaylist::*then)(QString));
    void open(int index, std::optional<Micros> startPosition = std::nullopt, std::optional<bool> autoPlay = std::nullopt);

    LocalPlayerState &m_state;
    LocalScreenPickers m_pickers;
    Open m_open;
    QList<LocalPlaylistEntry> m_files;
    int m_currentIndex = -1;
    bool m_localDropHovering = false;
    bool m_localFolderLoading = false;
    std::optional<QString> m_localFolderPath;
    QStringList m_localFolderFiles;
    std::optional<QString> m_localFolderError;
    OrientationMode m_orientationMode = OrientationMode::Auto;
    int m_episodePanelSeason = 1;
    bool m_desktopEpisodeGrid = false;
    bool m_switchingDesktopLine = false;
};

} // namespace tavimo
