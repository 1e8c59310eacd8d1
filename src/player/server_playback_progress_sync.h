/*
 * Declares the object that owns the reporting schedule for one item and remembers the last second
 * it sent. The player is seen only through callbacks, which are read afresh for each sync, and the
 * server through a set of bound calls. start() and stop() control the loop, while a sync or a
 * resume position read can also be requested directly without it.
 */
#pragma once

#include "server_api/services/ticks.h"

#include "core/clock.h"
#include "player/progress_sync_server.h"

#include <QCoroTask>
#include <QObject>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace tavimo {

// Tells the server where an item's playback stands: every 5 s while playing, best effort.
class ServerPlaybackProgressSync : public QObject
{
    Q_OBJECT
public:
    // Callbacks into the player. The first two must be set, as a sync calls them without a check,
    // and an id that is absent is treated as empty.
    struct Sources
    {
        std::function<std::chrono::microseconds()> positionOf;
        std::function<bool()> isPlayingOf;
        std::function<std::optional<QString>()> playSessionIdOf;
        std::function<std::optional<QString>()> mediaSourceIdOf;
    };

    static constexpr std::chrono::milliseconds interval{5000};
    static constexpr std::chrono::milliseconds requestTimeout{5000};

    ServerPlaybackProgressSync(ProgressSyncServer server, QString itemId, Sources sources,
                               Clock &clock = Clock::system(), QObject *parent = nullptr);
    ~ServerPlaybackProgressSync() override;

    void start();
    void stop();
    // Forgets the last second, so the next sync sends even if the position has not moved. Clamped
    // positions are never negative, so -1 matches none.
    void reset() { m_lastReportedSecond = -1; }
    bool isRunning() const { return m_running; }
    bool isBusy() const { return m_busy; }
    qint64 lastReportedSecond() const { return m_lastReportedSecond; }

    // One sync; server failures and time-outs are swallowed.
    QCoro::Task<> syncBestEffort();
    // Empty without credentials, on failure or time-out, and for a stored position below one tick.
    QCoro::Task<std::optional<std::chrono::microseconds>> fetchServerProgressDurationBestEffort();

    static qint64 toTicks(std::chrono::microseconds position) { return durationToTicks(position); }

private:
    QCoro::Task<> tick(quint64 generation);

    ProgressSyncServer m_server;
    QString m_itemId;
    Sources m_sources;
    Clock &m_clock;
    bool m_running = false;
    // Raised by both start() and stop(), which makes any loop still asleep outdated.
    quint64 m_generation = 0;
    bool m_busy = false;
    qint64 m_lastReportedSecond = -1;
    // Lets coroutines that outlive the object see that it is gone.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace tavimo
