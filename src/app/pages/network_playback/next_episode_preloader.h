#pragma once

#include "state/server_access.h"

#include <QCoroTask>
#include <QObject>

#include <chrono>
#include <optional>

namespace tavimo {

class NetworkPlaybackHost;
class StreamPreloadService;

// Warms the next episode's stream in the last seconds of an episode, once per open.
class NextEpisodePreloader : public QObject
{
    Q_OBJECT
public:
    static constexpr std::chrono::microseconds window{5'000'000};
    static constexpr QStringView preloadDisabledText = u"预加载失败，后续将不再尝试";

    NextEpisodePreloader(NetworkPlaybackHost &playback, StreamPreloadService &preloader, QObject *parent = nullptr);

    // A new open may preload once more.
    void onOpenStarted() { m_started = false; }

    bool started() const { return m_started; }
    void maybePreload(std::chrono::microseconds position);
    // The next episode in the season, else the first of the next season; none on any failure.
    static QCoro::Task<std::optional<QString>> resolveNextEpisodeId(ServerAccess access, QString itemId,
                                                                    std::optional<QString> pageSeriesId);

signals:
    // The preload of this open has finished (whatever its outcome).
    void preloadFinished();

private:
    QCoro::Task<> preload(ServerAccess access);

    NetworkPlaybackHost &m_playback;
    StreamPreloadService &m_preloader;
    bool m_started = false;
};

} // namespace tavimo
