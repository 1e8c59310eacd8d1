#pragma once

#include "core/clock.h"
#include "player/mpv_player.h"
#include "player/shared_pending.h"
#include "player/thumbnail_lru_cache.h"

#include <QByteArray>
#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QPointer>

#include <chrono>
#include <optional>

namespace tavimo {

// What a thumbnail generator previews: a URL or a local path, and the request headers of a URL.
struct ThumbnailMedia
{
    QString source;
    PlayerHeaders headers;
};

// Seek-bar previews of one source: a second, hidden libmpv player (no audio, no subtitles,
// video scaled to 320 wide) is seeked to the asked position and a JPEG screenshot taken.
// Positions share 2-second buckets; the newest 120 pictures stay in memory.
class MpvThumbnailGenerator : public QObject
{
    Q_OBJECT
public:
    static constexpr int maxEntries = 120;
    static constexpr std::chrono::milliseconds firstShotDelay{120};
    static constexpr std::chrono::milliseconds secondShotDelay{400};
    static constexpr qint64 bufferBytes = 33554432; // 32 MiB of demuxer buffer
    static constexpr QStringView title = u"Tavimo Thumbnail";

    // Opens nothing yet; the hidden player is made at the first request.
    MpvThumbnailGenerator(std::optional<QString> httpProxy, ThumbnailMedia media, Clock &clock = Clock::system(),
                          QObject *parent = nullptr);
    ~MpvThumbnailGenerator() override;

    // JPEG bytes of the frame at the position, or none.
    QCoro::Task<std::optional<QByteArray>> getThumbnail(std::chrono::microseconds position);
    // Drops pictures and the hidden player; captures still running end with none.
    QCoro::Task<> dispose();

    // Whether the frame on hand is the one of the seek target: the seek is done and the player
    // stands at the target, or at the end of the file.
    static bool frameShowsTarget(std::optional<double> position, double target, bool seeking, bool endReached);

    // Start of the position's 2-second bucket in milliseconds.
    static qint64 keyOf(std::chrono::microseconds position);

    // Bucket keys in the cache, oldest first, and of captures under way.
    const QList<qint64> &cachedKeys() const { return m_cache.keys(); }
    QList<qint64> pendingKeys() const { return m_inFlight.keys(); }
    bool hasPlayer() const { return m_player != nullptr; }

private:
    using Pending = SharedPending<std::optional<QByteArray>>;

    QCoro::Task<std::optional<QByteArray>> generate(qint64 key, std::chrono::microseconds position, quint64 epoch);
    QCoro::Task<bool> ensureOpen();
    QCoro::Task<bool> openPlayer(quint64 epoch);
    void releasePlayer();

    std::optional<QString> m_httpProxy;
    ThumbnailMedia m_media;
    Clock &m_clock;
    QPointer<MpvPlayer> m_player;
    std::optional<SharedPending<bool>> m_opening;
    ThumbnailLruCache m_cache{maxEntries};
    QHash<qint64, Pending> m_inFlight;
    // Grows with every dispose, so that work begun before it drops its results.
    quint64 m_epoch = 0;
};

} // namespace tavimo
