#pragma once

#include "core/clock.h"
#include "player/server_playback_progress_sync.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace tavimo {

class AppState;
class NetworkPlaybackServer;

// What the network playback page tells the server while and after an item plays, and what it
// keeps locally: the start report, the progress every few seconds, the played mark, one stop
// per open, and the position in the settings store.
class NetworkPlaybackReports : public QObject
{
    Q_OBJECT
public:
    using Micros = std::chrono::microseconds;

    static constexpr QStringView localProgressKeyPrefix = u"networkPlaybackProgress_v1:";

    // What the reports read of the page's current open.
    struct Sources
    {
        // The player's position while it runs, else the last shown; playing; the server's ids.
        ServerPlaybackProgressSync::Sources progress;
        std::function<Micros()> lastPosition;
        std::function<Micros()> duration;
        // A resume seek that has not landed yet holds the progress back.
        std::function<bool()> resumePending;
    };

    NetworkPlaybackReports(AppState &appState, const NetworkPlaybackServer &server, QString itemId, Sources sources,
                           Clock &clock, QObject *parent = nullptr);
    ~NetworkPlaybackReports() override;

    bool startReported() const { return m_startReported; }
    bool stopReported() const { return m_stopReported; }
    bool playedMarked() const { return m_playedMarked; }

    // ---- the page's open and leave
    // A new open: nothing of it is reported yet.
    void resetForOpen();
    // The player of this open has told a position; until then the stop sequence leaves the
    // stored and the server's positions alone.
    void notePositionObtained() { m_positionObtained = true; }
    // The progress timer goes to the server's current access (none stops it).
    void followServerAccess();
    void stopProgress();
    // The position the server keeps for the item; none on any failure.
    QCoro::Task<std::optional<Micros>> fetchServerResume();

    // ---- reports
    QCoro::Task<> reportPlaybackStartBestEffort();
    void maybeReportPlaybackProgress(Micros position, bool force = false);
    bool isPlayedByThreshold(Micros position, Micros duration) const;
    // At most once per open; takes the position before its first wait, so the caller may drop the
    // player right after calling it.
    QCoro::Task<> reportPlaybackStoppedBestEffort(bool completed = false);
    // Completes when every stop sequence under way has sent its reports (or after the limit), so
    // an opener that reloads the item afterwards sees the final position.
    static QCoro::Task<> waitForStopReports(std::chrono::milliseconds limit);

    // ---- local progress
    QString localProgressKey() const;
    static QString localProgressKeyFor(const QString &serverPart, const QString &itemId);
    std::optional<Micros> readLocalProgressDuration() const;
    void persistLocalProgress(Micros position, bool force);
    void clearLocalProgress();

signals:
    // The stop sequence of an open has sent what it had to send.
    void stopSequenceFinished();

private:
    static constexpr QStringView logCategory = u"player";
    void maybeAutoMarkPlayed(Micros position);
    void flushPendingLocalProgress();

    AppState &m_appState;
    const NetworkPlaybackServer &m_server;
    QString m_itemId;
    Sources m_sources;
    Clock &m_clock;
    std::unique_ptr<ServerPlaybackProgressSync> m_progressSync;

    bool m_positionObtained = false;
    bool m_startReported = false;
    bool m_stopReported = false;
    bool m_playedMarked = false;
    bool m_autoMarkAttempted = false;

    qint64 m_lastLocalProgressSecond = -1;
    bool m_localProgressWriting = false;
    std::optional<qint64> m_pendingLocalProgressTicks;
};

} // namespace tavimo
