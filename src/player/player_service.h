#pragma once

#include "player/dynamic_range_reader.h"
#include "player/player_init_options.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace tavimo {

class MpvPlayer;
class MpvVideoController;

// Where a service's players send picture and sound. Pages keep the defaults; headless tests and
// benchmarks decode into the null outputs.
struct PlayerOutputs
{
    bool renderVideo = true;
    bool audio = true;
    // With audio: libmpv's audio driver and device; blank lets libmpv choose.
    const char *audioOutput = nullptr;
    const char *audioDevice = nullptr;
};

// The one object through which a playback page drives libmpv; one per page.
class PlayerService : public QObject
{
    Q_OBJECT
public:
    using ReaderFactory = std::function<std::unique_ptr<DynamicRangeReader>(MpvPlayer *)>;

    static constexpr QStringView profile5Notice =
        u"检测到杜比视界（Profile 5），已尝试使用外部 mpv 播放。可在设置里选择 mpv 可执行文件。";

    explicit PlayerService(PlayerOutputs outputs = {}, QObject *parent = nullptr);
    ~PlayerService() override;

    QCoro::Task<> initialize(PlayerInitOptions options);
    QCoro::Task<> play();
    QCoro::Task<> pause();
    // Resolves when the player has landed at the position (or after seekLandingLimit); throws
    // when the player refuses the seek.
    QCoro::Task<> seek(std::chrono::microseconds position, bool flushBackBuffer);
    static constexpr std::chrono::milliseconds seekLandingLimit{10000};
    std::chrono::microseconds position() const;
    std::chrono::microseconds duration() const;
    bool isPlaying() const;
    QCoro::Task<std::optional<double>> queryNetworkInputRateBytesPerSecond();
    QCoro::Task<> dispose();

    MpvPlayer *player() const;
    MpvVideoController *controller() const;
    bool isExternalPlayback() const { return m_isExternalPlayback; }
    const std::optional<QString> &externalPlaybackNotice() const { return m_externalPlaybackNotice; }
    std::optional<qint64> backBufferBytes() const { return m_backBufferBytes; }
    // The current player reported that it found no usable sound device.
    bool audioOutputMissing() const { return m_audioOutputMissing; }

    // How the dynamic-range step reads an opened stream; the player itself by default.
    void setDynamicRangeReaderFactory(ReaderFactory factory) { m_readerFactory = std::move(factory); }

signals:
    // Error lines of the current player, already masked for logs.
    void playerError(const QString &text);
    // The player found no usable sound device and plays on without sound.
    void audioOutputUnavailable();

private:
    void releasePlayer();
    QCoro::Task<bool> runDynamicRangeStep(const PlayerInitOptions &options, const QString &url, const QString &path);

    PlayerOutputs m_outputs;
    QPointer<MpvPlayer> m_player;
    QPointer<MpvVideoController> m_controller;
    QMetaObject::Connection m_errorSubscription;
    bool m_isExternalPlayback = false;
    bool m_audioOutputMissing = false;
    std::optional<QString> m_externalPlaybackNotice;
    std::optional<qint64> m_backBufferBytes;
    ReaderFactory m_readerFactory;
};

std::unique_ptr<PlayerService> getPlayerService(PlayerOutputs outputs = {});

} // namespace tavimo
